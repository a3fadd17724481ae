#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/Analysis.h"
#include "views/Timeline.h"

// The trim editor of cut mode: the whole recording's waveform with two handles that
// choose the part to keep, a time axis, a scroll bar, and a panel with the readout and
// five buttons. It never calls its owner: seeks, CUT and RESET leave through the
// callbacks, and the owner reads and writes the handles directly. The kept part is
// never shorter than 10 s (or the whole recording when that is shorter).
class CutView : public juce::Component
{
public:
    enum class DragMode : int
    {
        none = 0,
        startHandle = 1,
        endHandle = 2,
        scrub = 3,
        scrollBar = 4
    };

    // One pixel column of the waveform.
    struct Column
    {
        float peak = 0.0f; // highest true peak of its slots, linear
        float rms = 0.0f;  // square root of the mean of its slots' mean squares
    };

    CutView();
    ~CutView() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scale) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Texts, tooltips and the CUT button's colours; again after a language or skin change.
    void applyLanguage();
    // Repaints the strip the playhead leaves and enters, or the whole view when it pages.
    void setPlayhead (double seconds);
    // The strip around a playhead move between two times; empty when nothing shows there.
    juce::Rectangle<int> playheadStrip (double from, double to) const;
    // The whole-file analysis (null clears): handles at 0 and the end, the whole set in view.
    void setAnalysis (std::shared_ptr<const bexmoor::Analysis> wholeFile);
    // FIND MUSIC: the handles around the music; nothing is applied until CUT.
    void findMusic();

    // A handle moved with the 10-second rule (the set-here buttons, the I and O keys).
    void placeStart (double seconds);
    void placeEnd (double seconds);

    // The recording's duration: 0 for a non-positive rate, 1 s with no analysis.
    double duration() const;

    std::function<void (double)> onSeek; // scrubbing, seconds of the file
    std::function<void()> onCut;
    std::function<void()> onReset;

    std::shared_ptr<const bexmoor::Analysis> analysis;
    double cutStart = 0.0; // left handle, seconds
    double cutEnd = 0.0;   // right handle, seconds
    double playhead = 0.0;
    double viewStart = 0.0;
    double viewLength = 1.0;
    DragMode dragMode = DragMode::none;
    std::vector<Column> columns;
    bool columnsValid = false;
    juce::Rectangle<int> waveArea, axisArea, scrollBarArea, panelArea, readoutArea;
    float grabOffset = 0.0f;
    juce::TextButton findMusicButton, setStartButton, setEndButton, resetButton, cutButton;

private:
    void rebuildColumns();
    bool isZoomed() const;
    float xOf (double seconds) const;
    double timeAt (float x) const;
    // Shows a window the time-view rules already clamped; the cache follows.
    void show (bx::timeline::Window view);
    void dragHandle (float mouseX);
    void dragScrollBar (float mouseX);
    void paintWaveform (juce::Graphics&);
    void paintTitle (juce::Graphics&);
    void paintHandle (juce::Graphics&, double seconds, bool left);
    void paintReadout (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CutView)
};
