/*
 * Tests the export path from the save dialog to the written file. startExport asks for a save
 * dialog that DialogLog records, and the test calls the stored answer to pick a target, then pumps
 * until the state leaves exporting. The tests cover the proposed name and the extension for each
 * output format, and the question asked before replacing an existing renamed target. They also
 * cover refusing the recording itself, cancelling, failed reads and writes, and answers that come
 * after the set or the leveling changed. The last tests start the export from cut view, where the
 * cut is analysed before the dialog opens.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

#include "app/DialogsAndMenus.h"
#include "engine/Texts.h"
#include "support/ExportFixtures.h"

using Access = MainComponentTestAccess;
using bexmoor::OutputFormat;

namespace
{
// The first four bytes of a file: what kind of file was really written.
juce::String magicOf (const juce::File& file)
{
    // Reads at most four bytes, enough for the RIFF, fLaC or FORM tag that shows the written
    // format whatever the file is named.
    juce::MemoryBlock head;
    file.createInputStream()->readIntoMemoryBlock (head, 4);
    return head.toString();
}

// The warning given when an answer comes for a set or leveling other than the one the dialog was
// opened for.
const char* const setChanged = "The set changed while the save dialog was open. Export it again.";

// A main component with a set of 20 s loaded and planned, whose dialogs are answered
// by the test.
struct ExportFlow : ::testing::Test
{
    // Each test starts with a 20 s set in a "sets" folder inside the harness home, loaded and
    // planned.
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        set = apptest::writeSet (folder.getChildFile ("set.wav"), 20.0);
        load (set);
    }

    void load (const juce::File& file)
    {
        c.openFile (file);
        // Analysis and planning are asynchronous, so the test pumps messages until a plan exists.
        ASSERT_TRUE (apptest::pumpUntil ([this] { return Access::plan (c) != nullptr; }));
        ASSERT_EQ (Access::state (c), MainComponent::ready);
    }

    // Opens the save dialog; gives its stand-in.
    apptest::DialogLog::Save& openDialog()
    {
        // Exactly one new save request must follow startExport.
        const auto before = dialogs.saves.size();
        c.startExport();
        EXPECT_EQ (dialogs.saves.size(), before + 1);
        // The returned reference points into the dialog vector, which can move on the next
        // request; tests that keep an answer across another request copy the answer out first.
        return dialogs.saves.back();
    }

    // Answers the dialog and waits for the export it started, if any.
    void answer (apptest::DialogLog::Save& dialog, const juce::File& chosen)
    {
        // Calls the component's callback as the dialog would have done.
        dialog.answer (chosen);
        // Returns at once when the answer started no export, such as a refusal or a question asked
        // first.
        ASSERT_TRUE (apptest::pumpUntil ([this] { return Access::state (c) != MainComponent::exporting; }));
    }

    // Members start in the order they are declared: the harness before the component it makes, and
    // the dialog log only once the component exists.
    apptest::Harness h;
    juce::File folder = h.home.folder().getChildFile ("sets");
    juce::File set;
    MainComponent& c = h.make();
    apptest::DialogLog dialogs { c };
};
}

TEST_F (ExportFlow, TheDialogProposesTheLeveledNameAndATypedNameGetsTheExportsExtension)
{
    struct Case
    {
        OutputFormat format;
        const char* proposed;
        const char* filter;
        const char* typed;
        const char* saved;
        const char* magic;
    };

    // A name typed without an extension gets the format's own. A typed extension that already
    // names the format is kept, such as .wave or .aiff; any other, such as .mp4 under FLAC, is
    // replaced. asOriginal writes the set's own WAV format.
    const Case cases[] = {
        { OutputFormat::asOriginal, "set (Leveled).wav", "*.wav", "set (Leveled).wav", "set (Leveled).wav", "RIFF" },
        { OutputFormat::wav, "set (Leveled).wav", "*.wav", "Mix", "Mix.wav", "RIFF" },
        { OutputFormat::wav, "set (Leveled).wav", "*.wav", "Mix.wave", "Mix.wave", "RIFF" },
        { OutputFormat::flac, "set (Leveled).flac", "*.flac", "Mix.mp4", "Mix.flac", "fLaC" },
        { OutputFormat::aiff, "set (Leveled).aif", "*.aif", "Mix.aiff", "Mix.aiff", "FORM" },
    };

    for (const auto& e : cases)
    {
        SCOPED_TRACE (e.typed);
        // The output format is set directly, without the format menu.
        Access::outputFormat (c) = e.format;
        auto& dialog = openDialog();
        EXPECT_EQ (dialog.title, "Save the leveled set");
        EXPECT_EQ (dialog.proposed, folder.getChildFile (e.proposed));
        EXPECT_EQ (dialog.filter, e.filter);

        answer (dialog, folder.getChildFile (e.typed));
        const auto saved = folder.getChildFile (e.saved);
        EXPECT_EQ (Access::lastExportPath (c), saved.getFullPathName());
        ASSERT_TRUE (saved.existsAsFile());
        EXPECT_EQ (magicOf (saved), e.magic);
        // After a successful export, the button that shows the file appears.
        EXPECT_TRUE (Access::revealButton (c).isVisible());
        EXPECT_TRUE (dialogs.warnings.empty());
    }

    // Neither name as typed was ever created.
    EXPECT_FALSE (folder.getChildFile ("Mix").exists());
    EXPECT_FALSE (folder.getChildFile ("Mix.mp4").exists());
}

TEST_F (ExportFlow, ARenamedTargetThatExistsIsReplacedOnlyWhenTheUserSaysSo)
{
    const auto existing = folder.getChildFile ("Mix.wav");
    // Text content, so the test can tell whether the file was replaced.
    ASSERT_TRUE (existing.replaceWithText ("an export the user kept"));

    // Typed "Mix": the dialog asked about "Mix", which does not exist; "Mix.wav" does.
    answer (openDialog(), folder.getChildFile ("Mix"));
    // The question is asked about the name after the extension was added.
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (dialogs.questions[0].text, "Mix.wav already exists. Replace it with the leveled set?");
    EXPECT_EQ (dialogs.questions[0].confirm, "Replace");
    EXPECT_EQ (Access::state (c), MainComponent::ready) << "nothing starts before the answer";

    // Answering no starts nothing and leaves the kept file untouched.
    dialogs.questions[0].answer (false);
    apptest::pumpPending();
    EXPECT_EQ (Access::state (c), MainComponent::ready);
    EXPECT_EQ (existing.loadFileAsString(), "an export the user kept");

    answer (openDialog(), folder.getChildFile ("Mix"));
    ASSERT_EQ (dialogs.questions.size(), 2u);
    // Answering yes starts the export; the RIFF tag then shows the file was overwritten with
    // audio.
    dialogs.questions[1].answer (true);
    ASSERT_TRUE (apptest::pumpUntil ([this] { return Access::state (c) == MainComponent::ready; }));
    EXPECT_EQ (magicOf (existing), "RIFF");
    EXPECT_EQ (Access::lastExportPath (c), existing.getFullPathName());

    // A name the dialog itself returned was asked about there already.
    answer (openDialog(), existing);
    // No second question: the answer already named the existing file itself.
    EXPECT_EQ (dialogs.questions.size(), 2u);
    EXPECT_EQ (Access::lastExportPath (c), existing.getFullPathName());
    EXPECT_TRUE (dialogs.warnings.empty());
}

TEST_F (ExportFlow, TheRecordingItselfIsRefusedInAnyLetterCase)
{
    const auto before = testaudio::fileNamesIn (folder);
    const auto recordingBefore = set.loadFileAsString();

    // After the extension is fixed, each of these names the recording, matched in any letter case:
    // "set" becomes set.wav and "Set.mp4" becomes Set.wav.
    for (auto* typed : { "set.wav", "SET.WAV", "set", "Set.mp4" })
    {
        SCOPED_TRACE (typed);
        dialogs.warnings.clear();
        answer (openDialog(), folder.getChildFile (typed));

        ASSERT_EQ (dialogs.warnings.size(), 1u);
        EXPECT_EQ (dialogs.warnings[0].title, "Bexmoor");
        EXPECT_EQ (dialogs.warnings[0].text, "Pick another name: Bexmoor never overwrites the original recording.");
        EXPECT_EQ (Access::state (c), MainComponent::ready);
        EXPECT_TRUE (Access::lastExportPath (c).isEmpty());
    }

    // Nothing was added to the folder, and the recording's bytes are unchanged.
    EXPECT_EQ (testaudio::fileNamesIn (folder), before);
    EXPECT_EQ (set.loadFileAsString(), recordingBefore);
}

TEST_F (ExportFlow, ACancelledDialogOrExportLeavesEverythingAsItWas)
{
    // A long set, so that the export is still writing when it is cancelled.
    const auto longSet = apptest::writeSet (folder.getChildFile ("long.wav"), 600.0);
    // Loading the 600 s set replaces the 20 s one.
    load (longSet);
    const auto target = folder.getChildFile ("long (Leveled).wav");
    // A file already at the proposed target, which cancelling must leave as it was.
    ASSERT_TRUE (target.replaceWithText ("an older export the user kept"));
    const auto before = testaudio::fileNamesIn (folder);

    // An empty file stands for a cancelled dialog: no export starts.
    answer (openDialog(), juce::File());
    EXPECT_EQ (Access::state (c), MainComponent::ready);

    // Called directly rather than through answer, so the export is still writing when it is
    // cancelled.
    openDialog().answer (target);
    ASSERT_EQ (Access::state (c), MainComponent::exporting);
    EXPECT_TRUE (Access::busyOverlay (c).isVisible());
    // The overlay's detail begins with the target's name followed by two spaces.
    EXPECT_TRUE (Access::busyOverlay (c).detail.startsWith ("long (Leveled).wav  "));
    Access::busyOverlay (c).cancelButton.onClick();
    ASSERT_TRUE (apptest::pumpUntil ([this] { return Access::state (c) == MainComponent::ready; }));

    EXPECT_TRUE (dialogs.warnings.empty()) << "a cancel says nothing";
    EXPECT_TRUE (Access::lastExportPath (c).isEmpty());
    EXPECT_FALSE (Access::revealButton (c).isVisible());
    // The older file is not touched, and no temporary file is left beside it.
    EXPECT_EQ (target.loadFileAsString(), "an older export the user kept");
    EXPECT_EQ (testaudio::fileNamesIn (folder), before) << "no temporary file is left";
}

// A 20-minute recording cut to a quarter at the export's first progress report: the export
// fails as a failed read, nothing is saved under the target's name and no temporary file stays.
TEST_F (ExportFlow, ARecordingCutShortWhileItIsExportedIsAFailedExport)
{
    // The 20-minute set to be cut short.
    const auto longSet = apptest::writeSet (folder.getChildFile ("long.wav"), 1200.0, 22050.0, 1);
    load (longSet);
    const auto target = folder.getChildFile ("long (Leveled).wav");
    const auto before = testaudio::fileNamesIn (folder);
    const auto size = longSet.getSize();
    // Atomic, so the counts stay sound if the watch runs on another thread than the test's.
    std::atomic<int> reports { 0 };
    std::atomic<int> cut { -1 };

    // At the first progress report, cuts the recording to a quarter of its bytes.
    Access::exportProgressWatch (c) = [&] (double)
    {
        if (++reports == 1)
            cut = ::truncate (longSet.getFullPathName().toRawUTF8(), (off_t) (size / 4));
    };

    answer (openDialog(), target);
    // The watch captures locals by reference, so it is cleared before they go out of scope.
    Access::exportProgressWatch (c) = {};

    // Proves the file really was cut short during the export.
    EXPECT_EQ (cut, 0);
    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_EQ (dialogs.warnings[0].title, "Export failed");
    EXPECT_EQ (dialogs.warnings[0].text, "Reading long.wav failed.");
    EXPECT_EQ (Access::state (c), MainComponent::ready);
    EXPECT_TRUE (Access::lastExportPath (c).isEmpty());
    EXPECT_FALSE (Access::revealButton (c).isVisible());
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (testaudio::fileNamesIn (folder), before);
}

TEST_F (ExportFlow, AFailedExportShowsTheEnginesMessageAndHidesTheRevealButton)
{
    // A first export that succeeds shows the reveal button, so the failure below must hide it
    // again.
    answer (openDialog(), folder.getChildFile ("first.wav"));
    ASSERT_TRUE (Access::revealButton (c).isVisible());

    // The "gone" folder never exists, so writing inside it fails.
    const auto missing = folder.getChildFile ("gone");
    answer (openDialog(), missing.getChildFile ("Mix.wav"));

    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_EQ (dialogs.warnings[0].title, "Export failed");
    EXPECT_EQ (dialogs.warnings[0].text, "Can't write to " + missing.getFullPathName() + ".");
    EXPECT_EQ (Access::state (c), MainComponent::ready);
    EXPECT_TRUE (Access::lastExportPath (c).isEmpty());
    EXPECT_FALSE (Access::revealButton (c).isVisible());
    // After a failure, exporting is possible again.
    EXPECT_TRUE (Access::exportButton (c).isEnabled());
}

TEST_F (ExportFlow, TheAnswerCountsOnlyForTheSetAndLevelingTheDialogWasOpenedFor)
{
    // A second, 12 s set used to change what is loaded while the dialog is open.
    const auto other = apptest::writeSet (folder.getChildFile ("other.wav"), 12.0);

    struct Case
    {
        const char* name;
        std::function<void()> meanwhile;
    };

    // Each case changes the leveling or the set between opening the dialog and answering it.
    const Case cases[] = {
        { "a knob turned",
          [this]
          {
              // The plan is compared by pointer, so a new plan means a pointer other than this
              // one.
              const auto* before = Access::plan (c).get();
              // A synchronous notification makes the knob's change reach the component at once.
              Access::amountKnob (c).slider.setValue (50.0, juce::sendNotificationSync);
              ASSERT_TRUE (apptest::pumpUntil ([this, before] { return Access::plan (c).get() != before; }));
          } },
        { "another set analysing", [this, other] { c.openFile (other); } },
        { "another set loaded", [this, other] { load (other); } },
        { "a trim analysing",
          [this]
          {
              Access::cutMode (c) = true;
              Access::cutView (c).cutStart = 1.0;
              Access::cutView (c).cutEnd = 9.0;
              c.startExport();
              ASSERT_EQ (Access::state (c), MainComponent::analysing);
          } },
    };

    for (const auto& e : cases)
    {
        SCOPED_TRACE (e.name);
        // Each round starts again from the 20 s set, loaded and planned.
        load (set);
        dialogs.warnings.clear();
        // A copy of the callback, kept before the case can add more dialogs to the log.
        auto answerLater = openDialog().answer;
        e.meanwhile();

        const auto target = folder.getChildFile ("late.wav");
        answerLater (target);
        // A stale answer writes nothing and starts no export.
        EXPECT_NE (Access::state (c), MainComponent::exporting);
        ASSERT_EQ (dialogs.warnings.size(), 1u);
        EXPECT_EQ (dialogs.warnings[0].title, "Export failed");
        EXPECT_EQ (dialogs.warnings[0].text, setChanged);

        // Waits for any analysis the case started to finish before the next round.
        ASSERT_TRUE (apptest::pumpUntil ([this] { return Access::state (c) != MainComponent::analysing; }));
        // Cleared by hand, so no round hands a waiting export to the next.
        Access::exportAfterCut (c) = false;
        EXPECT_FALSE (target.exists());
    }

    // An export already running: the second answer starts nothing more.
    load (set);
    dialogs.warnings.clear();
    // Two dialogs are opened while ready; both answers are kept.
    auto first = openDialog().answer;
    auto second = openDialog().answer;
    // The first answer starts an export.
    first (folder.getChildFile ("first.wav"));
    ASSERT_EQ (Access::state (c), MainComponent::exporting);
    // Comes while that export runs: it is refused with the set-changed warning, not queued.
    second (folder.getChildFile ("second.wav"));
    ASSERT_TRUE (apptest::pumpUntil ([this] { return Access::state (c) == MainComponent::ready; }));
    EXPECT_TRUE (folder.getChildFile ("first.wav").existsAsFile());
    // Only the first target was written.
    EXPECT_FALSE (folder.getChildFile ("second.wav").exists());
    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_EQ (dialogs.warnings[0].text, setChanged);
}

TEST_F (ExportFlow, FromTheCutViewTheCutIsAnalysedFirstAndTheDialogOpensOnceItsPlanIsThere)
{
    // The set's sample rate, for turning seconds into samples.
    const double rate = Access::analysis (c)->info.sampleRate;
    // Cut mode and handles at 5–15 s are set directly, so a 10 s cut must be analysed.
    Access::cutMode (c) = true;
    Access::cutView (c).cutStart = 5.0;
    Access::cutView (c).cutEnd = 15.0;

    // Exporting from cut view starts the cut's analysis and marks the export as waiting for it.
    c.startExport();
    EXPECT_EQ (Access::state (c), MainComponent::analysing);
    EXPECT_TRUE (Access::exportAfterCut (c));
    EXPECT_TRUE (dialogs.saves.empty()) << "not before the cut is analysed";

    ASSERT_TRUE (apptest::pumpUntil ([this] { return ! dialogs.saves.empty(); }));
    const auto& cut = *Access::analysis (c);
    // The cut starts 5 s into the file and is 10 s long.
    EXPECT_EQ (cut.info.startSample, (juce::int64) (5.0 * rate));
    EXPECT_EQ (cut.info.numSamples, (juce::int64) (10.0 * rate));
    ASSERT_NE (Access::plan (c), nullptr);
    EXPECT_EQ (Access::plan (c)->numSamples, cut.info.numSamples) << "the dialog waits for the cut's own plan";
    EXPECT_FALSE (Access::cutMode (c));
    EXPECT_FALSE (Access::exportAfterCut (c));

    // Later plans do not open it again.
    const auto* before = Access::plan (c).get();
    // A later plan from a knob change must not open the dialog a second time.
    Access::amountKnob (c).slider.setValue (40.0, juce::sendNotificationSync);
    ASSERT_TRUE (apptest::pumpUntil ([this, before] { return Access::plan (c).get() != before; }));
    EXPECT_EQ (dialogs.saves.size(), 1u);

    // Handles within 0.05 s of the analysed part: no new analysis, the dialog at once.
    Access::cutMode (c) = true;
    // 5.04 s and 14.96 s are 0.04 s from the analysed cut's ends, inside the 0.05 s tolerance.
    Access::cutView (c).cutStart = 5.04;
    Access::cutView (c).cutEnd = 14.96;
    // The buttons are set as cut view leaves them, without notification, so the test can check
    // that the ride view comes back.
    Access::rideButton (c).setToggleState (false, juce::dontSendNotification);
    Access::cutViewButton (c).setToggleState (true, juce::dontSendNotification);
    c.startExport();
    EXPECT_EQ (Access::state (c), MainComponent::ready);
    EXPECT_EQ (dialogs.saves.size(), 2u);
    EXPECT_TRUE (Access::rideButton (c).getToggleState()) << "the ride view comes back";
    EXPECT_FALSE (Access::cutMode (c));
    // Still the analysis starting at 5 s, which shows no new analysis ran.
    EXPECT_EQ (Access::analysis (c)->info.startSample, (juce::int64) (5.0 * rate));

    // The cut is what gets written.
    answer (dialogs.saves.back(), folder.getChildFile ("cut.wav"));
    auto reader = testaudio::openWritten (folder.getChildFile ("cut.wav"));
    ASSERT_NE (reader, nullptr);
    // The written file holds exactly the cut's samples.
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) (10.0 * rate));
}

TEST_F (ExportFlow, ACutBackToTheWholeFileReturnsToItsAnalysisAndOpensTheDialogOnItsPlan)
{
    const double rate = Access::analysis (c)->info.sampleRate;
    // The whole file's analysis, kept to compare by pointer later.
    const auto whole = Access::analysis (c);

    c.setCutMode (true);
    Access::cutView (c).cutStart = 5.0;
    Access::cutView (c).cutEnd = 15.0;
    // A 5–15 s cut is analysed and its dialog opens.
    c.startExport();
    ASSERT_TRUE (apptest::pumpUntil ([this] { return dialogs.saves.size() == 1; }));

    // The handles moved back to both ends: no analysis, the whole file's own comes back.
    c.setCutMode (true);
    ASSERT_TRUE (Access::cutMode (c));
    // 0 s and 20 s are the ends of the 20 s set.
    Access::cutView (c).cutStart = 0.0;
    Access::cutView (c).cutEnd = 20.0;
    c.startExport();
    // The kept whole-file analysis is switched in at once; the state stays ready.
    EXPECT_EQ (Access::state (c), MainComponent::ready);
    EXPECT_EQ (Access::analysis (c), whole);
    EXPECT_EQ (dialogs.saves.size(), 1u) << "not before the whole file's plan";

    // The dialog opens only once the whole file's plan arrives.
    ASSERT_TRUE (apptest::pumpUntil ([this] { return dialogs.saves.size() == 2; }));
    EXPECT_EQ (Access::plan (c)->numSamples, (juce::int64) (20.0 * rate));
    EXPECT_FALSE (Access::cutMode (c));
    // With the whole file back, the proposed name comes from the set itself.
    EXPECT_EQ (dialogs.saves.back().proposed, folder.getChildFile ("set (Leveled).wav"));
}
