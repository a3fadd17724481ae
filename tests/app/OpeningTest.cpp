/*
 * Checks how recordings reach analysis in the main component: drag tests and drops, direct opens,
 * URIs as an X11 drop hands them over, things that are no regular file, a second file during
 * analysis, cancelling, trims and failed analyses. The Opening fixture builds one component per
 * test and a "sets" folder in the harness's home folder, then writes synthetic recordings into it.
 * The tests wait by pumping the message loop until a plan exists or the state leaves analysing.
 * They read the state, analysis, plan, message and generation counter through
 * MainComponentTestAccess, and the ones that force the state to exporting set it back to ready.
 */
#include <gtest/gtest.h>

#include "app/AppHarness.h"
#include "app/PlanGate.h"
#include "engine/Texts.h"
#include "support/NotRecordings.h"
#include "support/ThreadCounter.h"

using Access = MainComponentTestAccess;

namespace
{
struct Opening : ::testing::Test
{
    // An ASSERT here ends the test before any body runs, so no test works with a missing folder.
    void SetUp() override
    {
        sets = h.home.folder().getChildFile ("sets");
        ASSERT_TRUE (sets.createDirectory());
    }

    juce::File set (const juce::String& name, double seconds = 20.0, double rate = 44100.0)
    {
        return apptest::writeSet (sets.getChildFile (name), seconds, rate);
    }

    // True once the component holds a plan; the result is whatever pumpUntil returns, so callers
    // ASSERT on it.
    bool waitForPlan() { return apptest::pumpUntil ([this] { return Access::plan (*c) != nullptr; }); }

    bool waitForIdle()
    {
        // Leaving analysing covers both a finished load and a fall back to empty after a cancel or
        // a failure, so this is the wait used where no plan may come.
        return apptest::pumpUntil ([this] { return Access::state (*c) != MainComponent::analysing; });
    }

    // A load counts only if it ends in ready with a plan; the later tests compare against this
    // loaded state.
    void loadSet (const juce::File& file)
    {
        c->openFile (file);
        ASSERT_TRUE (waitForPlan());
        ASSERT_EQ (Access::state (*c), MainComponent::ready);
    }

    apptest::Harness h;
    juce::File sets;
    // Initialised from h, which is declared first and so is built first; the two declarations must
    // keep this order.
    MainComponent* c = &h.make();
};
}

TEST_F (Opening, DragsAreTakenOnlyWithARecordingAndOnlyItsFirstIsOpened)
{
    const auto wav = set ("second.wav");
    const auto text = sets.getChildFile ("first.txt");
    const auto flac = sets.getChildFile ("third.FLAC");
    const juce::StringArray three { text.getFullPathName(), wav.getFullPathName(), flac.getFullPathName() };

    struct Case
    {
        juce::StringArray files;
        bool interested;
    };

    // Only names are judged: third.FLAC and Loud.AIFC never exist, and upper-case extensions
    // count. A list with no recording, or an empty list, is refused.
    const Case cases[] = {
        { three, true },
        { { text.getFullPathName(), sets.getChildFile ("cover.jpg").getFullPathName() }, false },
        { {}, false },
        { { sets.getChildFile ("Loud.AIFC").getFullPathName() }, true },
    };

    for (const auto& k : cases)
        EXPECT_EQ (c->isInterestedInFileDrag (k.files), k.interested) << k.files.joinIntoString (" ");

    c->fileDragEnter (three, 10, 10);
    EXPECT_TRUE (Access::dragHover (*c));
    // The list starts with a text file, so the drop skips it and opens second.wav, the first
    // recording in list order.
    c->filesDropped (three, 10, 10);
    EXPECT_FALSE (Access::dragHover (*c));
    EXPECT_EQ (Access::state (*c), MainComponent::analysing);
    EXPECT_EQ (Access::busyFileName (*c), "second.wav");
    EXPECT_TRUE (Access::busyOverlay (*c).isVisible());
    ASSERT_TRUE (waitForPlan());
    EXPECT_EQ (Access::analysis (*c)->info.file, wav);
    EXPECT_FALSE (Access::busyOverlay (*c).isVisible());

    // While exporting nothing is taken.
    Access::state (*c) = MainComponent::exporting;
    EXPECT_FALSE (c->isInterestedInFileDrag (three));
    // Set back by hand, since exporting was forced without any export running.
    Access::state (*c) = MainComponent::ready;
}

TEST_F (Opening, AFolderNamedLikeARecordingIsRefusedByName)
{
    const auto folder = sets.getChildFile ("x.wav");
    ASSERT_TRUE (folder.createDirectory());
    const juce::StringArray dropped { folder.getFullPathName() };

    EXPECT_TRUE (c->isInterestedInFileDrag (dropped)); // the drag test looks at names only
    // Refused before any thread starts: the state stays empty and the worker is not joinable.
    c->filesDropped (dropped, 0, 0);
    EXPECT_EQ (Access::state (*c), MainComponent::empty);
    EXPECT_EQ (Access::message (*c), "x.wav isn't a WAV, AIFF, FLAC or MP3 file.");
    EXPECT_FALSE (Access::worker (*c).joinable());
}

namespace
{
// What the framework's X11 drop hands over for one line of a text/uri-list (JUCE 7.0.5):
// every "file://" taken out, then the percent escapes decoded, a '+' kept as it is.
juce::String asDropped (const juce::String& uriLine)
{
    return juce::URL::removeEscapeChars (uriLine.replace ("+", "%2B").replace ("file://", {}, true));
}
}

// Every form of a local file URI a file manager or browser may send opens the file; the
// same path on another host is not this machine's file and is refused by name.
TEST_F (Opening, EveryFormOfALocalFileUriOpensAndAnotherHostsIsRefused)
{
    // The name holds a space, a '+' and a '%', so each escape and its decoding is exercised.
    const auto file = set ("Friday Set+1 100%.WAV", 2.0);
    // The escaped absolute path with no scheme, for example "Friday Set+1 100%.WAV" as
    // "Friday%20Set%2B1%20100%25.WAV".
    const auto path = juce::URL (file).toString (false).fromFirstOccurrenceOf ("file://", false, false);
    const auto here = juce::SystemStats::getComputerName();
    ASSERT_TRUE (path.startsWith ("/") && path.contains ("Friday%20Set%2B1%20100%25.WAV")) << path;
    ASSERT_TRUE (here.isNotEmpty());

    struct Case { juce::String uri; bool opens; };

    // Accepted: no host, localhost in any case, "file:" with one slash, this machine's own name in
    // any case, and a bare path. Refused: a foreign host and this machine's name with an extra
    // "x".
    const Case cases[] = {
        { "file://" + path, true },
        { "file://localhost" + path, true },
        { "FILE://LocalHost" + path, true },
        { "file:" + path, true },
        { "file://" + here + path, true },
        { "file://" + here.toUpperCase() + path, true },
        { file.getFullPathName(), true },
        { "file://elsewhere.example" + path, false },
        { "file://" + here + "x" + path, false },
    };

    for (const auto& k : cases)
    {
        const juce::StringArray dropped { asDropped (k.uri) };
        // The generation changes only when an analysis starts, so comparing it shows whether the
        // drop began one; the message is cleared so each case sees only its own.
        const auto generation = Access::generation (*c);
        Access::message (*c) = {};

        EXPECT_TRUE (c->isInterestedInFileDrag (dropped)) << k.uri;
        c->filesDropped (dropped, 0, 0);

        if (k.opens)
        {
            EXPECT_NE (Access::generation (*c), generation) << k.uri;
            EXPECT_EQ (Access::message (*c), "") << k.uri;
            // Each accepted case runs to idle before the next, so no two analyses overlap and each
            // result can be checked against the right file.
            ASSERT_TRUE (waitForIdle()) << k.uri;
            ASSERT_NE (Access::analysis (*c), nullptr) << k.uri;
            EXPECT_EQ (Access::analysis (*c)->info.file, file) << k.uri;
        }
        else
        {
            EXPECT_EQ (Access::generation (*c), generation) << k.uri;
            // The refusal names the decoded file name, not the URI the drop was given.
            EXPECT_EQ (Access::message (*c), "Friday Set+1 100%.WAV isn't a WAV, AIFF, FLAC or MP3 file.") << k.uri;
        }
    }
}

// A named pipe, a link to /dev/zero or a socket under a recording's name is refused when it
// is opened or dropped, before anything is read and before the loaded set is let go: the
// message an unreadable recording gets. A folder keeps its own message.
TEST_F (Opening, WhatIsNoRegularFileIsRefusedAtOnceAndTheLoadedSetStays)
{
    loadSet (set ("loaded.wav"));
    const auto analysis = Access::analysis (*c);
    const auto plan = Access::plan (*c);
    const auto generation = Access::generation (*c);
    // Gone before the fixture's component, freeing a worker that would wait on a pipe.
    testaudio::NotRecordings things (sets);
    ASSERT_FALSE (things.all.empty());

    // Each thing is tried both through openFile and through a drop, and both must refuse it in the
    // same way.
    const std::pair<const char*, std::function<void (const juce::File&)>> roads[] = {
        { "opened", [this] (const juce::File& file) { c->openFile (file); } },
        { "dropped", [this] (const juce::File& file) { c->filesDropped ({ file.getFullPathName() }, 0, 0); } },
    };

    for (const auto& thing : things.all)
    {
        for (const auto& [road, take] : roads)
        {
            SCOPED_TRACE (thing.kind + " " + thing.file.getFileName() + " " + road);
            Access::message (*c) = {};
            take (thing.file);

            // An unchanged generation shows that no analysis started, so nothing in the thing was
            // read.
            ASSERT_EQ (Access::generation (*c), generation) << "no analysis was started";
            EXPECT_EQ (Access::state (*c), MainComponent::ready);
            // A socket too, though JUCE takes it for a folder (their modes share a bit).
            EXPECT_EQ (Access::message (*c),
                       thing.kind == "a folder" ? thing.file.getFileName() + " isn't a WAV, AIFF, FLAC or MP3 file."
                                                : juce::String ("Bexmoor can't read this file. Use a WAV, AIFF, FLAC or MP3 file."));
            // The same pointers, not equal copies: the loaded set was never released or rebuilt.
            EXPECT_EQ (Access::analysis (*c), analysis);
            EXPECT_EQ (Access::plan (*c), plan);
            EXPECT_FALSE (Access::busyOverlay (*c).isVisible());
        }
    }
}

TEST_F (Opening, ARefusedFileLeavesALoadedAndPlayingSetAsItWas)
{
    loadSet (set ("loaded.wav"));
    auto& player = *Access::player (*c);
    player.play();
    const bool playing = player.transport.isPlaying();
    const auto analysis = Access::analysis (*c);
    const auto plan = Access::plan (*c);
    const auto generation = Access::generation (*c);

    // The message is built while language 1 is active, and the default language is restored before
    // the checks so later text is untranslated.
    bx::setLanguage (1);
    c->openFile (sets.getChildFile ("missing.wav"));
    const auto spanish = bx::tr ("%1 isn't a WAV, AIFF, FLAC or MP3 file.", "missing.wav");
    bx::setLanguage (0);

    // The format string is translated first and then filled, so the file name stays as it is at
    // the start of the translated text.
    EXPECT_EQ (Access::message (*c), spanish) << "translated, then filled";
    EXPECT_TRUE (spanish.startsWith ("missing.wav "));
    EXPECT_NE (spanish, "missing.wav isn't a WAV, AIFF, FLAC or MP3 file.");
    EXPECT_EQ (Access::state (*c), MainComponent::ready);
    EXPECT_EQ (Access::analysis (*c), analysis);
    EXPECT_EQ (Access::plan (*c), plan);
    EXPECT_EQ (Access::generation (*c), generation);
    EXPECT_EQ (player.transport.isPlaying(), playing);
    EXPECT_TRUE (Access::rideView (*c).isVisible());

    // The message is shown with the set loaded: the window looks different with it.
    const auto withMessage = c->createComponentSnapshot (c->getLocalBounds());
    Access::message (*c) = {};
    const auto without = c->createComponentSnapshot (c->getLocalBounds());
    bool differs = false;

    for (int y = 0; y < without.getHeight() && ! differs; ++y)
        for (int x = 0; x < without.getWidth() && ! differs; ++x)
            differs = withMessage.getPixelAt (x, y) != without.getPixelAt (x, y);

    EXPECT_TRUE (differs);
}

TEST_F (Opening, ASecondFileWhileTheFirstIsAnalysedReplacesIt)
{
    // 120 s at 8 kHz keeps the first analysis running long enough for the second open to come
    // while it is still busy.
    const auto first = set ("first.wav", 120.0, 8000.0);
    const auto second = set ("second.wav");

    c->openFile (first);
    const auto firstGeneration = Access::generation (*c);
    Access::exportAfterCut (*c) = true; // an export waiting for a trim of the first file
    c->openFile (second);               // no message handled in between: the first result can only come late

    // Exactly one new generation: the first analysis's results carry the old number and count as
    // late.
    EXPECT_EQ (Access::generation (*c), firstGeneration + 1);
    EXPECT_EQ (Access::busyFileName (*c), "second.wav");
    EXPECT_EQ (Access::busyOverlay (*c).detail, "second.wav");
    EXPECT_EQ (Access::busyOverlay (*c).title, "LISTENING THROUGH THE SET");
    // A pending export belonged to the first file, so opening another clears it.
    EXPECT_FALSE (Access::exportAfterCut (*c));

    ASSERT_TRUE (waitForPlan());
    apptest::pumpPending(); // anything the first analysis posted has been handled by now
    EXPECT_EQ (Access::analysis (*c)->info.file, second);
    // For a whole-file load the full analysis is the same object as the current one.
    EXPECT_EQ (Access::fullAnalysis (*c), Access::analysis (*c));
    EXPECT_EQ (Access::message (*c), juce::String());
}

TEST_F (Opening, CancelDuringTheFirstAnalysisGoesBackToTheDropZone)
{
    {
        // The analysis's chunk threads wait until it gives up on them: it cannot finish first.
        testthreads::Holding hold (testthreads::Holding::Whose::others);
        c->openFile (set ("long.wav", 120.0, 8000.0));
        // The cancel comes while the chunk threads are held, so the analysis cannot have finished
        // first.
        Access::busyOverlay (*c).cancelButton.onClick();
        ASSERT_TRUE (waitForIdle());
        // At least one thread was held, which shows the cancel came during the analysis.
        EXPECT_GT (hold.held(), 0);
    }

    // A first analysis that is cancelled leaves nothing loaded, so the component goes back to
    // empty.
    EXPECT_EQ (Access::state (*c), MainComponent::empty);
    EXPECT_EQ (Access::analysis (*c), nullptr);
    EXPECT_EQ (Access::message (*c), juce::String()); // "Cancelled." is never shown
    EXPECT_FALSE (Access::busyOverlay (*c).isVisible());
}

TEST_F (Opening, ATrimIsAnalysedWithItsOwnTitleAndCancellingItKeepsTheSet)
{
    const auto file = set ("long.wav", 600.0, 8000.0);
    loadSet (file);
    const auto whole = Access::analysis (*c);
    const auto plan = Access::plan (*c);
    EXPECT_FALSE (Access::cutView (*c).resetButton.isEnabled());

    // A trim from 0:01:00 to 0:02:30, started from cut mode.
    Access::cutMode (*c) = true;
    {
        testthreads::Holding hold (testthreads::Holding::Whose::others);
        // The range is start and length in samples at 8000 Hz: it starts at 480000 (60 s) and runs
        // for 720000 (90 s), so it ends at 150 s, shown as 0:02:30 in the detail line.
        c->startAnalysis (file, { 60 * 8000, 90 * 8000 });
        EXPECT_EQ (Access::busyOverlay (*c).title, "CUTTING THE SET");
        EXPECT_EQ (Access::busyOverlay (*c).detail, juce::String::fromUTF8 ("long.wav  \xc2\xb7  keeping 0:01:00 to 0:02:30"));
        EXPECT_TRUE (Access::busyOverlay (*c).isVisible());

        Access::busyOverlay (*c).cancelButton.onClick();
        ASSERT_TRUE (waitForIdle());
        EXPECT_GT (hold.held(), 0);
    }
    // Cancelling a trim keeps the whole set, its plan and cut mode.
    EXPECT_EQ (Access::state (*c), MainComponent::ready);
    EXPECT_EQ (Access::analysis (*c), whole);
    EXPECT_EQ (Access::plan (*c), plan);
    EXPECT_TRUE (Access::cutMode (*c));
    EXPECT_EQ (Access::message (*c), juce::String());

    // The same trim to its end: the ride view shows it, RESET can bring the whole file back.
    Access::viewAfterCut (*c) = RideView::Mode::compare;
    // The same trim without held threads, so it can finish.
    c->startAnalysis (file, { 60 * 8000, 90 * 8000 });
    EXPECT_EQ (Access::plan (*c), plan) << "kept until the trim's own analysis arrives";
    // Waits for both changes, since the plan is kept until the trim's own analysis arrives.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::analysis (*c) != whole && Access::plan (*c) != nullptr; }));
    EXPECT_EQ (Access::analysis (*c)->info.startSample, 60 * 8000);
    EXPECT_EQ (Access::analysis (*c)->info.numSamples, 90 * 8000);
    EXPECT_EQ (Access::fullAnalysis (*c), whole);
    EXPECT_FALSE (Access::cutMode (*c));
    EXPECT_TRUE (Access::compareButton (*c).getToggleState());
    // The requested view is applied once, which toggles the compare button, and the stored mode
    // then goes back to lanes.
    EXPECT_EQ (Access::viewAfterCut (*c), RideView::Mode::lanes);
    EXPECT_TRUE (Access::cutView (*c).resetButton.isEnabled());
    EXPECT_TRUE (Access::rideView (*c).isVisible());
    EXPECT_TRUE (Access::cutViewButton (*c).isVisible());
}

TEST_F (Opening, AFailedAnalysisIsShownAndKeepsWhatWasLoaded)
{
    const auto good = set ("good.wav");
    const auto truncated = sets.getChildFile ("truncated.wav");
    juce::MemoryBlock wav;
    ASSERT_TRUE (good.loadFileAsData (wav));
    // Keeps only the first 40 bytes of a valid WAV.
    ASSERT_TRUE (truncated.replaceWithData (wav.getData(), 40)); // cut short inside its header
    const auto garbage = sets.getChildFile ("garbage.flac");
    juce::MemoryBlock noise (100000);
    // A fixed seed writes the same noise on every run, so a failure can be repeated.
    juce::Random (3).fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (garbage.replaceWithData (noise.getData(), noise.getSize()));

    for (const auto& bad : { truncated, garbage })
    {
        SCOPED_TRACE (bad.getFileName());
        c->openFile (bad);
        ASSERT_TRUE (waitForIdle());
        // A first file that fails to analyse leaves nothing loaded and gives a message other than
        // the cancel text.
        EXPECT_EQ (Access::state (*c), MainComponent::empty);
        EXPECT_TRUE (Access::message (*c).isNotEmpty());
        EXPECT_NE (Access::message (*c), "Cancelled.");
    }

    // A failed trim keeps the set, its plan and cut mode, and says why.
    loadSet (good);
    const auto plan = Access::plan (*c);
    Access::cutMode (*c) = true;
    Access::exportAfterCut (*c) = true;
    // Starts at 837900 samples (19 s) and runs for 22050 samples (0.5 s), which fits inside the 20
    // s set but is too short to level.
    c->startAnalysis (good, { 44100 * 19, 44100 / 2 }); // half a second: too short to level
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (Access::state (*c), MainComponent::ready);
    EXPECT_EQ (Access::plan (*c), plan);
    EXPECT_TRUE (Access::cutMode (*c));
    // The export that was waiting on the trim is dropped when the trim fails.
    EXPECT_FALSE (Access::exportAfterCut (*c));
    EXPECT_EQ (Access::message (*c), bx::tr ("This file is too short (or empty) to level."));
}

TEST_F (Opening, ControlsFollowTheState)
{
    const auto file = set ("set.wav");
    apptest::PlanGate gate;
    // The gate holds plan building, so the test can look at a ready state that has no plan yet.
    Access::replacePlanWorker (*c, gate.maker());
    Access::settings (*c).autoTarget = true;
    Access::targetKnob (*c).slider.setValue (-17.0, juce::dontSendNotification);

    c->openFile (file);
    EXPECT_FALSE (Access::playButton (*c).isEnabled());
    EXPECT_FALSE (Access::originalButton (*c).isEnabled());
    EXPECT_TRUE (Access::openButton (*c).isEnabled());
    EXPECT_TRUE (Access::amountKnob (*c).isEnabled()); // the knobs stay usable while analysing

    // One plan request has reached the gate, so the analysis has finished and handed off.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return gate.count() == 1; }));
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::state (*c) == MainComponent::ready; }));
    EXPECT_TRUE (Access::playButton (*c).isEnabled());
    EXPECT_TRUE (Access::rideView (*c).isVisible());
    EXPECT_TRUE (Access::outputMeter (*c).isVisible());
    EXPECT_FALSE (Access::exportButton (*c).isEnabled()); // no plan yet
    EXPECT_EQ (Access::targetKnob (*c).slider.getValue(), -17.0) << "AUTO keeps the last value until the plan";

    gate.open();
    ASSERT_TRUE (waitForPlan());
    const auto& plan = *Access::plan (*c);
    EXPECT_NEAR (Access::targetKnob (*c).slider.getValue(),
                 juce::jlimit (-24.0, -6.0, (double) plan.autoTargetLufs), 0.051);
    EXPECT_TRUE (Access::exportButton (*c).isEnabled());

    // A plan of another length (an earlier analysis's) never allows export, except in cut mode.
    const auto shorter = apptest::analyseSet (set ("short.wav", 12.0));
    // A plan from a 12 s set does not match the loaded set's length.
    Access::plan (*c) = bexmoor::makePlan (*shorter, {});
    c->updateControls();
    EXPECT_FALSE (Access::exportButton (*c).isEnabled());
    Access::cutMode (*c) = true;
    c->updateControls();
    EXPECT_TRUE (Access::exportButton (*c).isEnabled());
    EXPECT_FALSE (Access::rideView (*c).isVisible());
    EXPECT_TRUE (Access::cutView (*c).isVisible());
    EXPECT_FALSE (Access::leveledButton (*c).isEnabled());
    Access::cutMode (*c) = false;

    // Exporting: the knobs, opening and the format wait.
    Access::state (*c) = MainComponent::exporting;
    c->updateControls();
    EXPECT_FALSE (Access::ceilingKnob (*c).isEnabled());
    EXPECT_FALSE (Access::tightButton (*c).isEnabled());
    EXPECT_FALSE (Access::openButton (*c).isEnabled());
    EXPECT_FALSE (Access::formatButton (*c).isEnabled());
    EXPECT_FALSE (Access::playButton (*c).isEnabled());
    EXPECT_TRUE (Access::busyOverlay (*c).isVisible());
    // While exporting, an open is ignored and the state stays as it was.
    c->openFile (file);
    EXPECT_EQ (Access::state (*c), MainComponent::exporting) << "opening waits for the export";
    Access::state (*c) = MainComponent::ready;
    c->updateControls();
}
