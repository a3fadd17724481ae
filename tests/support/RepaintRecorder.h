#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace testing_support
{
// Takes a component's repaint requests in place of the desktop: set it with
// setCachedComponentImage (which owns it), then read what was asked for.
struct RepaintRecorder : juce::CachedComponentImage
{
    std::vector<juce::Rectangle<int>> areas; // each partial repaint
    int whole = 0;                           // repaints of the whole component
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++whole; return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}
};
}
