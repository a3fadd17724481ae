#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the views draw the same way frame after frame, drawn once and kept: the blurred
// masks of drop shadows and whole surfaces (the window's backdrop with its panels) as images. A
// cache is found by what its drawing depends on (shape, size, colours), so nothing has
// to remember to clear it: a new size or skin simply finds, or makes, another entry.
namespace bx::paintcache
{
// On in the program. A test turns the caches off to compare with plain drawing.
void setEnabled (bool on);

// Caches are on and g is the software renderer drawing one image pixel per device pixel
// (no scaling display).
bool usable (juce::Graphics& g);

// juce::DropShadow (colour, radius, offset).drawForPath (g, path), as a paint of the
// whole of `canvas` (the component's bounds) draws it, however little of it g's clip
// holds; the blurred mask is made once per shape and place. Without a canvas, g's clip
// counts, as it does for the framework.
void drawShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius,
                 juce::Point<int> offset, juce::Rectangle<int> canvas = {});

// An image of `area` in g's coordinates, drawn by `draw` (with g's coordinates) the first
// time a key asks for it, then drawn again from the image. The key must name everything
// the drawing depends on apart from the area. Without caches, draw goes straight to g.
// opaque: draw covers every pixel of the area, so the image needs no alpha and is copied
// rather than blended.
void drawCached (juce::Graphics& g, const juce::String& key, juce::Rectangle<int> area, bool opaque,
                 const std::function<void (juce::Graphics&)>& draw);
}
