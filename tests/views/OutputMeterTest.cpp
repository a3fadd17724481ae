#include "engine/Texts.h"
#include "support/Images.h"
#include "views/OutputMeter.h"
#include "views/Theme.h"
#include "support/RepaintRecorder.h"

#include <gtest/gtest.h>

namespace theme = bx::theme;

namespace
{
const juce::String minusSign = juce::String::charToString ((juce::juce_wchar) 0x2212);
const juce::String dash = juce::String::charToString ((juce::juce_wchar) 0x2013);

// Paints the meter into an image of its own size, as the window would.
juce::Image painted (OutputMeter& meter, int width = 168, int height = 464)
{
    meter.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    meter.paint (g);
    return image;
}

juce::uint32 pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

// Columns of a 168 x 464 meter: the bars run from y 40 (0 dB) to y 330 (-42 dB).
constexpr int leftBar = 40, rightBar = 55, loudnessBar = 84;
}

TEST (OutputMeter, Layout)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> title, version, labels, readouts;
        int barsTop, barsHeight;
        juce::Range<int> scale, left, right, loudness;
    };
    const Case cases[] = {
        // the meter in a 1180 x 780 window
        { 168, 464, { 10, 6, 148, 14 }, { 10, 20, 148, 12 }, { 10, 330, 148, 16 }, { 10, 346, 148, 112 },
          40, 290, { 10, 34 }, { 34, 46 }, { 49, 61 }, { 71, 97 } },
        // too short for bars: the readouts take what is left after the strips
        { 168, 120, { 10, 6, 148, 14 }, { 10, 20, 148, 12 }, { 10, 40, 148, 0 }, { 10, 40, 148, 74 },
          40, 0, { 10, 34 }, { 34, 46 }, { 49, 61 }, { 71, 97 } },
        // bars without room for their labels' full height
        { 168, 166, { 10, 6, 148, 14 }, { 10, 20, 148, 12 }, { 10, 40, 148, 8 }, { 10, 48, 148, 112 },
          40, 0, { 10, 34 }, { 34, 46 }, { 49, 61 }, { 71, 97 } },
        // narrow: the columns run out from the right
        { 60, 464, { 10, 6, 40, 14 }, { 10, 20, 40, 12 }, { 10, 330, 40, 16 }, { 10, 346, 40, 112 },
          40, 290, { 10, 34 }, { 34, 46 }, { 49, 50 }, { 50, 50 } },
        // smaller than the margins
        { 12, 10, { 10, 6, 0, 0 }, { 10, 6, 0, 0 }, { 10, 6, 0, 0 }, { 10, 6, 0, 0 },
          6, 0, { 10, 10 }, { 10, 10 }, { 10, 10 }, { 10, 10 } },
    };

    for (const auto& c : cases)
    {
        const auto l = OutputMeter::layout (c.width, c.height);
        const auto size = juce::String (c.width) + " x " + juce::String (c.height);
        EXPECT_EQ (l.title, c.title) << size;
        EXPECT_EQ (l.version, c.version) << size;
        EXPECT_EQ (l.labels, c.labels) << size;
        EXPECT_EQ (l.readouts, c.readouts) << size;
        EXPECT_EQ (l.barsTop, c.barsTop) << size;
        EXPECT_EQ (l.barsHeight, c.barsHeight) << size;
        EXPECT_EQ (l.scale, c.scale) << size;
        EXPECT_EQ (l.left, c.left) << size;
        EXPECT_EQ (l.right, c.right) << size;
        EXPECT_EQ (l.loudness, c.loudness) << size;
    }
}

TEST (OutputMeter, StartsEmpty)
{
    theme::applySkin (theme::Skin::light);
    OutputMeter meter;
    EXPECT_TRUE (meter.leveled);
    EXPECT_EQ (meter.getNumChildComponents(), 0);
    EXPECT_EQ (meter.getTooltip(), bx::tr ("The output as you hear it. Click to reset the peak."));
    EXPECT_FLOAT_EQ (meter.ceilingDb, -0.1f);
    EXPECT_EQ (meter.lastTickMs, 0u);

    const auto r = meter.readouts();
    EXPECT_EQ (r.peak, dash);
    EXPECT_EQ (r.momentary, dash);
    EXPECT_EQ (r.shortTerm, dash);
    EXPECT_TRUE (r.wholeSet.isEmpty());
    EXPECT_TRUE (r.truePeak.isEmpty());

    // Every bar is an empty well from top to bottom.
    const auto image = painted (meter);
    for (auto x : { leftBar, rightBar, loudnessBar })
        for (auto y : { 40, 180, 329 })
            EXPECT_EQ (pixel (image, x, y), theme::well.getARGB()) << x << ", " << y;
}

TEST (OutputMeter, BarsFillFromMinus42AndTurnLimiterAboveTheCeiling)
{
    for (auto skin : { theme::Skin::light, theme::Skin::medium, theme::Skin::dark })
    {
        theme::applySkin (skin);
        const auto well = theme::well.getARGB(), limiter = theme::limiter.getARGB();

        // Nothing at or below -42 dB; just above it, a sliver in the bottom pixel row.
        for (auto level : { -120.0f, -50.0f, -42.1f, -42.0f, -41.9f })
        {
            OutputMeter meter;
            meter.levelLeftDb = level;
            const auto image = painted (meter);
            EXPECT_EQ (pixel (image, leftBar, 329) != well, level > -42.0f) << level;
            EXPECT_EQ (pixel (image, leftBar, 328), well) << level;
        }

        // Ceiling -1 dB (y 46.9), level -0.5 dB (y 43.5): limiter from the level to the
        // ceiling, the version colour's gradient below.
        OutputMeter split;
        split.ceilingDb = -1.0f;
        split.levelRightDb = -0.5f;
        const auto image = painted (split);
        EXPECT_EQ (pixel (image, rightBar, 42), well);
        EXPECT_EQ (pixel (image, rightBar, 44), limiter);
        EXPECT_EQ (pixel (image, rightBar, 45), limiter);
        for (auto y : { 48, 200, 329 })
        {
            EXPECT_NE (pixel (image, rightBar, y), limiter) << y;
            EXPECT_NE (pixel (image, rightBar, y), well) << y;
        }
        EXPECT_EQ (pixel (image, leftBar, 200), well); // the other channel stays empty

        // Above 0 dB the bar stops at the top; the lane above it is untouched.
        OutputMeter over, blank;
        over.ceilingDb = -1.0f;
        over.levelLeftDb = 3.0f;
        const auto overImage = painted (over);
        const auto empty = painted (blank);
        EXPECT_EQ (pixel (overImage, leftBar, 40), limiter);
        EXPECT_EQ (pixel (overImage, leftBar, 39), pixel (empty, leftBar, 39));

        // The bars take the version's colour: leveled and original differ.
        OutputMeter leveled, original;
        leveled.levelLeftDb = original.levelLeftDb = -20.0f;
        original.leveled = false;
        EXPECT_NE (pixel (painted (leveled), leftBar, 300), pixel (painted (original), leftBar, 300));
    }
}

TEST (OutputMeter, PeakMarkColourAroundTheCeiling)
{
    for (auto skin : { theme::Skin::light, theme::Skin::medium, theme::Skin::dark })
    {
        theme::applySkin (skin);

        struct Case { float ceiling, mark; int row; bool overCeiling; };
        const Case cases[] = {
            { -1.0f, -0.9f, 46, true },    // above ceiling + 0.05
            { -1.0f, -0.97f, 46, false },  // within 0.05 of it
            { -1.0f, -6.0f, 81, false },
            { -0.1f, 0.0f, 40, true },
            { -0.1f, -0.06f, 40, false },
            { -0.1f, 2.0f, 40, true },     // above 0 dB: held at the top
        };

        for (const auto& c : cases)
        {
            OutputMeter meter;
            meter.ceilingDb = c.ceiling;
            meter.peakMarkLeftDb = c.mark;
            meter.peakMarkRightDb = -42.0f; // at the floor: no mark
            meter.levelLeftDb = -30.0f;
            const auto image = painted (meter);
            const auto expected = c.overCeiling ? theme::limiter : theme::text;
            EXPECT_EQ (pixel (image, leftBar, c.row), expected.getARGB()) << c.ceiling << " " << c.mark;

            for (int y = 40; y < 330; ++y)
                ASSERT_EQ (pixel (image, rightBar, y), theme::well.getARGB()) << y;
        }
    }
}

TEST (OutputMeter, LoudnessBar)
{
    theme::applySkin (theme::Skin::dark);
    OutputMeter meter;
    meter.shortTermLufs = -21.0f;   // y 185
    meter.momentaryLufs = -10.5f;   // y 112.5: a line over rows 111 to 113
    const auto plain = painted (meter);
    EXPECT_EQ (pixel (plain, loudnessBar, 184), theme::well.getARGB());
    EXPECT_NE (pixel (plain, loudnessBar, 186), theme::well.getARGB());
    EXPECT_EQ (pixel (plain, loudnessBar, 112), theme::text.getARGB());

    // The dashed target shows only with whole-set figures, and reaches past the bar.
    meter.targetMarkLufs = -29.0f; // y 240.2
    const auto withoutStats = painted (meter);
    meter.hasStats = true;
    const auto withStats = painted (meter);
    EXPECT_TRUE (testing_support::sameBits (plain, withoutStats));

    int changedOutside = 0;
    for (int x = 67; x < 101; ++x)
    {
        if (pixel (withStats, x, 240) != pixel (withoutStats, x, 240) && (x < 71 || x >= 97))
            ++changedOutside;
    }
    EXPECT_GT (changedOutside, 0);
}

TEST (OutputMeter, ReadoutTexts)
{
    theme::applySkin (theme::Skin::light);

    struct Peak { float peak, ceiling; const char* text; bool limiter; };
    const Peak peaks[] = {
        { -0.04f, -0.1f, "-0.0 dB", true },  // rounds to zero but keeps its minus
        { -0.16f, -0.1f, "-0.2 dB", false },
        { -1.02f, -1.0f, "-1.0 dB", false },
        { 0.3f, -0.1f, "0.3 dB", true },
        { -99.9f, -0.1f, "-99.9 dB", false },
        { -100.0f, -0.1f, nullptr, false },  // nothing measured
    };

    for (const auto& p : peaks)
    {
        OutputMeter meter;
        meter.maxPeakDb = p.peak;
        meter.ceilingDb = p.ceiling;
        const auto r = meter.readouts();
        EXPECT_EQ (r.peak, p.text == nullptr ? dash : juce::String (p.text).replace ("-", minusSign)) << p.peak;
        EXPECT_EQ (r.peakColour, p.limiter ? theme::limiter : theme::text) << p.peak;
    }

    OutputMeter meter;
    meter.momentaryLufs = -14.2f;
    meter.shortTermLufs = -13.9f;
    EXPECT_EQ (meter.readouts().momentary, minusSign + "14.2 LUFS");
    EXPECT_EQ (meter.readouts().shortTerm, minusSign + "13.9");
    meter.shortTermLufs = -120.0f;
    EXPECT_EQ (meter.readouts().shortTerm, dash);

    // The whole-set figures need a plan; the true peak is signed, with no sign on zero.
    meter.wholeSetLufs = -15.06f;
    meter.truePeakDb = 0.3f;
    EXPECT_TRUE (meter.readouts().wholeSet.isEmpty());
    meter.hasStats = true;
    EXPECT_EQ (meter.readouts().wholeSet, minusSign + "15.1 LUFS");

    struct TruePeak { float value; const char* line; };
    const TruePeak truePeaks[] = {
        { 0.3f, "TRUE PEAK +0.3 dB" },
        { -0.04f, "TRUE PEAK 0.0 dB" },
        { 0.04f, "TRUE PEAK 0.0 dB" },
        { -1.24f, "TRUE PEAK -1.2 dB" },
        { -120.0f, nullptr },
    };

    for (const auto& t : truePeaks)
    {
        meter.truePeakDb = t.value;
        const auto expected = t.line == nullptr ? "TRUE PEAK " + dash + " dB" : juce::String (t.line).replace ("-", minusSign);
        EXPECT_EQ (meter.readouts().truePeak, expected) << t.value;
    }
}

TEST (OutputMeter, ClickResetsTheHighestPeak)
{
    OutputMeter meter;
    meter.maxPeakDb = -0.04f;
    meter.levelLeftDb = -3.0f;
    meter.setSize (168, 464);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent click (source, { 80.0f, 400.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &meter, &meter, now, { 80.0f, 400.0f }, now, 1, false);
    meter.mouseDown (click);
    EXPECT_FLOAT_EQ (meter.maxPeakDb, -120.0f);
    EXPECT_EQ (meter.readouts().peak, dash);
    EXPECT_FLOAT_EQ (meter.levelLeftDb, -3.0f);
}

TEST (OutputMeter, ShortMeterStaysInsideItsBounds)
{
    theme::applySkin (theme::Skin::medium);

    // Painted with no clip at an offset, so a stray pixel would land around it.
    const auto paintLoose = [] (OutputMeter& meter, int height)
    {
        meter.setSize (168, height);
        juce::Image image (juce::Image::ARGB, 168 + 40, height + 40, true);
        juce::Graphics g (image);
        g.setOrigin (20, 20);
        meter.paint (g);
        return image;
    };

    for (auto height : { 464, 200, 150, 120, 60, 20 })
    {
        OutputMeter meter, blank;
        meter.levelLeftDb = meter.levelRightDb = 1.0f;
        meter.peakMarkLeftDb = meter.peakMarkRightDb = 1.0f;
        meter.maxPeakDb = meter.momentaryLufs = meter.shortTermLufs = -3.0f;
        meter.hasStats = true;
        meter.wholeSetLufs = meter.truePeakDb = meter.targetMarkLufs = -5.0f;
        const auto full = paintLoose (meter, height);
        // The lane's outline straddles the edge; everything else must stay inside.
        const auto lane = paintLoose (blank, height);

        for (int y = 0; y < full.getHeight(); ++y)
            for (int x = 0; x < full.getWidth(); ++x)
                if (! juce::Rectangle<int> (20, 20, 168, height).contains (x, y))
                    ASSERT_EQ (full.getPixelAt (x, y), lane.getPixelAt (x, y)) << height << ": " << x << ", " << y;
    }
}

TEST (OutputMeter, RepaintsOnlyWhatADrawnBarMarkOrTextChanges)
{
    OutputMeter meter;
    meter.setBounds (0, 0, 168, 464);
    meter.setVisible (true);
    auto* recorder = new testing_support::RepaintRecorder();
    meter.setCachedComponentImage (recorder);

    recorder->whole = 0;
    meter.repaintChanges(); // the first look is asked for whole
    EXPECT_EQ (recorder->whole, 1);

    const auto asked = [&] (const std::function<void()>& change)
    {
        recorder->areas.clear();
        recorder->whole = 0;
        change();
        meter.repaintChanges();
        return recorder->areas;
    };
    using Areas = std::vector<juce::Rectangle<int>>;
    const Areas nothing, bars { meter.barsArea() }, texts { meter.readoutsArea() }, both { meter.barsArea(), meter.readoutsArea() };

    // At rest, and with values moving below the bottom of the scale: nothing to draw.
    EXPECT_EQ (asked ([] {}), nothing);
    EXPECT_EQ (asked ([&] { meter.levelLeftDb = -60.0f; meter.peakMarkRightDb = -43.0f; meter.shortTermLufs = -110.0f; }), nothing);
    EXPECT_EQ (recorder->whole, 0);

    // A bar or a mark that shows: the bars alone.
    EXPECT_EQ (asked ([&] { meter.levelLeftDb = -20.0f; }), bars);
    EXPECT_EQ (asked ([&] { meter.peakMarkRightDb = -3.0f; }), bars);
    EXPECT_EQ (asked ([&] { meter.momentaryLufs = -30.0f; }), both);

    // A text: the readouts alone; the same text again, nothing.
    EXPECT_EQ (asked ([&] { meter.maxPeakDb = -3.0f; }), texts);
    EXPECT_EQ (asked ([&] { meter.maxPeakDb = -3.01f; }), nothing);

    // The version heard changes the colours of everything.
    asked ([&] { meter.leveled = false; });
    EXPECT_EQ (recorder->whole, 1);

    // The bars' area holds every bar and mark, the target mark's ends included.
    const auto l = OutputMeter::layout (168, 464);
    EXPECT_TRUE (meter.barsArea().contains (juce::Rectangle<int> (l.left.getStart(), l.barsTop - 1, l.loudness.getEnd() + 4 - l.left.getStart(),
                                                                  l.barsHeight + 2)));
    meter.setCachedComponentImage (nullptr);
}
