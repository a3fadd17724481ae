/*
 * Checks that bx::paintcache::drawCached draws a surface like a plain draw, within a largest
 * difference of 1, across whole, fractional, shifted, rotated and mirrored transforms. Each case
 * first paints with the cache off to get the reference. It then paints twice with the cache on,
 * plus once more clipped to a narrow strip, counting how often the drawing callback runs. Cases
 * marked cached expect the callback once over those three paints; the rest expect it on every
 * paint.
 */
#include "views/Background.h"
#include "views/PaintCache.h"
#include "views/Theme.h"
#include "support/Images.h"

#include <gtest/gtest.h>

namespace theme = bx::theme;
using testing_support::largestDifference;

namespace
{
// A surface as the window's backdrop is one: grain, a soft light, a raised panel with its
// shadow, a title. Without `opaque`, only the panel, with clear space around it.
void drawSurface (juce::Graphics& g, juce::Rectangle<int> area, bool opaque)
{
    // Only the opaque form covers the whole area; otherwise the panel is drawn over clear space,
    // so the backdrop colour of the target image shows around it.
    if (opaque)
    {
        g.setTiledImageFill (theme::backgroundTile(), 0, 0, 1.0f);
        g.fillRect (area);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.12f), (float) area.getY(),
                                                           juce::Colours::black.withAlpha (0.2f), (float) area.getBottom()));
        g.fillRect (area);
    }

    theme::drawPanel (g, area.reduced (24).toFloat(), 8.0f);
    g.setColour (theme::text);
    g.setFont (theme::nexa (21.0f));
    g.drawText ("BEXMOOR!", area.reduced (40, 30), juce::Justification::topLeft, true);
}

// `cached` is whether the case expects drawCached to reuse its image; the rotated and mirrored
// transforms are expected to redraw each time.
struct Case
{
    const char* name;
    juce::AffineTransform transform;
    juce::Rectangle<int> area;
    bool opaque, cached;
};

// Holds its case by reference and keeps `draws` across calls, so one Painter's three paints add up
// to the count the test checks.
struct Painter
{
    const Case& c;
    int draws = 0;

    // What lay in the image before, the surface over it; only `clip` repainted when given.
    juce::Image paint (juce::Rectangle<int> clip = {})
    {
        juce::Image image (juce::Image::ARGB, 900, 640, true);
        juce::Graphics g (image);
        // A fresh image filled with a solid colour on every paint, so the surface always lands on
        // existing pixels, as over a window's content.
        g.fillAll (juce::Colour (0xff3a8f6b));
        // The transform goes on before the clip, so `clip` is in surface coordinates and is mapped
        // along with the drawing.
        g.addTransform (c.transform);
        if (! clip.isEmpty())
            g.reduceClipRegion (clip);
        bx::paintcache::drawCached (g, "surface", c.area, c.opaque, [&] (juce::Graphics& d)
        {
            // Counts only real draws; a paint served from the cache leaves this untouched.
            ++draws;
            drawSurface (d, c.area, c.opaque);
        });
        return image;
    }
};
}

TEST (PaintCache, ASurfaceIsDrawnOnceForEachScaleAndLooksAsDrawnPlainly)
{
    const auto scale = [] (float s) { return juce::AffineTransform::scale (s); };
    const Case cases[] = {
        { "scale 1", {}, { 10, 10, 380, 260 }, true, true },
        { "scale 1, shifted", juce::AffineTransform::translation (7.0f, 5.0f), { 10, 10, 380, 260 }, true, true },
        { "scale 2", scale (2.0f), { 6, 6, 400, 280 }, true, true },
        { "scale 2, shifted", scale (2.0f).translated (3.0f, 9.0f), { 6, 6, 400, 280 }, true, true },
        { "scale 1.5", scale (1.5f), { 6, 6, 400, 280 }, true, true },
        { "scale 1.5, edges inside pixels", scale (1.5f), { 5, 5, 401, 281 }, true, true },
        { "scale 2, half a pixel off", scale (2.0f).translated (0.5f, 0.5f), { 6, 6, 400, 280 }, true, true },
        { "scale 1.25", scale (1.25f), { 6, 6, 400, 280 }, true, true },
        { "scale 1.5, not opaque", scale (1.5f), { 5, 5, 401, 281 }, false, true },
        { "rotated", juce::AffineTransform::rotation (0.05f).translated (40.0f, 10.0f), { 10, 10, 380, 260 }, true, false },
        { "mirrored", juce::AffineTransform::scale (-1.5f, 1.5f).translated (880.0f, 0.0f), { 6, 6, 400, 280 }, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bx::paintcache::setEnabled (false);
        Painter plain { c };
        const auto expected = plain.paint();

        bx::paintcache::setEnabled (true);
        Painter cached { c };
        // This first cached paint runs the callback; the next paint and the strip paint should
        // reuse it.
        cached.paint();
        const auto again = cached.paint();

        // A repaint of a narrow strip (a meter bar, a playhead) takes its pixels from the
        // image too; the pixels wholly inside the strip are compared.
        const juce::Rectangle<int> strip (200, 40, 14, 120);
        const auto stripPaint = cached.paint (strip);
        const auto inside = strip.toFloat().transformedBy (c.transform);
        // Rounds inward so only device pixels wholly inside the strip are compared; at scale 2
        // shifted by 0.5, x 200 to 214 maps to 400.5 to 428.5, giving 401 to 428.
        const auto deviceStrip = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (inside.getX()), (int) std::ceil (inside.getY()),
                                                                           (int) std::floor (inside.getRight()), (int) std::floor (inside.getBottom()));

        // Cached cases draw once in three paints; uncached ones draw on each of the three.
        EXPECT_EQ (cached.draws, c.cached ? 1 : 3);
        EXPECT_LE (largestDifference (again, expected), 1);
        EXPECT_GE (largestDifference (again, expected), 0);
        if (c.cached)
        {
            EXPECT_LE (largestDifference (stripPaint, expected, deviceStrip), 1);
        }
    }

    // Leaves the cache enabled for the tests that follow, whatever the last case set.
    bx::paintcache::setEnabled (true);
}
