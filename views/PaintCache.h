#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the views draw the same way frame after frame, drawn once and kept: the blurred
// masks of drop shadows and whole surfaces (the window's backdrop with its panels) as images. A
// cache is found by what its drawing depends on (shape, size, colours, scale), so nothing has
// to remember to clear it: a new size or skin simply finds, or makes, another entry.
namespace bx::paintcache
{
// On in the program. A test turns the caches off to compare with plain drawing.
void setEnabled (bool on);

// Caches are on and g is the software renderer, at any scale.
bool usable (juce::Graphics& g);

// juce::DropShadow (colour, radius, offset).drawForPath (g, path), as a paint of the
// whole of `canvas` (the component's bounds) draws it, however little of it g's clip
// holds; the blurred mask is made once per shape and place. The mask is in g's units, as
// the framework makes it, and g scales it as it scales the framework's. Without a canvas,
// g's clip counts, as it does for the framework.
void drawShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius,
                 juce::Point<int> offset, juce::Rectangle<int> canvas = {});

// An image of `area` in g's coordinates, drawn by `draw` (with g's coordinates) the first
// time a key asks for it, then drawn again from the image. The image holds device pixels:
// one for each scale (and place within a pixel) g draws at. The key must name everything
// the drawing depends on apart from the area and the scale. Without caches, or under a
// transform other than a scale and a shift, draw goes straight to g.
// opaque: draw covers every pixel of the area, so the image needs no alpha and is copied
// rather than blended (unless the area's edges cut through device pixels).
void drawCached (juce::Graphics& g, const juce::String& key, juce::Rectangle<int> area, bool opaque,
                 const std::function<void (juce::Graphics&)>& draw);
}
