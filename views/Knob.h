#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A captioned rotary control with its value written under it. The owner reads and
// writes the value through `slider`, sets its tooltip there and listens through onChange.
class Knob : public juce::Component
{
public:
    Knob (const juce::String& label, double minimum, double maximum, double interval, double defaultValue,
          std::function<juce::String (double)> formatter);
    ~Knob() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider slider;
    std::function<void()> onChange;   // after every value change
    juce::String label;               // English key, translated when painted
    std::function<juce::String (double)> formatter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

// The compact knob of the fade lengths: caption and value beside it, the value 15 at
// the middle of its travel.
class MiniKnob : public juce::Component
{
public:
    MiniKnob (const juce::String& label, double minimum, double maximum, double interval, double defaultValue,
              std::function<juce::String (double)> formatter);
    ~MiniKnob() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider slider;
    std::function<void()> onChange;
    juce::String label;
    std::function<juce::String (double)> formatter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniKnob)
};
