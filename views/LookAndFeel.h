#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Dresses the framework's widgets in the product's style: the product font everywhere,
// colour ids from the active skin, soft raised buttons and the product's knobs.
class BexmoorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    BexmoorLookAndFeel();
    ~BexmoorLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Draws a trailing U+25BE (the menu mark of the format button) as a path, since the
    // product face has no such glyph; any other text goes the framework's way.
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Copies the active skin's colours into the colour ids; call after every applySkin.
    void refreshColours();

    // Ink for text on an accent-coloured surface.
    static juce::Colour onAccentText();
};
