/*
 * Tests the update notice bar: its initial state and button setup, its button layout at given
 * widths, its texts after a language switch, what closing does, and which link the buttons open.
 * Each test builds its own UpdateNotice. The language test changes the global language and sets it
 * back to 0 at the end, so later tests see the default.
 */
#include "engine/Links.h"
#include "engine/Texts.h"
#include "views/LookAndFeel.h"
#include "views/Theme.h"
#include "views/UpdateNotice.h"

#include <gtest/gtest.h>

namespace theme = bx::theme;

namespace
{
// U+00D7, the multiplication sign, is the expected label of the close button.
const juce::String times = juce::String::charToString ((juce::juce_wchar) 0x00d7);
}

// A new notice is hidden, has no skip handler and holds an empty release. Its three buttons are
// visible children that never take keyboard focus.
TEST (UpdateNotice, Construction)
{
    theme::applySkin (theme::Skin::medium);
    UpdateNotice notice;
    EXPECT_FALSE (notice.isVisible());
    EXPECT_FALSE (notice.onSkip);
    EXPECT_TRUE (notice.release.version.isEmpty() && notice.release.page.isEmpty());

    for (auto* button : { &notice.downloadButton, &notice.whatsNewButton, &notice.closeButton })
    {
        EXPECT_TRUE (button->isVisible());
        EXPECT_FALSE (button->getWantsKeyboardFocus());
        EXPECT_EQ (button->getParentComponent(), &notice);
    }

    // The download button's fill follows the skin's accent. Its text colour is checked as a fixed
    // value under the medium skin.
    EXPECT_EQ (notice.downloadButton.findColour (juce::TextButton::buttonColourId), theme::accent);
    EXPECT_EQ (notice.downloadButton.findColour (juce::TextButton::textColourOffId).getARGB(), 0xff24180cu);
}

// Buttons are placed right to left: close is 24 px wide at width − 28, with a 4 px gap before
// download (96 px) and another 4 px gap before what's-new (104 px). The text ends 8 px left of the
// leftmost visible button. At 518 the text runs from 12 to 274, which is 282 − 8. At 240 it
// collapses to zero width at x −4.
TEST (UpdateNotice, Layout)
{
    struct Case { int width; bool whatsNew; juce::Rectangle<int> close, download, whatsNewBounds, text; };
    const Case cases[] = {
        { 518, true, { 490, 3, 24, 24 }, { 390, 3, 96, 24 }, { 282, 3, 104, 24 }, { 12, 2, 262, 26 } },
        { 518, false, { 490, 3, 24, 24 }, { 390, 3, 96, 24 }, {}, { 12, 2, 370, 26 } }, // 108 px more text
        { 240, true, { 212, 3, 24, 24 }, { 112, 3, 96, 24 }, { 4, 3, 104, 24 }, { -4, 2, 0, 26 } },
    };

    for (const auto& c : cases)
    {
        UpdateNotice notice;
        notice.whatsNewButton.setVisible (c.whatsNew);
        // Setting the size runs the layout, so the bounds read below are already placed.
        notice.setSize (c.width, 30);
        EXPECT_EQ (notice.closeButton.getBounds(), c.close) << c.width << " " << c.whatsNew;
        EXPECT_EQ (notice.downloadButton.getBounds(), c.download) << c.width << " " << c.whatsNew;
        if (c.whatsNew)
            EXPECT_EQ (notice.whatsNewButton.getBounds(), c.whatsNewBounds) << c.width;
        EXPECT_EQ (notice.textArea(), c.text) << c.width << " " << c.whatsNew;
    }
}

TEST (UpdateNotice, LanguageSwitchChangesTextsAndTooltips)
{
    UpdateNotice notice;

    struct Case { int language; const char* download; const char* whatsNew; const char* skip; };
    const Case cases[] = {
        { 1, "DESCARGAR", "NOVEDADES", "Omitir esta versi\xc3\xb3n" },
        { 0, "DOWNLOAD", "WHAT'S NEW", "Skip this version" },
    };

    for (const auto& c : cases)
    {
        // setLanguage only changes global state. The notice shows the new texts only after
        // applyLanguage.
        bx::setLanguage (c.language);
        notice.applyLanguage();
        EXPECT_EQ (notice.downloadButton.getButtonText(), c.download);
        EXPECT_EQ (notice.whatsNewButton.getButtonText(), c.whatsNew);
        // Only the close button has a tooltip, and its label stays the same sign in every
        // language.
        EXPECT_EQ (notice.closeButton.getTooltip(), juce::String::fromUTF8 (c.skip));
        EXPECT_EQ (notice.closeButton.getButtonText(), times);
        EXPECT_TRUE (notice.downloadButton.getTooltip().isEmpty());
        EXPECT_TRUE (notice.whatsNewButton.getTooltip().isEmpty());
    }

    bx::setLanguage (0);
}

// Closing must hide the notice first and then pass the owner a copy of every field of the release
// that was shown.
TEST (UpdateNotice, CloseHidesAndPassesTheReleaseShown)
{
    UpdateNotice notice;
    notice.release = { "1.2.0", "https://corrand.com/bexmoor/1-2-0", "https://corrand.com/mac", "https://corrand.com/win" };
    notice.setVisible (true);

    juce::Array<bexmoor::updates::Release> skipped;
    notice.onSkip = [&] (const bexmoor::updates::Release& r)
    {
        EXPECT_FALSE (notice.isVisible()); // hidden before the owner hears of it
        skipped.add (r);
    };

    // Calling onClick directly runs the handler without needing a mouse event.
    notice.closeButton.onClick();
    ASSERT_EQ (skipped.size(), 1);
    EXPECT_EQ (skipped[0].version, "1.2.0");
    EXPECT_EQ (skipped[0].page, notice.release.page);
    EXPECT_EQ (skipped[0].mac, notice.release.mac);
    EXPECT_EQ (skipped[0].windows, notice.release.windows);

    // Without an owner's handler closing still hides it.
    UpdateNotice alone;
    alone.setVisible (true);
    alone.closeButton.onClick();
    EXPECT_FALSE (alone.isVisible());
}

// Both links use the release page whenever it is set, whatever the mac field holds. Without a page
// they fall back to the maker's home page, which must itself pass isAllowed.
TEST (UpdateNotice, LinksFallBackToTheMakersHomePage)
{
    const juce::String home (bexmoor::links::makerHomePage);
    const juce::String page ("https://corrand.com/bexmoor/1-2-0");

    struct Case { juce::String page, mac; juce::String link; };
    const Case cases[] = {
        { page, "https://corrand.com/mac.dmg", page },  // no Linux download: the page
        { page, {}, page },
        { {}, "https://corrand.com/mac.dmg", home },
        { {}, {}, home },
    };

    for (const auto& c : cases)
    {
        UpdateNotice notice;
        notice.release = { "1.2.0", c.page, c.mac, "https://corrand.com/win.exe" };
        EXPECT_EQ (notice.downloadLink(), c.link) << c.page << " " << c.mac;
        EXPECT_EQ (notice.whatsNewLink(), c.link) << c.page << " " << c.mac;
    }

    EXPECT_TRUE (bexmoor::links::isAllowed (home));
}
