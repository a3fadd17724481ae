#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Covers the window while an analysis or an export runs: a veil, and a panel with the
// title, a detail line, the progress pill, the percentage, the time left and CANCEL.
// The main component writes the fields, sets the cancel handler and shows or hides it.
class BusyOverlay : public juce::Component
{
public:
    BusyOverlay();
    ~BusyOverlay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton cancelButton { "CANCEL" };
    juce::String title;          // what is being done
    juce::String detail;         // the line under it
    double progress = 0.0;       // fraction done, 0 to 1
    double startMs = 0.0;        // juce::Time::getMillisecondCounterHiRes() at the start
    bool showTimeLeft = true;

    struct Geometry
    {
        juce::Rectangle<int> panel;
        int contentX = 0, contentWidth = 0;
    };
    static Geometry geometry (int width, int height);

    // The panel's rectangle: all a progress tick needs to repaint.
    juce::Rectangle<int> panelBounds() const;

    // A new fraction done: repaints the panel when the percentage or the time left it
    // shows would change, and nothing otherwise (the pill follows at the next change).
    void setProgress (double fraction);

    // "42 %": the nearest whole percent, halves to the even neighbour.
    static juce::String percentText (double progress);

    // The estimate after `elapsedSeconds` of work, or empty while there is none.
    static juce::String timeLeftText (double progress, double elapsedSeconds);

private:
    juce::String shownPercent, shownTimeLeft; // the texts setProgress last asked to be drawn

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusyOverlay)
};
