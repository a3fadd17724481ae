// The main component's update checks, against a local server.
#include "app/AppHarness.h"
#include "app/Preferences.h"
#include "app/UpdateCheck.h"
#include "engine/Texts.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

using Access = MainComponentTestAccess;
using testing_support::LocalHttpServer;
using Reply = LocalHttpServer::Reply;
namespace updates = bexmoor::updates;

namespace
{
juce::String releaseBody (const juce::String& version, bool withPage = true)
{
    return R"({"bexmoor": {"version": ")" + version + "\""
           + (withPage ? R"(, "page": "https://corrand.com/bexmoor/)" + version + "\"" : juce::String())
           + "}}";
}

// A main component with a settings file of its own, as the program has.
struct UpdateHarness
{
    UpdateHarness()
    {
        c.setSize (1180, 780);
        Access::settingsFile (c) = bexmoor::openPreferences (true);
    }

    juce::PropertiesFile& settings() { return *Access::settingsFile (c); }
    UpdateNotice& notice() { return Access::updateNotice (c); }

    // Waits for a check to be answered: an ok answer writes the time of the check.
    bool answered() { return apptest::pumpUntil ([this] { return settings().containsKey ("lastUpdateCheck"); }); }

    apptest::Harness h;
    MainComponent& c = h.make();
};
}

TEST (UpdateChecks, AnAutomaticCheckAnnouncesANewerVersionAndRecordsTheTime)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return Reply::with (200, releaseBody ("1.1")); });
    const updates::ScopedServiceOrigin origin (server.origin());
    UpdateHarness u;

    // "autoUpdateCheck" missing: automatic checks are on; no time recorded: due.
    const auto before = juce::Time::currentTimeMillis();
    u.c.startAutomaticUpdateCheck();
    ASSERT_TRUE (apptest::pumpUntil ([&] { return u.notice().isVisible(); }));

    EXPECT_EQ (u.notice().release.version, "1.1");
    EXPECT_EQ (u.notice().release.page, "https://corrand.com/bexmoor/1.1");
    EXPECT_TRUE (u.notice().whatsNewButton.isVisible());
    EXPECT_EQ (u.notice().getBounds(), juce::Rectangle<int> (466, 72, 518, 30));
    EXPECT_EQ (u.notice().whatsNewButton.getBounds(), juce::Rectangle<int> (282, 3, 104, 24));

    const auto recorded = u.settings().getValue ("lastUpdateCheck").getLargeIntValue();
    EXPECT_GE (recorded, before);
    EXPECT_LE (recorded, juce::Time::currentTimeMillis());
    // Saved at once, not only when the file is closed.
    EXPECT_EQ (juce::PropertiesFile (bexmoor::preferencesFile(), bexmoor::preferenceOptions()).getValue ("lastUpdateCheck"),
               juce::String (recorded));
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST (UpdateChecks, SkippedVersionsQuietOnlyTheAutomaticCheck)
{
    struct Case { const char* skipped; const char* served; bool manual; bool shown; };

    const Case cases[] = {
        { "1.2.0", "1.2.0", false, false },
        { "1.2.0", "1.2.0", true, true },
        { "1.2.0", "1.2.1", false, true },
        { "1.2.0", "1.2.1", true, true },
        { "", "1.0.4", false, false },
        { "", "1.0.4.0", false, false },
    };

    for (const auto& k : cases)
    {
        LocalHttpServer server ([&k] (const LocalHttpServer::Request&) { return Reply::with (200, releaseBody (k.served, false)); });
        const updates::ScopedServiceOrigin origin (server.origin());
        UpdateHarness u;
        u.settings().setValue ("skippedVersion", k.skipped);
        u.c.checkForUpdates (k.manual);
        ASSERT_TRUE (u.answered()) << k.served;
        EXPECT_EQ (u.notice().isVisible(), k.shown) << "skipped " << k.skipped << ", served " << k.served << ", manual " << k.manual;

        if (k.shown)
        {
            // Without a page there is no WHAT'S NEW.
            EXPECT_EQ (u.notice().release.version, k.served);
            EXPECT_FALSE (u.notice().whatsNewButton.isVisible());
        }
    }
}

TEST (UpdateChecks, ClosingTheNoticeSkipsExactlyTheVersionShown)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return Reply::with (200, releaseBody ("1.2.0")); });
    const updates::ScopedServiceOrigin origin (server.origin());
    UpdateHarness u;

    u.c.checkForUpdates (false);
    ASSERT_TRUE (apptest::pumpUntil ([&] { return u.notice().isVisible(); }));

    u.notice().closeButton.triggerClick();
    ASSERT_TRUE (apptest::pumpUntil ([&] { return ! u.notice().isVisible(); }));
    EXPECT_EQ (u.settings().getValue ("skippedVersion"), "1.2.0");
    EXPECT_EQ (juce::PropertiesFile (bexmoor::preferencesFile(), bexmoor::preferenceOptions()).getValue ("skippedVersion"), "1.2.0");

    // Without a settings file nothing is skipped: the same version is announced again,
    // and closing the notice has nowhere to record it.
    Access::settingsFile (u.c).reset();
    u.c.checkForUpdates (false);
    ASSERT_TRUE (apptest::pumpUntil ([&] { return u.notice().isVisible(); }));
    u.notice().closeButton.triggerClick();
    ASSERT_TRUE (apptest::pumpUntil ([&] { return ! u.notice().isVisible(); }));
}

TEST (UpdateChecks, AnAnswerForAClosedWindowIsDropped)
{
    LocalHttpServer stalled ([] (const LocalHttpServer::Request&) { return Reply::silence(); });
    const updates::ScopedServiceOrigin origin (stalled.origin());

    {
        UpdateHarness u;
        u.c.checkForUpdates (true);
        ASSERT_TRUE (apptest::pumpUntil ([&] { return stalled.requests().size() == 1; }));
    }

    // Closing the window cancelled the request and waited for it: it hung up, and posted nothing.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return stalled.connectionsClosedByClient() == 1; }));
    apptest::pumpPending();
}

// Quitting while a request waits on a server that never answers: the program ends at
// once and cleanly; nobody waits for the request. Runs in a child process that shuts down
// as the program does.
TEST (UpdateChecksExit, QuittingWhileARequestHangsNeitherCrashesNorHangs)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT ({
        LocalHttpServer stalled ([] (const LocalHttpServer::Request&) { return Reply::silence(); });
        const updates::ScopedServiceOrigin origin (stalled.origin());
        auto u = std::make_unique<UpdateHarness>();
        u->c.checkForUpdates (true);
        u->c.checkForUpdates (false);

        if (! apptest::pumpUntil ([&] { return stalled.requests().size() == 2; }))
            std::_Exit (4);

        u.reset();
        stalled.stop(); // std::exit runs no destructors: the server's threads end here
        juce::shutdownJuce_GUI();
        std::exit (0);
    }, ::testing::ExitedWithCode (0), "");
}

// With a display: the message boxes of manual checks.
namespace
{
std::vector<juce::AlertWindow*> messageBoxes()
{
    std::vector<juce::AlertWindow*> boxes;
    auto& modal = *juce::ModalComponentManager::getInstance();

    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            boxes.push_back (box);

    return boxes;
}

void closeMessageBoxes()
{
    for (auto* box : messageBoxes())
        box->exitModalState (0);

    apptest::pumpPending();
}
}

TEST (UpdateChecksOnScreen, ManualChecksSayWhatTheyFound)
{
    ASSERT_TRUE (apptest::haveDisplay()) << "needs a display (CTest gives it one)";

    const auto unreachable = bx::tr ("Couldn't reach " BEXMOOR_MAKER_HOST " to check for updates. Please try again later.");
    const auto latest = bx::tr ("You have the latest version of Bexmoor (%1).", "1.0.4");

    struct Case { const char* name; Reply reply; bool ok; juce::String text; };

    const Case cases[] = {
        { "same version", Reply::with (200, releaseBody ("1.0.4")), true, latest },
        { "no usable version", Reply::with (200, releaseBody ("1.2-beta")), true, latest },
        { "server error", Reply::with (500, releaseBody ("1.1")), false, unreachable },
        // A captive portal's page is not the service: no time recorded, and the user is
        // told the service couldn't be reached rather than that all is up to date.
        { "portal page", Reply::with (200, "<html><form>Sign in to the hotel Wi-Fi</form></html>"), false, unreachable },
    };

    for (const auto& k : cases)
    {
        LocalHttpServer server ([&k] (const LocalHttpServer::Request&) { return k.reply; });
        const updates::ScopedServiceOrigin origin (server.origin());
        UpdateHarness u;
        u.c.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        u.c.setVisible (true);

        u.c.checkForUpdates (true);
        ASSERT_TRUE (apptest::pumpUntil ([] { return messageBoxes().size() == 1; })) << k.name;
        EXPECT_EQ (messageBoxes()[0]->getName(), bx::tr ("Updates")) << k.name;
        EXPECT_EQ (messageBoxes()[0]->getDescription(), bx::tr ("Updates") + ". " + k.text) << k.name;
        EXPECT_EQ (u.settings().containsKey ("lastUpdateCheck"), k.ok) << k.name;
        EXPECT_FALSE (u.notice().isVisible()) << k.name;
        closeMessageBoxes();
    }
}

TEST (UpdateChecksOnScreen, TwoQuickManualChecksAreAnsweredEach)
{
    ASSERT_TRUE (apptest::haveDisplay()) << "needs a display (CTest gives it one)";

    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return Reply::with (200, releaseBody ("1.0.4")); });
    const updates::ScopedServiceOrigin origin (server.origin());
    UpdateHarness u;
    u.c.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    u.c.setVisible (true);

    u.c.checkForUpdates (true);
    u.c.checkForUpdates (true);
    ASSERT_TRUE (apptest::pumpUntil ([] { return messageBoxes().size() == 2; }));
    EXPECT_EQ (server.requests().size(), 2u);
    closeMessageBoxes();
}
