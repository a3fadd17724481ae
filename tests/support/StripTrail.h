#pragma once

#include "support/Images.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace testing_support
{
// For a playhead's strip repaints: lays each strip of `now` (a fresh paint at the new
// position) over `picture`, so that after a run of moves `picture` must equal a fresh
// paint, with no trail left outside the strips. Also checks that painting only a strip
// draws what the fresh paint shows there. (JUCE's path filling rounds differently in a
// clip's outermost pixel columns, so those are left out.)
inline void layStripsOver (juce::Image& picture, juce::Component& view, const juce::Image& now,
                           const std::vector<juce::Rectangle<int>>& strips)
{
    for (const auto& area : strips)
    {
        {
            juce::Graphics g (picture);
            g.reduceClipRegion (area);
            picture.clear (area);
            g.drawImageAt (now, 0, 0);
        }

        juce::Image part (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        {
            juce::Graphics pg (part);
            pg.reduceClipRegion (area);
            view.paint (pg);
        }
        const auto inner = area.reduced (1, 0);
        EXPECT_TRUE (sameBits (part.getClippedImage (inner).createCopy(), now.getClippedImage (inner).createCopy()))
            << area.toString();
    }
}
}
