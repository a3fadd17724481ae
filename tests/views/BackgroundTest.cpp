/*
 * Tests the skin background tiles, their caching per skin, the dark-skin recolouring of images and
 * the logo for each skin. Colours are compared with difference(), the sum of the absolute
 * differences of the red, green and blue channels: (10,20,30) against (13,18,30) gives 5.
 */
#include "views/Background.h"
#include "support/Images.h"

#include <gtest/gtest.h>

namespace theme = bx::theme;
using testing_support::sameBits;

namespace
{
int difference (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}
}

// For every skin the tile must be 512 by 512 ARGB, bit-identical when made twice, and fully
// opaque. For medium and dark, the largest colour step across the wrapping edges must not exceed
// the largest step between neighbours inside.
TEST (Background, TilesAreDeterministicOpaqueAndSeamless)
{
    for (auto skin : { theme::Skin::light, theme::Skin::medium, theme::Skin::dark })
    {
        const auto tile = theme::makeBackgroundTile (skin);
        ASSERT_EQ (tile.getWidth(), 512);
        ASSERT_EQ (tile.getHeight(), 512);
        ASSERT_EQ (tile.getFormat(), juce::Image::ARGB);
        EXPECT_TRUE (sameBits (tile, theme::makeBackgroundTile (skin))) << "skin " << (int) skin;

        const juce::Image::BitmapData pixels (tile, juce::Image::BitmapData::readOnly);
        int seam = 0, inside = 0;

        // Index i serves both as a row and as a column: the seam compares column 511 with column 0
        // on row i, and row 511 with row 0 in column i.
        for (int i = 0; i < 512; ++i)
        {
            // Across each edge the texture runs on as it does between any two neighbours inside.
            seam = juce::jmax (seam, difference (pixels.getPixelColour (511, i), pixels.getPixelColour (0, i)),
                               difference (pixels.getPixelColour (i, 511), pixels.getPixelColour (i, 0)));

            for (int j = 0; j < 512; ++j)
            {
                ASSERT_EQ (pixels.getPixelColour (j, i).getAlpha(), 255);

                // In the same pass, j walks horizontal neighbours along row i and vertical
                // neighbours down column i, so both directions are covered.
                if (j > 0)
                    inside = juce::jmax (inside, difference (pixels.getPixelColour (j - 1, i), pixels.getPixelColour (j, i)),
                                         difference (pixels.getPixelColour (i, j - 1), pixels.getPixelColour (i, j)));
            }
        }

        // The light skin's paper strokes cross the edges unwrapped; the noise itself is seamless.
        if (skin != theme::Skin::light)
        {
            EXPECT_LE (seam, inside) << "skin " << (int) skin;
        }
    }

    // Each skin has its own texture around its own background colour.
    EXPECT_FALSE (sameBits (theme::makeBackgroundTile (theme::Skin::light), theme::makeBackgroundTile (theme::Skin::dark)));
    const auto dark = theme::makeBackgroundTile (theme::Skin::dark);
    // Any pixel of the dark tile must lie within 30 of the dark background colour; (100, 100) is a
    // sample of that.
    EXPECT_LT (difference (dark.getPixelAt (100, 100), theme::backgroundOf (theme::Skin::dark)), 30);
}

// Comparing getPixelData pointers tests that the light tile is kept and handed back, not rebuilt.
// sameBits then checks that its content still equals a freshly made tile.
TEST (Background, EachSkinsTileIsMadeOnceAndKept)
{
    theme::applySkin (theme::Skin::light);
    const auto light = theme::backgroundTile();
    theme::applySkin (theme::Skin::dark);
    const auto dark = theme::backgroundTile();
    theme::applySkin (theme::Skin::light);
    const auto lightAgain = theme::backgroundTile();

    EXPECT_EQ (light.getPixelData(), lightAgain.getPixelData());
    EXPECT_NE (light.getPixelData(), dark.getPixelData());
    EXPECT_TRUE (sameBits (light, theme::makeBackgroundTile (theme::Skin::light)));
}

TEST (Background, DarkSkinRecolouringRule)
{
    struct Case { juce::uint32 argb; bool recoloured; };
    // The boundary cases fix the rule: a pixel is recoloured when it is not transparent, its
    // largest channel is at most 109 and its channels spread by at most 29. 0x6e6464 fails on the
    // largest channel (110), and 0x644656 fails on the spread (100 - 70 = 30).
    const Case cases[] = {
        { 0xff000000, true },    // pure black
        { 0x80000000, true },    // half-transparent black keeps its alpha
        { 0x00000000, false },   // transparent stays transparent
        { 0xffee7518, false },   // saturated orange
        { 0xff6d505f, true },    // max 109, spread 29
        { 0xff6e6464, false },   // max 110
        { 0xff644656, false },   // spread 30
        { 0xff2b292e, true },    // the logo's charcoal
        { 0xffffffff, false },   // white
    };

    juce::Image source (juce::Image::ARGB, (int) std::size (cases), 1, true);
    for (int i = 0; i < (int) std::size (cases); ++i)
        source.setPixelAt (i, 0, juce::Colour (cases[i].argb));
    const auto before = source.createCopy();

    const auto result = theme::recolouredForDarkSkin (source);
    ASSERT_EQ (result.getWidth(), source.getWidth());
    // Compared against the copy taken before the call.
    EXPECT_TRUE (sameBits (source, before)); // the source is never touched

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto in = source.getPixelAt (i, 0);
        const auto out = result.getPixelAt (i, 0);
        EXPECT_EQ (out.getAlpha(), in.getAlpha()) << i;

        if (cases[i].recoloured)
        {
            // An opaque recoloured pixel must be exactly cream. A half-transparent one may be off
            // by up to 6, because JUCE's ARGB images store premultiplied colour and rounding at
            // alpha 0x80 shifts the channels.
            EXPECT_LE (difference (out, juce::Colour (0xfff2eee6)), in.getAlpha() == 255 ? 0 : 6) << i;
        }
        else
        {
            EXPECT_EQ (out.getARGB(), in.getARGB()) << i;
        }
    }
}

// Light and medium must share the same decoded logo data, while dark gets a separate image.
TEST (Background, LogoForEachSkin)
{
    theme::applySkin (theme::Skin::light);
    const auto original = theme::logo();
    ASSERT_TRUE (original.isValid());
    EXPECT_EQ (original.getWidth(), 512);
    EXPECT_EQ (original.getHeight(), 512);

    theme::applySkin (theme::Skin::medium);
    EXPECT_EQ (theme::logo().getPixelData(), original.getPixelData());

    theme::applySkin (theme::Skin::dark);
    const auto inverted = theme::logo();
    ASSERT_TRUE (inverted.isValid());
    EXPECT_NE (inverted.getPixelData(), original.getPixelData());

    // The charcoal ring turns cream, the orange centre keeps its colour, and the
    // decoded original is left as it was.
    const auto ring = original.getPixelAt (60, 256);
    EXPECT_LT (ring.getBrightness(), 0.3f);
    EXPECT_EQ (inverted.getPixelAt (60, 256).getARGB(), 0xfff2eee6u);
    EXPECT_EQ (inverted.getPixelAt (256, 256).getARGB(), original.getPixelAt (256, 256).getARGB());
    EXPECT_GT (original.getPixelAt (256, 256).getSaturation(), 0.8f);
    // The original is read again after the dark logo was made, which shows the recolouring worked
    // on a copy.
    EXPECT_EQ (original.getPixelAt (60, 256).getARGB(), ring.getARGB());
    EXPECT_EQ (original.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (inverted.getPixelAt (0, 0).getAlpha(), 0);
}
