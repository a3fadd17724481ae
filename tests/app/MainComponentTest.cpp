/*
 * Checks the main component from the outside through MainComponentTestAccess: its starting state
 * and layout, how the settings file and the system language pick its skin and language before its
 * look-and-feel is built, and what happens when it is destroyed while an analysis or export runs.
 * Each test builds the component through apptest::Harness, which owns it, so resetting h.component
 * destroys it mid-job. Jobs run on background threads and their results come back through the
 * message loop, so tests pump it with apptest::pumpUntil or pumpPending before checking state. A
 * testthreads::Holding guard keeps worker threads waiting so a test can act while a job is surely
 * still running.
 */
#include <gtest/gtest.h>

#include "app/AppHarness.h"
#include "engine/Texts.h"
#include "support/ThreadCounter.h"
#include "views/Theme.h"

using Access = MainComponentTestAccess;

TEST (MainComponent, StartsEmptyWithOnlyTheControlsForOpening)
{
    apptest::Harness h;
    auto& c = h.make();

    EXPECT_EQ (Access::state (c), MainComponent::empty);
    EXPECT_EQ (Access::analysis (c), nullptr);
    EXPECT_EQ (Access::plan (c), nullptr);
    EXPECT_EQ (Access::settingsFile (c), nullptr); // not standalone: the tests' settings stay untouched
    EXPECT_EQ (c.getWidth(), 1180);
    EXPECT_EQ (c.getHeight(), 780);
    EXPECT_TRUE (c.isTimerRunning());
    // Integer division makes the interval 33 ms, about thirty ticks a second.
    EXPECT_EQ (c.getTimerInterval(), 1000 / 30);
    EXPECT_TRUE (c.getWantsKeyboardFocus());
    // RIDE view and LEVELED playback start selected; ORIGINAL does not.
    EXPECT_TRUE (Access::rideButton (c).getToggleState());
    EXPECT_TRUE (Access::leveledButton (c).getToggleState());
    EXPECT_FALSE (Access::originalButton (c).getToggleState());
    // The component paints with its own look-and-feel object rather than the desktop default.
    EXPECT_EQ (&c.getLookAndFeel(), &Access::lookAndFeel (c));

    // Each listed child is already added to the component but starts hidden; the name labels any
    // failure through SCOPED_TRACE.
    const std::pair<const char*, juce::Component*> hidden[] = {
        { "ride view", &Access::rideView (c) },       { "cut view", &Access::cutView (c) },
        { "meter", &Access::outputMeter (c) },        { "RIDE", &Access::rideButton (c) },
        { "BEFORE / AFTER", &Access::compareButton (c) }, { "CUT", &Access::cutViewButton (c) },
        { "notice", &Access::updateNotice (c) },      { "overlay", &Access::busyOverlay (c) },
        { "reveal", &Access::revealButton (c) },
    };

    for (const auto& [name, component] : hidden)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (component->getParentComponent(), &c);
        EXPECT_FALSE (component->isVisible());
    }

    // Opening works from the start; nothing to play or export yet.
    EXPECT_TRUE (Access::openButton (c).isEnabled());
    EXPECT_FALSE (Access::playButton (c).isEnabled());
    EXPECT_FALSE (Access::exportButton (c).isEnabled());

    // No button takes the keyboard focus from the main component.
    for (auto* child : c.getChildren())
    {
        // Only Button children are checked here.
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            EXPECT_FALSE (button->getWantsKeyboardFocus()) << button->getName();
        }
    }
}

TEST (MainComponent, ReadsTheSkinAndLanguageBeforeBuildingItsLook)
{
    // One system setup and the skin and language index the component must end up with.
    struct Case
    {
        const char* settings; // the file's XML, nullptr: no file at all
        const char* lang;     // LANG of the system
        bx::theme::Skin skin;
        int language;
    };

    // The cases show the language part of LANG deciding, not the country: eu_ES gives 0 and a bare
    // ES gives 1. A stored value must match exactly: "Dark" and "ES" give the medium skin and
    // language 0 even under es_ES. A file that is not XML is ignored, so LANG decides again.
    const Case cases[] = {
        { nullptr, "en_GB.UTF-8", bx::theme::Skin::medium, 0 },
        { nullptr, "es_ES.UTF-8", bx::theme::Skin::medium, 1 },
        { nullptr, "ES", bx::theme::Skin::medium, 1 },
        { nullptr, "eu_ES.UTF-8", bx::theme::Skin::medium, 0 },
        { "<PROPERTIES><VALUE name=\"skin\" val=\"dark\"/><VALUE name=\"language\" val=\"es\"/></PROPERTIES>",
          "en_US.UTF-8", bx::theme::Skin::dark, 1 },
        { "<PROPERTIES><VALUE name=\"skin\" val=\"light\"/><VALUE name=\"language\" val=\"en\"/></PROPERTIES>",
          "es_ES.UTF-8", bx::theme::Skin::light, 0 },
        { "<PROPERTIES><VALUE name=\"skin\" val=\"Dark\"/><VALUE name=\"language\" val=\"ES\"/></PROPERTIES>",
          "es_ES.UTF-8", bx::theme::Skin::medium, 0 },
        { "<PROPERTIES><VALUE name=\"skin\" val=\"chrome\"/></PROPERTIES>", "C", bx::theme::Skin::medium, 0 },
        { "this is not XML", "es_MX", bx::theme::Skin::medium, 1 },
    };

    // LANG is kept so it can be put back after the loop.
    const juce::String saved = juce::SystemStats::getEnvironmentVariable ("LANG", {});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.settings == nullptr ? "(no file)" : c.settings) + " LANG=" + c.lang);
        apptest::Harness h;

        // These take precedence over LANG in the usual locale lookup; clearing them lets LANG
        // alone decide.
        for (auto* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES" })
            ::unsetenv (name);

        ::setenv ("LANG", c.lang, 1);
        // A skin other than the expected one is put in force first, so a pass cannot come from an
        // earlier case's skin: dark when light is expected, light otherwise.
        bx::theme::applySkin (bx::theme::Skin::light == c.skin ? bx::theme::Skin::dark : bx::theme::Skin::light);

        if (c.settings != nullptr)
        {
            // The settings file's folder is created first, since the fresh home folder may not
            // have it.
            ASSERT_TRUE (h.home.settingsFile().getParentDirectory().createDirectory());
            ASSERT_TRUE (h.home.settingsFile().replaceWithText (c.settings));
        }

        auto& component = h.make();
        EXPECT_EQ (bx::theme::activeSkin, c.skin);
        EXPECT_EQ (bx::language(), c.language);
        // The look-and-feel took the skin's colours when it was built.
        EXPECT_EQ (Access::lookAndFeel (component).findColour (juce::ResizableWindow::backgroundColourId),
                   bx::theme::background);
    }

    ::setenv ("LANG", saved.toRawUTF8(), 1);
    // Language and skin are process-wide, so they are reset for the tests that follow.
    bx::setLanguage (0);
    bx::theme::applySkin (bx::theme::Skin::medium);
}

namespace
{
// A set loaded and planned, ready for export.
void loadSet (MainComponent& c, const juce::File& file)
{
    // openFile only starts the analysis; the plan exists once the message loop has delivered the
    // results. The ASSERTs in this void helper return from the helper only, not from the calling
    // test.
    c.openFile (file);
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::plan (c) != nullptr; }));
    ASSERT_EQ (Access::state (c), MainComponent::ready);
}

juce::Array<juce::File> filesIn (const juce::File& folder)
{
    // Every file and folder directly inside folder, not recursively, so a leftover temporary file
    // would show in the count.
    return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
}
}

TEST (MainComponent, QuittingDuringAnAnalysisStopsIt)
{
    apptest::Harness h;
    const auto set = apptest::writeSet (h.home.folder().getChildFile ("long.wav"), 120.0, 8000.0);
    auto& c = h.make();

    {
        // The chunk threads wait until the analysis gives up on them: it is surely under way.
        testthreads::Holding hold (testthreads::Holding::Whose::others);
        c.openFile (set);
        // openFile switches to analysing at once, before any pumping.
        ASSERT_EQ (Access::state (c), MainComponent::analysing);
        h.component.reset(); // cancels and joins the worker
        // A positive count proves chunk threads had reached the hold, so the reset came
        // mid-analysis.
        EXPECT_GT (hold.held(), 0);
    }

    // Whatever the worker posted before it was joined is delivered now, with no component left to
    // take it; the test passes if this does not crash.
    apptest::pumpPending(); // its result finds the component gone
}

TEST (MainComponent, QuittingDuringAnExportLeavesTheTargetAndNoTemporaryFile)
{
    apptest::Harness h;
    const auto folder = h.home.folder().getChildFile ("sets");
    ASSERT_TRUE (folder.createDirectory());
    const auto set = apptest::writeSet (folder.getChildFile ("set.wav"), 30.0);
    const auto target = folder.getChildFile ("set (Leveled).wav");
    // An existing file at the target path shows whether a cancelled export overwrites or removes
    // it.
    ASSERT_TRUE (target.replaceWithText ("an older export the user kept"));
    auto& c = h.make();
    loadSet (c, set);

    {
        // The export's thread waits at its start until the quit joins it: the export is
        // cancelled before it could finish.
        testthreads::Holding hold (testthreads::Holding::Whose::anyone);
        Access::beginExport (c, target);
        ASSERT_EQ (Access::state (c), MainComponent::exporting);
        h.component.reset();
        // Exactly one thread, the export's own, was held.
        EXPECT_EQ (hold.held(), 1);
    }

    EXPECT_EQ (target.loadFileAsString(), "an older export the user kept");
    EXPECT_EQ (filesIn (folder).size(), 2) << filesIn (folder).size(); // the set and the old target
    apptest::pumpPending();
}

TEST (MainComponent, AnExportThatRunsToItsEndIsTakenAndTheWorkerCanBeReused)
{
    apptest::Harness h;
    const auto folder = h.home.folder().getChildFile ("sets");
    ASSERT_TRUE (folder.createDirectory());
    const auto set = apptest::writeSet (folder.getChildFile ("set.wav"), 20.0);
    const auto other = apptest::writeSet (folder.getChildFile ("other.wav"), 15.0);
    const auto target = folder.getChildFile ("set (Leveled).wav");
    auto& c = h.make();
    loadSet (c, set);

    Access::beginExport (c, target);
    // Without a hold the export runs to its end; the state goes back to ready once its result is
    // handled.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::state (c) == MainComponent::ready; }));
    EXPECT_EQ (Access::lastExportPath (c), target.getFullPathName());
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_TRUE (Access::revealButton (c).isVisible());

    // The export's thread has ended but was never joined: the next job must join it
    // rather than end the program.
    ASSERT_TRUE (Access::worker (c).joinable());
    loadSet (c, other);
    // The new analysis replaced the old one, and the reveal button hides again once the new set is
    // loaded.
    EXPECT_EQ (Access::analysis (c)->info.file, other);
    EXPECT_FALSE (Access::revealButton (c).isVisible());
}
