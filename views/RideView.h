#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/Analysis.h"
#include "engine/Plan.h"
#include "views/Timeline.h"

// The main picture of the recording outside cut mode: a zoomable, scrollable time view
// of the analysed set and what the plan does to it. In `lanes` mode it stacks the
// waveform of the version heard, the loudness lane and the fader-ride lane with the
// limiter strip; in `compare` mode the waveform before and after, one above the other.
// It is passive: everything it shows is handed to it, and seeks leave through onSeek.
class RideView : public juce::Component
{
public:
    enum class Mode : juce::int32
    {
        lanes = 0,
        compare = 1
    };

    // One pixel column of the plot, reduced from the envelopes and the plan.
    struct Column
    {
        float peakBefore = 0.0f, rmsBefore = 0.0f, peakAfter = 0.0f, rmsAfter = 0.0f; // linear
        float shortTermBefore = -120.0f, shortTermAfter = -120.0f;                      // LUFS
        float trackBefore = -120.0f, trackAfter = -120.0f;                              // LUFS
        float rideDb = 0.0f, limiterDb = 0.0f;                                          // dB
    };

    RideView();
    ~RideView() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scale) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // A new recording (or none): no plan, playhead 0, the whole set in view.
    void setAnalysis (std::shared_ptr<const bexmoor::Analysis> newAnalysis);
    void setPlan (std::shared_ptr<const bexmoor::Plan> newPlan);
    // Which version is heard: the leveled one (B) or the original (A).
    void setLeveled (bool isLeveled);
    void setMode (Mode newMode);
    // The playing position in seconds of the analysed range; pages the view when the
    // playhead runs out of a window it was visible in.
    void setPlayhead (double seconds);

    // Called with a time in seconds of the analysed range when the user clicks or drags.
    std::function<void (double)> onSeek;

    // Read-only state, for the owner and the tests.
    Mode getMode() const noexcept { return mode; }
    bool isLeveled() const noexcept { return leveled; }
    double getPlayhead() const noexcept { return playhead; }
    double getViewStart() const noexcept { return viewStart; }
    double getViewLength() const noexcept { return viewLength; }
    float getHoverX() const noexcept { return hoverX; }
    bool isDraggingBar() const noexcept { return draggingBar; }
    float getRideStepDb() const noexcept { return rideStepDb; }
    const std::vector<Column>& getColumns() const noexcept { return columns; }
    bool areColumnsValid() const noexcept { return columnsValid; }

    struct Layout
    {
        juce::Rectangle<int> plotArea, waveLane, loudnessLane, rideLane, limiterStrip, axisArea,
                             scrollBarArea, compareBefore, compareAfter;
    };
    Layout getLayout() const;

    // The repainted strip around a playhead move from oldX to newX: wide enough for the
    // playhead's triangle, clipped to the view; empty when nothing is left.
    static juce::Rectangle<int> playheadStrip (float oldX, float newX, int viewWidth, int viewHeight);

    // The hover readout's text for a column at a time: "–" for anything not measured.
    static juce::String hoverText (const Column& column, double seconds, bool forceHours);

    // The readout's box for a text tw px wide: right of the mouse in the plot's left half,
    // left of it in the right half, and 4 px inside the plot (the left edge wins).
    static juce::Rectangle<int> hoverBox (float hoverX, int textWidth, juce::Rectangle<int> plot, int top);

    // The fader lane's half range for a plan's range setting: whole multiples of 3 dB,
    // at least 3; 6 dB without a plan.
    static float rideStepFor (const bexmoor::Plan* plan);

    // The envelopes in blocks of 256 slots, before and after the limiter, made once per
    // analysis and plan: a zoomed-out column reads its whole blocks from here instead of
    // every slot. (After the ride the figures may differ from a slot-by-slot reduction
    // in the last bit, as the ride gain multiplies a block's maximum instead of each slot.)
    struct SlotSummary
    {
        static constexpr juce::int64 blockSlots = 256;
        std::vector<float> peak, peakLimited, smallestLimiter;
        std::vector<double> power, powerLimited; // limited: the limiter gain squared times the power
    };
    static std::shared_ptr<const SlotSummary> summarise (const bexmoor::Analysis& analysis, const bexmoor::Plan* plan,
                                                        int threads = 0);

    // Fills `cache` (already sized and reset) for the window, slot by slot, or from the
    // summary of this analysis and plan when given. Columns are independent, so threads
    // (0: as the machine and the work suggest) never change the result.
    static void reduceColumns (std::vector<Column>& cache, const bexmoor::Analysis& analysis,
                               const bexmoor::Plan* plan, bx::timeline::Window window, int threads = 0,
                               const SlotSummary* summary = nullptr);

private:
    void drawWaveform (juce::Graphics& g, juce::Rectangle<int> r, bool after, int first, int last,
                       const juce::String& caption);
    void drawLaneFrame (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& caption, juce::Colour colour);

    void rebuildColumnsIfNeeded();
    void drawLoudnessLane (juce::Graphics& g, int first, int last);
    void drawRideLane (juce::Graphics& g, int first, int last);
    void drawPlayhead (juce::Graphics& g);
    // The hover readout's text and box; the box is empty when no readout shows.
    struct Readout
    {
        juce::String text;
        juce::Rectangle<int> box;
    };
    Readout hoverReadout() const;
    void drawHoverReadout (juce::Graphics& g, const Readout& readout);

    double duration() const;
    bx::timeline::Window window() const noexcept { return { viewStart, viewLength }; }
    void setWindow (bx::timeline::Window w);
    float playheadX (double t) const;
    void seekTo (float mouseX);

    std::shared_ptr<const bexmoor::Analysis> analysis;
    std::shared_ptr<const bexmoor::Plan> plan;
    bool leveled = true;
    Mode mode = Mode::lanes;
    juce::Rectangle<int> compareBefore, compareAfter;
    double playhead = 0.0;
    double viewStart = 0.0;
    double viewLength = 1.0;
    float hoverX = -1.0f;
    std::vector<Column> columns;
    bool columnsValid = false;
    std::shared_ptr<const SlotSummary> summary; // of `analysis` and `plan`, once they are rebuilt again
    bool summaryWanted = false;
    juce::Rectangle<int> plotArea, waveLane, loudnessLane, rideLane, limiterStrip, axisArea, scrollBarArea;
    bool draggingBar = false;
    float grabOffset = 0.0f;
    float rideStepDb = 6.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RideView)
};
