#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The round play/pause button. The owner sets `playing` and repaints when the
// transport starts or stops, and sets the click handler and tooltip.
class PlayButton : public juce::Button
{
public:
    PlayButton();
    ~PlayButton() override;

    bool playing = false; // shows the pause glyph

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayButton)
};
