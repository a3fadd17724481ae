#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the two zoomable time views share.
namespace bx::timeline
{
// The scroll bar's thumb within its area; empty when the whole recording is in view.
// The views hit-test and drag with the same geometry they draw.
juce::Rectangle<float> scrollThumb (juce::Rectangle<int> area, double viewStart, double viewLength, double total);

// Draws nothing while the whole recording is in view; `active` while the thumb is dragged.
void drawScrollBar (juce::Graphics& g, juce::Rectangle<int> area, double viewStart, double viewLength,
                    double total, bool active);
}
