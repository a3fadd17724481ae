/*
 * Builds each skin's repeating 512-pixel background tile from seeded value noise, keeps one cached
 * tile per skin, and serves the logo with a variant recoloured for the dark skin.
 * makeBackgroundTile fills seven periodic lattices from one Random seeded by the skin, then writes
 * every pixel. The medium skin gets a wood grain, and the other two skins get a brightness
 * variation of their background colour. backgroundTile and logo keep function-static caches and
 * return whatever matches activeSkin at the time of the call.
 */
#include "views/Background.h"

#include <BinaryData.h>

#include <cmath>
#include <map>
#include <vector>

namespace bx::theme
{
namespace
{
constexpr int tileSize = 512;

// A periodic lattice of random values in [-1, 1), smoothly interpolated: value noise
// whose period divides the tile, so the tile repeats without a seam.
struct Lattice
{
    Lattice (int columnsIn, int rowsIn, juce::Random& random)
        : columns (columnsIn), rows (rowsIn), values ((size_t) (columnsIn * rowsIn))
    {
        for (auto& v : values)
            v = 2.0f * random.nextFloat() - 1.0f;
    }

    // Maps a pixel to lattice coordinates u = x × columns / 512. With 6 columns, x 256 gives u
    // 3.0. Because the right neighbour index wraps back to 0, the value at x 512 equals the value
    // at x 0.
    float at (int x, int y) const
    {
        const auto u = (double) x * columns / tileSize;
        const auto v = (double) y * rows / tileSize;
        const auto fu = std::floor (u);
        const auto fv = std::floor (v);
        const auto i0 = wrap ((int) fu, columns), i1 = wrap ((int) fu + 1, columns);
        const auto j0 = wrap ((int) fv, rows), j1 = wrap ((int) fv + 1, rows);
        const auto fx = (float) smooth (u - fu);
        const auto fy = (float) smooth (v - fv);
        const auto a = value (i0, j0) + fx * (value (i1, j0) - value (i0, j0));
        const auto b = value (i0, j1) + fx * (value (i1, j1) - value (i0, j1));
        return a + fy * (b - a);
    }

private:
    // A modulo that stays non-negative: −1 in period 6 gives 5. period must be positive.
    static int wrap (int i, int period)   { return ((i % period) + period) % period; }
    // Smoothstep has zero slope at 0 and 1, so the interpolation leaves no visible creases at
    // lattice points.
    static double smooth (double f)       { return f * f * (3.0 - 2.0 * f); }
    // Values are stored row by row, columns per row.
    float value (int i, int j) const      { return values[(size_t) (j * columns + i)]; }

    int columns, rows;
    std::vector<float> values;
};

// The phase runs through 20 whole cycles over the tile's height, so the bands repeat across the
// vertical seam. Raising the sine to the sixth power narrows each peak into a thin bright line.
// The result is clamped to 0 to 1 and blends between two fixed colours.
juce::Colour woodColour (const Lattice& l4, const Lattice& l5, const Lattice& l6, const Lattice& l7, int x, int y)
{
    // Twenty bright bands down the tile, bent by two coarse noises into a grain.
    const auto phase = 0.35 * l6.at (x, y) + 0.08 * l7.at (x, y) + 20.0 * y / tileSize;
    const auto grain = std::pow ((std::sin (juce::MathConstants<double>::twoPi * phase) + 1.0) / 2.0, 6.0);
    const auto streak = 0.5 + 0.5 * (0.6 * l4.at (x, y) + 0.4 * l5.at (x, y));
    const auto t = juce::jlimit (0.0, 1.0, 0.55 * grain + 0.35 * streak);
    return juce::Colour (0xffdcae68).interpolatedWith (juce::Colour (0xff9a662d), (float) t);
}
}

juce::Image makeBackgroundTile (Skin skin)
{
    // Each skin has its own fixed seed, so its tile is the same on every run.
    const auto seed = skin == Skin::light ? 11 : (skin == Skin::medium ? 22 : 33);
    juce::Random random (seed);

    // Every lattice is filled for every skin, so each always gets the same values.
    const Lattice l1 (256, 256, random), l2 (32, 32, random), l3 (6, 6, random), l4 (3, 220, random),
                  l5 (12, 500, random), l6 (2, 5, random), l7 (6, 12, random);

    const auto base = backgroundOf (skin);
    // Every pixel is written, so the image need not be cleared.
    juce::Image tile (juce::Image::ARGB, tileSize, tileSize, false);

    {
        juce::Image::BitmapData pixels (tile, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < tileSize; ++y)
        {
            for (int x = 0; x < tileSize; ++x)
            {
                juce::Colour c;

                if (skin == Skin::medium)
                    c = woodColour (l4, l5, l6, l7, x, y)
                            .withMultipliedBrightness (1.0f + 0.03f * l1.at (x, y) + 0.04f * l3.at (x, y));
                else if (skin == Skin::dark)
                    c = base.withMultipliedBrightness (1.0f + 0.05f * l2.at (x, y) + 0.09f * l1.at (x, y)
                                                       + 0.07f * l3.at (x, y));
                else
                    c = base.withMultipliedBrightness (1.0f + 0.012f * l2.at (x, y) + 0.022f * l1.at (x, y)
                                                       + 0.018f * l3.at (x, y));

                pixels.setPixelColour (x, y, c);
            }
        }
    }

    // The fibre strokes continue drawing from the same random sequence after all the lattices, so
    // they too are fixed per skin.
    if (skin == Skin::light)
    {
        // Paper fibres: short strokes from the same random source, not wrapped at the edges.
        juce::Graphics g (tile);

        for (int i = 0; i < 260; ++i)
        {
            const auto x = tileSize * random.nextFloat();
            const auto y = tileSize * random.nextFloat();
            const auto a = juce::MathConstants<float>::twoPi * random.nextFloat();
            const auto l = 4.0f + 14.0f * random.nextFloat();
            const auto colour = random.nextBool() ? juce::Colours::black : juce::Colours::white;
            const auto alpha = 0.035f + 0.04f * random.nextFloat();

            g.setColour (colour.withAlpha (alpha));
            g.drawLine (x, y, x + l * std::cos (a), y + l * std::sin (a), 0.8f);
        }
    }

    return tile;
}

juce::Image backgroundTile()
{
    // One tile per skin, made on first use and kept for the life of the program. juce::Image is a
    // reference-counted handle, so callers share the cached pixels.
    static std::map<int, juce::Image> tiles;
    const auto key = (int) activeSkin;
    auto found = tiles.find (key);

    if (found == tiles.end())
        found = tiles.emplace (key, makeBackgroundTile (activeSkin)).first;

    return found->second;
}

// Fully transparent pixels are left as they are. Near-grey dark pixels, with a channel spread
// under 30 and a brightest channel under 110, become cream with their alpha kept. For example,
// (40, 40, 45) turns cream, while (200, 50, 50) is kept. An invalid source gives a null image.
juce::Image recolouredForDarkSkin (const juce::Image& source)
{
    if (! source.isValid())
        return {};

    // createCopy first: converting an image that already has the format would share its pixels.
    auto result = source.createCopy().convertedToFormat (juce::Image::ARGB);
    juce::Image::BitmapData pixels (result, juce::Image::BitmapData::readWrite);
    const juce::Colour cream (0xfff2eee6);

    for (int y = 0; y < result.getHeight(); ++y)
    {
        for (int x = 0; x < result.getWidth(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y); // straight, not premultiplied
            const auto alpha = c.getAlpha();

            if (alpha == 0)
                continue;

            const auto high = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
            const auto low = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());

            if (high - low < 30 && high < 110)
                pixels.setPixelColour (x, y, cream.withAlpha (alpha));
        }
    }

    return result;
}

juce::Image logo()
{
    // Both images are decoded and recoloured once, on the first call, then reused.
    static juce::Image original, inverted;

    if (original.isNull())
    {
        // Through the image cache, so other users of the same data share the decoded image.
        original = juce::ImageCache::getFromMemory (BinaryData::CorrandLogo_png, BinaryData::CorrandLogo_pngSize);
        inverted = recolouredForDarkSkin (original);
    }

    // The variant is chosen on every call, so it follows skin changes without rebuilding anything.
    return activeSkin == Skin::dark ? inverted : original;
}
}
