/*
 * Checks the theme's text formatting, skin colours, product font, panel grain and the timeline
 * scroll bar against fixed expectations. Formatting tests are tables of input and expected text,
 * with each row run through one call. The skin test switches between every pair of skins and
 * compares all 23 colour objects. The surface and scroll bar tests render into images and compare
 * pixels. Tests that draw call theme::applySkin first, because drawing reads the active skin's
 * colours, which are global state shared across tests.
 */
#include "views/Theme.h"
#include "views/Timeline.h"
#include "support/Images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace theme = bx::theme;

namespace
{
// U+2212 and U+2013 spelled out, so the expectations below read as they look.
juce::String u (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); }
}

// The table pins the rules of formatTime. Negative, negative-zero and NaN input read 0:00. Seconds
// are truncated, not rounded: 59.99 gives 0:59, and even the double just below 3600 stays 59:59.
// The hours field appears from 3600 s on, or whenever forceHours is set.
TEST (ThemeFormat, FormatTime)
{
    struct Case { double seconds; bool forceHours; const char* text; };
    const Case cases[] = {
        { -3.2, false, "0:00" }, { -0.0, false, "0:00" }, { std::nan (""), false, "0:00" },
        { 0.0, false, "0:00" }, { 59.99, false, "0:59" }, { 425.0, false, "7:05" },
        { 3599.0, false, "59:59" }, { 3599.999, false, "59:59" }, { std::nextafter (3600.0, 0.0), false, "59:59" },
        { 3600.0, false, "1:00:00" }, { 75.0, true, "0:01:15" }, { 0.0, true, "0:00:00" },
        { 36061.0, false, "10:01:01" }, { 86399.5, false, "23:59:59" },
    };

    // Streaming the input seconds into each expectation names the failing row.
    for (const auto& c : cases)
        EXPECT_EQ (theme::formatTime (c.seconds, c.forceHours), juce::String (c.text)) << c.seconds;
}

// Tenths are cut off, never rounded. 12.38 gives .3, and 59.99 gives 0:59.9 rather than rolling
// over into the next minute. Negative input reads as zero with a tenth digit.
TEST (ThemeFormat, TimeWithTenthsTruncates)
{
    struct Case { double seconds; bool forceHours; const char* text; };
    const Case cases[] = {
        { 12.38, false, "0:12.3" }, { -1.0, false, "0:00.0" }, { 59.99, false, "0:59.9" },
        { 3600.95, false, "1:00:00.9" }, { 75.5, true, "0:01:15.5" }, { 0.0, false, "0:00.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (theme::timeWithTenths (c.seconds, c.forceHours), juce::String (c.text)) << c.seconds;
}

// minus prefixes U+2212 to any negative value, even one whose text rounds to zero. signedDb also
// adds a plus to positives but shows a bare number whenever the text reads zero. -0.0f counts as
// zero for both.
TEST (ThemeFormat, MinusAndSignedDb)
{
    struct Case { float value; int decimals; const char* minus; const char* signedDb; };
    const Case cases[] = {
        { -3.5f, 1, "\xe2\x88\x92" "3.5", "\xe2\x88\x92" "3.5" },
        { 2.0f, 0, "2", "+2" },
        { 1.25f, 2, "1.25", "+1.25" },
        { -2.0f, 1, "\xe2\x88\x92" "2.0", "\xe2\x88\x92" "2.0" },
        // The sign of minus follows the value; signedDb drops it when the text reads 0.
        { -0.04f, 1, "\xe2\x88\x92" "0.0", "0.0" },
        { 0.04f, 1, "0.0", "0.0" },
        { -0.0f, 1, "0.0", "0.0" },
        { 0.0f, 0, "0", "0" },
        { -14.0f, 0, "\xe2\x88\x92" "14", "\xe2\x88\x92" "14" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (theme::minus (c.value, c.decimals), u (c.minus)) << c.value;
        EXPECT_EQ (theme::signedDb (c.value, c.decimals), u (c.signedDb)) << c.value;
    }

    // Compares the first character directly with 0x2212, so the check does not depend on the u
    // helper that decodes the table's strings.
    EXPECT_EQ (theme::minus (-3.5f, 1)[0], (juce::juce_wchar) 0x2212);
}

// Per these rows, -100 and below, and NaN, show only the dash, while -99.5 is still a number. An
// empty unit leaves no trailing space.
TEST (ThemeFormat, ReadingShowsDashForNothingMeasured)
{
    struct Case { float value; const char* unit; const char* text; };
    const Case cases[] = {
        { -120.0f, "LUFS", "\xe2\x80\x93" }, { -100.0f, "dB", "\xe2\x80\x93" },
        { std::numeric_limits<float>::quiet_NaN(), "LUFS", "\xe2\x80\x93" },
        { -99.5f, "dB", "\xe2\x88\x92" "99.5 dB" },
        { -14.2f, "LUFS", "\xe2\x88\x92" "14.2 LUFS" },
        { -0.04f, "dB", "\xe2\x88\x92" "0.0 dB" },
        { 0.3f, "", "0.3" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (theme::reading (c.value, 1, c.unit), u (c.text)) << c.value;
}

// Each pointer's index must match the column of its expected ARGB value in every row of the table
// below.
TEST (ThemeSkins, EveryColourTakesItsSkinsColumn)
{
    const juce::Colour* colours[] = {
        &theme::limiter, &theme::background, &theme::panel, &theme::panelTop, &theme::panelEdge, &theme::lane,
        &theme::well, &theme::accent, &theme::before, &theme::good, &theme::text, &theme::dimText, &theme::grid,
        &theme::playhead, &theme::headerText, &theme::headerDim, &theme::headerAccent, &theme::knobTop,
        &theme::knobBottom, &theme::knobPointer, &theme::knobTrack, &theme::shadow, &theme::highlight,
    };

    // The 23 slots correspond one to one with the 23 entries of colours, in the same order.
    struct Column { theme::Skin skin; juce::uint32 argb[23]; float laneShade; };
    const Column columns[] = {
        { theme::Skin::light,
          { 0xffe03838, 0xffeeebe4, 0xfff6f4ef, 0xffffffff, 0xffd6d1c6, 0xfffbfaf7, 0xffe4e0d7, 0xffee7518,
            0xff4b6fdb, 0xff1c9a5e, 0xff25222b, 0xff7c7782, 0x15000000, 0xff25222b, 0xff25222b, 0xff7c7782,
            0xffee7518, 0xffffffff, 0xffe1ddd4, 0xff25222b, 0xffdcd7cd, 0x29000000, 0xe6ffffff }, 0.07f },
        { theme::Skin::medium,
          { 0xffff5b3d, 0xffc99653, 0xff2d2218, 0xff3a2d20, 0xff4d3a27, 0xff1f1710, 0xff15100b, 0xfff4b52f,
            0xff92c4ea, 0xff97d77c, 0xfff5e7c9, 0xffb59e7b, 0x18f5e7c9, 0xfffff6e2, 0xff2a1a0b, 0xff5a3c1e,
            0xff6e2f0c, 0xff4c3a27, 0xff221911, 0xfff5e7c9, 0xff17110b, 0x73000000, 0x12ffffff }, 0.35f },
        { theme::Skin::dark,
          { 0xffff4a4a, 0xff141418, 0xff1d1d23, 0xff25252c, 0xff2e2e37, 0xff111115, 0xff0a0a0d, 0xffff8a2f,
            0xff86a0ff, 0xff58e0a0, 0xffe8e4dc, 0xff8a8690, 0x16ffffff, 0xffffffff, 0xffe8e4dc, 0xff8a8690,
            0xffff8a2f, 0xff36363e, 0xff19191e, 0xffe8e4dc, 0xff111115, 0x99000000, 0x0fffffff }, 0.35f },
    };

    // Every order of switching, so no colour is left over from the skin before.
    for (const auto& previous : columns)
    {
        // Applying previous first, then column, covers all nine transitions, including a skin
        // applied over itself.
        for (const auto& column : columns)
        {
            theme::applySkin (previous.skin);
            theme::applySkin (column.skin);
            EXPECT_EQ (theme::activeSkin, column.skin);
            // laneShade is switched along with the colours.
            EXPECT_FLOAT_EQ (theme::laneShade, column.laneShade);

            for (int i = 0; i < 23; ++i)
                EXPECT_EQ (colours[i]->getARGB(), column.argb[i]) << "skin " << (int) column.skin << " colour " << i;

            // backgroundOf gives, for any skin, the same background colour that applying that skin
            // sets.
            EXPECT_EQ (theme::backgroundOf (column.skin), theme::background);
        }
    }
}

// Checks that the face is the product typeface at the requested height, can draw every character
// the interface uses, kerns, and scales its widths with its height.
TEST (ThemeFont, ProductFaceHasEveryCharacterTheInterfaceShows)
{
    const auto font = theme::nexa (20.0f);
    EXPECT_EQ (font.getTypefacePtr(), theme::nexaTypeface());
    EXPECT_FLOAT_EQ (font.getHeight(), 20.0f);

    // Captions, the Spanish texts, signs and the marks of readouts and messages.
    const auto sample = u ("ABCXYZ abcxyz 0123456789 %+.,:;()/-'?! "
                           "\xc3\xa1\xc3\xa9\xc3\xad\xc3\xb3\xc3\xba\xc3\xb1\xc3\x81\xc3\x89\xc3\x8d\xc3\x93\xc3\x9a\xc3\x91\xc3\xbc\xc2\xbf\xc2\xa1 "
                           "\xc2\xb7\xe2\x80\x93\xe2\x88\x92\xe2\x86\x92\xe2\x9c\x93\xc3\x97\xc2\xbd\xc2\xbc\xc2\xb1\xe2\x80\xa6");
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, sample, 0.0f, 0.0f);
    // Each character must map to exactly one glyph, or the index-based checks below would pair
    // glyphs with the wrong characters.
    ASSERT_EQ (glyphs.getNumGlyphs(), sample.length());

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);

        // Spaces have no outline, so an empty path there would not mean a missing glyph.
        if (glyph.isWhitespace())
            continue;

        juce::Path outline;
        glyph.createPath (outline);
        // An empty outline for a visible character means the face has no glyph for it, and the hex
        // code point names which one.
        EXPECT_FALSE (outline.isEmpty()) << "no glyph for U+" << juce::String::toHexString ((int) glyph.getCharacter());
    }

    // The face kerns (JUCE 7 reads only the classic 'kern' table).
    const auto f = theme::nexa (40.0f);
    // At 40 px, the pair AV must be more than 1 px narrower than its letters measured apart, which
    // only kerning gives.
    EXPECT_LT (f.getStringWidthFloat ("AV"), f.getStringWidthFloat ("A") + f.getStringWidthFloat ("V") - 1.0f);

    // Widths come from the face itself, so layouts measure rather than assume.
    EXPECT_GT (theme::nexa (13.0f).getStringWidthFloat ("EXPORT"), 20.0f);
    // Doubling the height doubles the width to within 1 px, so widths scale linearly.
    EXPECT_NEAR (theme::nexa (26.0f).getStringWidthFloat ("EXPORT"),
                 2.0f * theme::nexa (13.0f).getStringWidthFloat ("EXPORT"), 1.0f);
}

using testing_support::sameBits;

// The grain must be 256 by 256 and identical on each generation. The cached panelGrain must equal
// a fresh one.
TEST (ThemeSurfaces, PanelGrainIsTheSameOnEveryGeneration)
{
    const auto first = theme::makePanelGrain();
    const auto second = theme::makePanelGrain();
    ASSERT_EQ (first.getWidth(), 256);
    ASSERT_EQ (first.getHeight(), 256);
    EXPECT_TRUE (sameBits (first, second));
    EXPECT_TRUE (sameBits (first, theme::panelGrain()));

    // White for positive draws, black otherwise, at most 0.045 opaque, in draw order.
    juce::Random random (44);
    const juce::Image::BitmapData pixels (first, juce::Image::BitmapData::readOnly);
    int brightest = 0;

    for (int y = 0; y < 256; ++y)
    {
        for (int x = 0; x < 256; ++x)
        {
            const auto n = random.nextFloat() * 2.0f - 1.0f;
            const auto c = pixels.getPixelColour (x, y);
            // Alpha is round(|n| × 0.045 × 255). The largest possible is 0.045 × 255 = 11.475,
            // which rounds to 11.
            ASSERT_EQ ((int) c.getAlpha(), juce::roundToInt (std::abs (n) * 0.045f * 255.0f)) << x << "," << y;

            // A pixel of zero alpha has no colour to check.
            if (c.getAlpha() > 0)
            {
                ASSERT_EQ (c.getRed(), n > 0.0f ? 255 : 0) << x << "," << y;
            }

            brightest = juce::jmax (brightest, (int) c.getAlpha());
        }
    }

    // At least one draw is close enough to ±1 to reach the maximum alpha of 11.
    EXPECT_EQ (brightest, 11);
}

TEST (ThemeSurfaces, NeighbouringPanelsShareOneGrain)
{
    // Two panels side by side in one paint must look like one surface: the grain is
    // anchored at the graphics origin, not at each panel.
    theme::applySkin (theme::Skin::dark);
    // Both images start cleared, so only what drawPanel paints differs between them.
    juce::Image apart (juce::Image::ARGB, 200, 60, true), whole (juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g (apart);
        // Two adjacent halves are drawn in one Graphics, and their grain must continue across the
        // join at x 100.
        theme::drawPanel (g, { 0.0f, 0.0f, 100.0f, 60.0f }, 0.0f);
        theme::drawPanel (g, { 100.0f, 0.0f, 100.0f, 60.0f }, 0.0f);
    }
    {
        juce::Graphics g (whole);
        theme::drawPanel (g, { 0.0f, 0.0f, 200.0f, 60.0f }, 0.0f);
    }

    // Away from the edges and outlines, every pixel matches the single wide panel.
    for (int y = 10; y < 50; ++y)
        for (int x = 110; x < 190; ++x)
            ASSERT_EQ (apart.getPixelAt (x, y).getARGB(), whole.getPixelAt (x, y).getARGB()) << x << "," << y;
}

// The expectations fit width = bar width × length / total, with a minimum of 28 px but never wider
// than the bar. They also fit x = bar x + (bar width − width) × start / (total − length), with
// start clamped. For start 150 of 400: 10 + 300 × 150 / 300 = 160.
TEST (Timeline, ScrollBarThumb)
{
    const juce::Rectangle<int> bar (10, 100, 400, 8);

    // The whole recording in view: no bar at all.
    EXPECT_TRUE (bx::timeline::scrollThumb (bar, 0.0, 100.0, 100.0).isEmpty());
    EXPECT_FALSE (bx::timeline::scrollThumb (bar, 0.0, 100.0, 100.002).isEmpty());
    EXPECT_TRUE (bx::timeline::scrollThumb ({ 10, 100, 0, 8 }, 0.0, 10.0, 100.0).isEmpty());

    struct Case { juce::Rectangle<int> area; double start, length, total; float x, width; };
    const Case cases[] = {
        { bar, 0.0, 100.0, 400.0, 10.0f, 100.0f },      // a quarter in view, at the left end
        { bar, 300.0, 100.0, 400.0, 310.0f, 100.0f },   // at the right end
        { bar, 150.0, 100.0, 400.0, 160.0f, 100.0f },
        { bar, 0.0, 10.0, 36000.0, 10.0f, 28.0f },      // a long set: never narrower than 28 px
        { bar, 35990.0, 10.0, 36000.0, 382.0f, 28.0f },
        { { 0, 0, 20, 8 }, 0.0, 10.0, 36000.0, 0.0f, 20.0f }, // a bar narrower than 28 px
        { bar, 500.0, 100.0, 400.0, 310.0f, 100.0f },   // past the end stays at the end
    };

    for (const auto& c : cases)
    {
        const auto thumb = bx::timeline::scrollThumb (c.area, c.start, c.length, c.total);
        EXPECT_FLOAT_EQ (thumb.getX(), c.x) << c.start << " of " << c.total;
        EXPECT_FLOAT_EQ (thumb.getWidth(), c.width) << c.start << " of " << c.total;
        EXPECT_EQ (thumb.getY(), (float) c.area.getY());
        EXPECT_EQ (thumb.getHeight(), (float) c.area.getHeight());
    }

    // Drawing: nothing when all is in view; the well and an accent thumb otherwise.
    theme::applySkin (theme::Skin::light);
    // A cleared image, so any alpha is paint from the bar.
    juce::Image image (juce::Image::ARGB, 420, 120, true);
    {
        juce::Graphics g (image);
        // The window covers the whole set, so the pixel checked afterwards must stay transparent.
        bx::timeline::drawScrollBar (g, bar, 0.0, 100.0, 100.0, false);
    }
    EXPECT_EQ (image.getPixelAt (200, 104).getAlpha(), 0);
    {
        juce::Graphics g (image);
        bx::timeline::drawScrollBar (g, bar, 0.0, 100.0, 400.0, true);
    }
    // At x 60 the pixel lies on the thumb (x 10 to 110 for start 0, length 100 of 400). At x 300
    // it lies on the well beside it.
    EXPECT_EQ (image.getPixelAt (60, 104).getARGB(), theme::accent.getARGB());
    EXPECT_EQ (image.getPixelAt (300, 104).getARGB(), theme::well.getARGB());
}
