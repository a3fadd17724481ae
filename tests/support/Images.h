#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace testing_support
{
// True when both images have the same format, size and pixel bytes.
inline bool sameBits (const juce::Image& a, const juce::Image& b)
{
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;

    return true;
}

// The largest difference of any channel of any pixel within `area` (the whole images when
// empty); -1 when the images differ in size or format.
inline int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {})
{
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return -1;

    area = area.isEmpty() ? a.getBounds() : area.getIntersection (a.getBounds());
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int largest = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto* pa = da.getPixelPointer (area.getX(), y);
        const auto* pb = db.getPixelPointer (area.getX(), y);

        for (int i = 0; i < area.getWidth() * da.pixelStride; ++i)
            largest = std::max (largest, std::abs ((int) pa[i] - (int) pb[i]));
    }

    return largest;
}
}
