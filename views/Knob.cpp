/*
 * Builds two rotary controls on one shared slider setup. Every value change repaints the whole
 * component and then calls `onChange`. Knob stacks the caption, the slider and the formatted value
 * from top to bottom. MiniKnob puts a square slider at its left, with the caption over the value
 * to its right. Both paint their own texts: the label is translated at paint time, and the value
 * comes from passing the slider's current value through `formatter`.
 */
#include "views/Knob.h"

#include "engine/Texts.h"
#include "views/Theme.h"

namespace
{
// The slider setup both knobs share; `skewMidPoint` is applied only when given.
void setUpSlider (juce::Component& owner, juce::Slider& slider, std::function<void()>& onChange,
                  double minimum, double maximum, double interval, double defaultValue,
                  int dragSensitivity, double skewMidPoint = 0.0)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (minimum, maximum, interval);

    // A skew is set only when the mid-point lies strictly inside the range; otherwise the value
    // mapping stays linear.
    if (skewMidPoint > minimum && skewMidPoint < maximum)
        slider.setSkewFactorFromMidPoint (skewMidPoint);

    // The start value is set without notification, so it does not count as a change.
    slider.setValue (defaultValue, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, defaultValue);
    // 270 degrees, from lower left clockwise to lower right, stopping at both ends.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setMouseDragSensitivity (dragSensitivity);
    slider.setWantsKeyboardFocus (false);

    // `onChange` is captured by reference and tested on each change, so the owner may assign it
    // after construction.
    slider.onValueChange = [&owner, &onChange]
    {
        // The value text is painted by the owner, not the slider, so the owner must repaint.
        owner.repaint();

        if (onChange)
            onChange();
    };

    owner.addAndMakeVisible (slider);
}

juce::Colour valueColour (const juce::Slider& slider)
{
    return slider.isEnabled() ? bx::theme::text : bx::theme::dimText;
}
}

Knob::Knob (const juce::String& labelKey, double minimum, double maximum, double interval, double defaultValue,
            std::function<juce::String (double)> valueFormatter)
    : label (labelKey), formatter (std::move (valueFormatter))
{
    setUpSlider (*this, slider, onChange, minimum, maximum, interval, defaultValue, 220);
}

Knob::~Knob() = default;

void Knob::resized()
{
    // Caption, value and knob heights come off the top in turn. With height 80 and width 60: t=16,
    // v=18, k=46, and the knob is 46 wide at x=7. With height 20 the knob gets 0.
    const auto t = juce::jmin (getHeight(), 16);
    const auto v = juce::jmin (getHeight() - t, 18);
    const auto k = getHeight() - t - v;
    const auto side = juce::jmin (k, getWidth());
    slider.setBounds ((getWidth() - side) / 2, t, side, k);
}

void Knob::paint (juce::Graphics& g)
{
    // This must split the height the same way resized does, so the texts sit around the slider.
    const auto t = juce::jmin (getHeight(), 16);
    const auto v = juce::jmin (getHeight() - t, 18);

    g.setFont (bx::theme::nexa (11.0f));
    g.setColour (bx::theme::dimText);
    g.drawText (bx::tr (label.toRawUTF8()), 0, 0, getWidth(), t, juce::Justification::centred, true);

    g.setFont (bx::theme::nexa (13.0f));
    g.setColour (valueColour (slider));
    g.drawFittedText (formatter (slider.getValue()), 0, getHeight() - v, getWidth(), v,
                      juce::Justification::centred, 1, 0.7f);
}

MiniKnob::MiniKnob (const juce::String& labelKey, double minimum, double maximum, double interval, double defaultValue,
                    std::function<juce::String (double)> valueFormatter)
    : label (labelKey), formatter (std::move (valueFormatter))
{
    // The mid-point of 15 makes the lower part of the range take up half the travel.
    setUpSlider (*this, slider, onChange, minimum, maximum, interval, defaultValue, 200, 15.0);
}

MiniKnob::~MiniKnob() = default;

void MiniKnob::resized()
{
    // The slider is square, at most the height wide, at the left edge.
    slider.setBounds (0, 0, juce::jmin (getWidth(), getHeight()), getHeight());
}

void MiniKnob::paint (juce::Graphics& g)
{
    // The text column starts 4 px right of a height-sized square. The caption sits bottom-aligned
    // in the upper half and the value top-aligned in the lower half. For height 30: caption y=2
    // h=13, value y=15 h=15.
    const auto x = getHeight() + 4;
    const auto tw = juce::jmax (getWidth() - getHeight() - 4, 0);
    const auto m = getHeight() / 2;

    g.setFont (bx::theme::nexa (10.0f));
    g.setColour (bx::theme::dimText);
    g.drawText (bx::tr (label.toRawUTF8()), x, 2, tw, juce::jmax (m - 2, 0), juce::Justification::bottomLeft, true);

    g.setFont (bx::theme::nexa (12.0f));
    g.setColour (valueColour (slider));
    g.drawText (formatter (slider.getValue()), x, m, tw, getHeight() - m, juce::Justification::topLeft, true);
}
