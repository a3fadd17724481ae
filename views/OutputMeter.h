#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The meter at the right of the main window: a peak bar with a hold mark per channel,
// a loudness bar (short-term fill, momentary line, target mark) and the readouts.
// It only draws what it is given: the main component's timer writes the levels and
// keeps their ballistics, the A/B switch writes the whole-set figures. A click resets
// the highest peak.
class OutputMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    OutputMeter();
    ~OutputMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // -120 stands for nothing measured; readouts show "–" at or below -100.
    bool leveled = true;               // B (leveled) is heard; false while A plays
    float levelLeftDb = -120.0f;       // bar levels, dB of full scale
    float levelRightDb = -120.0f;
    float peakMarkLeftDb = -120.0f;    // peak-hold marks, dB
    float peakMarkRightDb = -120.0f;
    juce::uint32 peakMarkLeftMs = 0;   // millisecond counter when each mark was last raised
    juce::uint32 peakMarkRightMs = 0;
    float maxPeakDb = -120.0f;         // highest channel peak since the last reset
    float momentaryLufs = -120.0f;     // last 400 ms
    float shortTermLufs = -120.0f;     // last 3 s
    bool hasStats = false;             // a plan exists: the whole-set figures are valid
    float wholeSetLufs = -120.0f;      // integrated loudness of the version heard
    float truePeakDb = -120.0f;        // true peak of the version heard, dBTP
    float targetMarkLufs = -120.0f;    // the plan's effective target
    float ceilingDb = -0.1f;           // levels above it are drawn in the limiter colour
    juce::uint32 lastTickMs = 0;       // previous meter tick; 0 before the first

    // Where everything goes in a meter of the given size.
    struct Layout
    {
        juce::Rectangle<int> title, version, labels, readouts;
        int barsTop = 0, barsHeight = 0; // the bars' common top and height (0 dB to -42 dB)
        juce::Range<int> scale, left, right, loudness; // columns, in x
    };
    static Layout layout (int width, int height);

    // The readout texts and the colours that depend on the values.
    struct Readouts
    {
        juce::String peak, momentary, shortTerm;
        juce::String wholeSet, truePeak; // empty without whole-set figures
        juce::Colour peakColour;
    };
    Readouts readouts() const;

    // After new values are written: repaints the parts whose picture they change (the
    // bars, the readouts, or the whole meter), and nothing when every bar, mark and text
    // would be drawn as it was asked for last time.
    void repaintChanges();

    // The areas repaintChanges repaints for the bars and marks, and for the readouts.
    juce::Rectangle<int> barsArea() const;
    juce::Rectangle<int> readoutsArea() const;

private:
    // What a paint draws from the values, in the form it is drawn in.
    struct Look
    {
        int width = -1, height = -1;
        bool leveled = true, hasStats = false;
        std::vector<float> bars;  // the bars' and marks' edges as painted, -1 for none
        Readouts texts;
        juce::Colour markLeft, markRight;

        bool sameBars (const Look& other) const;
        bool sameTexts (const Look& other) const;
    };

    Look look() const;
    Look requested; // the look last asked for


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeter)
};
