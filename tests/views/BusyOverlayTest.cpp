/*
 * Tests BusyOverlay's static layout and text helpers against tables of cases, then its painting
 * and repainting. painted() sizes an overlay to the default 1180 by 780 window and draws it into a
 * transparent image, and timeLeftArea() crops the part where the time left is drawn. Repaint
 * requests are captured by installing a RepaintRecorder as the component's cached image; `areas`
 * collects the rectangles and `whole` the whole-component repaints.
 */
#include "engine/Texts.h"
#include "support/Images.h"
#include "views/BusyOverlay.h"
#include "views/Theme.h"
#include "support/RepaintRecorder.h"

#include <gtest/gtest.h>

namespace theme = bx::theme;

TEST (BusyOverlay, Geometry)
{
    struct Case { int width, height; juce::Rectangle<int> panel; int contentX, contentWidth; juce::Rectangle<int> cancel; };
    // The panel is 520 by 188, centred, with integer halving: (1180 - 520) / 2 = 330 and (780 -
    // 188) / 2 = 296. A window 300 wide narrows the panel to 260 at x 20. The content starts 28 px
    // inside the panel and is 56 px narrower: 358 and 464. The 130 by 30 cancel button is centred
    // in the panel 136 px below its top: 330 + 195 = 525 and 296 + 136 = 432.
    const Case cases[] = {
        { 1180, 780, { 330, 296, 520, 188 }, 358, 464, { 525, 432, 130, 30 } }, // the default window
        { 300, 780, { 20, 296, 260, 188 }, 48, 204, { 85, 432, 130, 30 } },
        { 560, 189, { 20, 0, 520, 188 }, 48, 464, { 215, 136, 130, 30 } },
        { 1001, 701, { 240, 256, 520, 188 }, 268, 464, { 435, 392, 130, 30 } }, // odd sizes halve toward zero
    };

    for (const auto& c : cases)
    {
        // The static geometry and a laid-out instance must agree for every size.
        BusyOverlay overlay;
        overlay.setSize (c.width, c.height);
        const auto g = BusyOverlay::geometry (c.width, c.height);
        const auto size = juce::String (c.width) + " x " + juce::String (c.height);
        EXPECT_EQ (g.panel, c.panel) << size;
        EXPECT_EQ (overlay.panelBounds(), c.panel) << size;
        EXPECT_EQ (g.contentX, c.contentX) << size;
        EXPECT_EQ (g.contentWidth, c.contentWidth) << size;
        EXPECT_EQ (overlay.cancelButton.getBounds(), c.cancel) << size;
    }
}

TEST (BusyOverlay, Construction)
{
    BusyOverlay overlay;
    EXPECT_EQ (overlay.cancelButton.getName(), "CANCEL");
    EXPECT_EQ (overlay.cancelButton.getButtonText(), "CANCEL");
    EXPECT_FALSE (overlay.cancelButton.getWantsKeyboardFocus());
    EXPECT_TRUE (overlay.cancelButton.isVisible());
    EXPECT_EQ (overlay.cancelButton.getParentComponent(), &overlay);
    EXPECT_DOUBLE_EQ (overlay.progress, 0.0);
    EXPECT_TRUE (overlay.showTimeLeft);
}

// Halves round to even: 0.005 gives 0.5, shown as 0; 0.015 gives 1.5, shown as 2; 0.025 gives 2.5,
// shown as 2.
TEST (BusyOverlay, PercentRoundsHalvesToEven)
{
    struct Case { double progress; const char* text; };
    const Case cases[] = {
        { 0.0, "0 %" }, { 0.004, "0 %" }, { 0.005, "0 %" }, { 0.015, "2 %" }, { 0.025, "2 %" },
        { 0.42, "42 %" }, { 0.994, "99 %" }, { 0.999, "100 %" }, { 1.0, "100 %" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BusyOverlay::percentText (c.progress), c.text) << c.progress;
}

// The cases fit remaining = elapsed * (1 - progress) / progress. For example, 30 s at 0.2 leaves
// 120 s, shown as "2 min". Seconds round up, so 0.2 s shows as 1 s, and more than 60 s shows in
// minutes rounded up (61 s is 2 min). "Finishing..." at 0.999 with no elapsed time shows that case
// is decided before the one-second minimum.
TEST (BusyOverlay, TimeLeft)
{
    struct Case { double progress, elapsed; const char* english; const char* spanish; };
    const Case cases[] = {
        { 0.999, 0.0, "Finishing...", "Terminando..." },
        { 1.0, 500.0, "Finishing...", "Terminando..." },
        { 0.03, 100.0, "", "" },              // not past the first 3 %
        { 0.5, 1.0, "", "" },                 // not past the first second
        { 0.5, -20.0, "", "" },
        { 0.0, 30.0, "", "" },
        { 0.5, 10.0, "10 s left", "quedan 10 s" },
        { 0.2, 30.0, "2 min left", "quedan 2 min" },    // 120 s
        { 0.5, 59.5, "60 s left", "quedan 60 s" },      // 59.5 s rounds up
        { 0.5, 60.0, "1 min left", "quedan 1 min" },    // exactly 60 s
        { 0.5, 61.0, "2 min left", "quedan 2 min" },    // 61 s
        { 0.9, 1.8, "1 s left", "quedan 1 s" },         // 0.2 s still shows a second
        { 0.04, 3600.0, "1440 min left", "quedan 1440 min" },
    };

    for (int language : { 0, 1 })
    {
        bx::setLanguage (language);

        for (const auto& c : cases)
            EXPECT_EQ (BusyOverlay::timeLeftText (c.progress, c.elapsed),
                       juce::String::fromUTF8 (language == 0 ? c.english : c.spanish))
                << c.progress << " after " << c.elapsed << " s";
    }

    // Restores English for the tests that follow.
    bx::setLanguage (0);
}

namespace
{
juce::Image painted (BusyOverlay& overlay)
{
    overlay.setSize (1180, 780);
    juce::Image image (juce::Image::ARGB, 1180, 780, true);
    juce::Graphics g (image);
    overlay.paint (g);
    return image;
}

// The right half of the percentage line, where the time left goes.
juce::Image timeLeftArea (const juce::Image& image) { return image.getClippedImage ({ 590, 398, 232, 24 }).createCopy(); }
}

// With "hidden" at half progress and 100 s elapsed, an estimate is possible, so only showTimeLeft
// can keep its area identical to the blank one.
TEST (BusyOverlay, TimeLeftDrawnOnlyWhenAsked)
{
    theme::applySkin (theme::Skin::light);
    const auto now = juce::Time::getMillisecondCounterHiRes();

    // A start in the future leaves nothing to estimate, whatever the clock does.
    BusyOverlay nothing;
    nothing.progress = 0.5;
    // A start this far ahead makes the elapsed time negative, which the cases above show gives no
    // text.
    nothing.startMs = now + 1.0e9;

    BusyOverlay hidden;
    hidden.progress = 0.5;
    hidden.startMs = now - 100000.0;
    hidden.showTimeLeft = false;

    BusyOverlay shown;
    shown.progress = 0.5;
    shown.startMs = now - 100000.0;

    const auto none = timeLeftArea (painted (nothing));
    EXPECT_TRUE (testing_support::sameBits (timeLeftArea (painted (hidden)), none));
    EXPECT_FALSE (testing_support::sameBits (timeLeftArea (painted (shown)), none));
}

// The fill starts at x 358 and is at least 14 px wide, the pill's height, so 0 and 0.01 both reach
// 372. Otherwise it is progress times 464: 358 + 232 = 590 at half. Each case checks that 3 px
// inside the fill's end is not the well colour and that 8 px past it is.
TEST (BusyOverlay, ProgressPill)
{
    theme::applySkin (theme::Skin::dark);
    const auto well = theme::well.getARGB();

    // Row 391 runs through the middle of the pill (y 384 to 398), which starts at x 358
    // and is 464 wide.
    struct Case { double progress; int filledTo; };
    const Case cases[] = { { 0.0, 372 }, { 0.01, 372 }, { 0.5, 590 }, { 1.0, 822 } };

    for (const auto& c : cases)
    {
        BusyOverlay overlay;
        overlay.progress = c.progress;
        const auto image = painted (overlay);
        EXPECT_NE (image.getPixelAt (365, 391).getARGB(), well) << c.progress;
        EXPECT_NE (image.getPixelAt (c.filledTo - 3, 391).getARGB(), well) << c.progress;

        // Past 815 the probe at filledTo + 8 would fall beyond the pill's right end at 822.
        if (c.filledTo < 815)
            EXPECT_EQ (image.getPixelAt (c.filledTo + 8, 391).getARGB(), well) << c.progress;
    }
}

// Only the panel is repainted, and only when the shown percentage or time-left text changes:
// 0.421, 0.4212 and 0.424 all read "42 %". 0.9995 rounds to "100 %" and turns the estimate into
// "Finishing...", so 0.9996 changes nothing.
TEST (BusyOverlay, ProgressRepaintsThePanelOnlyWhenItsTextsChange)
{
    BusyOverlay overlay;
    overlay.setBounds (0, 0, 1148, 476);
    overlay.setVisible (true);
    auto* recorder = new testing_support::RepaintRecorder();
    overlay.setCachedComponentImage (recorder);
    // Cleared so that the check at the end sees only whole repaints caused by setProgress.
    recorder->whole = 0;
    const std::vector<juce::Rectangle<int>> panel { overlay.panelBounds() }, nothing;

    const auto asked = [&] (double fraction)
    {
        recorder->areas.clear();
        overlay.setProgress (fraction);
        EXPECT_EQ (overlay.progress, fraction);
        return recorder->areas;
    };

    overlay.showTimeLeft = false;
    EXPECT_EQ (asked (0.421), panel);
    EXPECT_EQ (asked (0.4212), nothing);  // still "42 %"
    EXPECT_EQ (asked (0.424), nothing);
    EXPECT_EQ (asked (0.43), panel);      // "43 %"

    // The time left counts as much as the percentage; "Finishing..." stays put.
    overlay.showTimeLeft = true;
    overlay.startMs = juce::Time::getMillisecondCounterHiRes() - 10500.0;
    EXPECT_EQ (asked (0.5), panel);
    overlay.startMs -= 20000.0;           // the same percentage, a minute's estimate later
    EXPECT_EQ (asked (0.5), panel);
    EXPECT_EQ (asked (0.9995), panel);
    EXPECT_EQ (asked (0.9996), nothing);
    EXPECT_EQ (recorder->whole, 0);
    // The recorder is removed before the overlay is destroyed.
    overlay.setCachedComponentImage (nullptr);
}
