/*
 * Tests how the main component enters and leaves cut mode over a loaded set. It covers how the
 * playhead is mapped between the trim and the whole file, and the refusal to enter without a
 * whole-file analysis. It also checks that a reset drops a trim's late plan through the generation
 * count, and that the view buttons and CUT leave cut mode, analysing only when the handles mark a
 * new trim. Each test drives the component through MainComponentTestAccess and pumps the message
 * loop until asynchronous analyses and plans arrive.
 */
#include "app/DialogsAndMenus.h"
#include "app/LoadedSet.h"
#include "app/PlanGate.h"

using Access = MainComponentTestAccess;

namespace
{
// Adds a playhead reading and a settings file of the test's own to the loaded-set fixture, whose
// trim, transport, player, rate and setSeconds the tests use.
struct CutMode : apptest::LoadedSet
{
    // Seconds into what is loaded: the trim's time outside cut mode, the whole file's time inside
    // it.
    double position() { return transport().getCurrentPosition(); }

    // A settings file of its own, so the "view" the buttons write can be read back.
    juce::PropertiesFile& settingsFile()
    {
        juce::PropertiesFile::Options options;
        // A negative delay means values are never written on their own, so they stay in memory
        // where getValue reads them back.
        options.millisecondsBeforeSaving = -1;
        // The file lives in the harness home folder; the component owns it, so the returned
        // reference holds as long as the component keeps this pointer.
        Access::settingsFile (c) = std::make_unique<bexmoor::SettingsFile> (h.home.folder().getChildFile ("test.settings"), options);
        return *Access::settingsFile (c);
    }
};
}

TEST_F (CutMode, EnteringAndLeavingWhilePlayingKeepsThePlaceInTheFile)
{
    // Loads the part of the set from 60 s to 130 s, a trim 70 s long.
    trim (60.0, 130.0);
    // The trim's analysis records its first sample in the file: 60 s times the rate.
    ASSERT_EQ (Access::analysis (c)->info.startSample, (juce::int64) (60.0 * rate));
    ASSERT_FALSE (Access::cutMode (c));

    // 30 s into the trim, which is 30 + 60 = 90 s into the file.
    transport().setPosition (30.0);
    player().play();
    // Entering swaps the trim for the whole file without stopping playback and moves the position
    // into file time.
    c.setCutMode (true);
    EXPECT_TRUE (transport().isPlaying());
    EXPECT_NEAR (position(), 90.0, 1.0 / rate);           // the whole file plays now
    EXPECT_NEAR (transport().getLengthInSeconds(), setSeconds, 1e-9);
    EXPECT_NEAR (Access::cutView (c).playhead, 90.0, 1.0 / rate);
    EXPECT_TRUE (Access::cutViewButton (c).getToggleState());
    // While the whole file plays in cut mode, the meter shows neither a leveled signal nor a
    // plan's stats.
    EXPECT_FALSE (Access::outputMeter (c).leveled);
    EXPECT_FALSE (Access::outputMeter (c).hasStats);
    EXPECT_TRUE (Access::cutView (c).isVisible());
    EXPECT_FALSE (Access::rideView (c).isVisible());

    // Back in the trim: 95 s of the file is 35 s of the trim; before the trim is its start,
    // after it its end.
    struct Case
    {
        // Where the transport is put in cut mode, and where it must be in the trim afterwards.
        double fileSeconds, trimSeconds;
        bool playing;
    };

    // 95 s is inside the trim, so 95 − 60 = 35 s; 20 s lies before it and clamps to 0; 140 s lies
    // after it and clamps to its 70 s end, with playback stopped so leaving must keep it stopped.
    for (const auto& k : { Case { 95.0, 35.0, true }, Case { 20.0, 0.0, true }, Case { 140.0, 70.0, false } })
    {
        SCOPED_TRACE (k.fileSeconds);
        // Each round enters again, because the previous round left cut mode.
        c.setCutMode (true);

        if (! k.playing)
            player().stop();

        transport().setPosition (k.fileSeconds);
        c.setCutMode (false);
        EXPECT_NEAR (position(), k.trimSeconds, 1.0 / rate);
        EXPECT_NEAR (Access::rideView (c).getPlayhead(), k.trimSeconds, 1.0 / rate);
        EXPECT_EQ (transport().isPlaying(), k.playing);
        // The transport holds the 70 s trim again, not the whole file.
        EXPECT_NEAR (transport().getLengthInSeconds(), 70.0, 1e-9);
        EXPECT_TRUE (Access::outputMeter (c).hasStats); // the trim's plan is back
        EXPECT_TRUE (Access::rideView (c).isVisible());
    }
}

TEST_F (CutMode, NeverEnteredWithoutTheWholeFile)
{
    // Without a whole-file analysis there is nothing to show, so entering must be refused.
    Access::fullAnalysis (c) = nullptr;
    c.setCutMode (true);
    EXPECT_FALSE (Access::cutMode (c));
    EXPECT_FALSE (Access::cutView (c).isVisible());
}

TEST_F (CutMode, ResetReturnsToTheWholeFileAndDropsTheTrimsLatePlan)
{
    // The gate holds back every plan the worker makes until it is opened.
    apptest::PlanGate gate;
    Access::replacePlanWorker (c, gate.maker());
    c.setCutMode (true);
    auto& cut = Access::cutView (c);
    // Handles at 30 s and 100 s mark a new 70 s trim, so CUT starts an analysis.
    cut.cutStart = 30.0;
    cut.cutEnd = 100.0;
    cut.onCut();

    // The trim arrives; its plan waits at the gate.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::state (c) == MainComponent::ready && gate.count() == 1; }));
    ASSERT_EQ (Access::analysis (c)->info.numSamples, (juce::int64) (70.0 * rate));
    EXPECT_TRUE (cut.resetButton.isEnabled());
    // Reset must raise the generation by one, so results started under the older one are dropped.
    const auto generation = Access::generation (c);

    // Cut mode is entered again before the reset.
    c.setCutMode (true);
    cut.onReset();
    // The whole file's own analysis object comes back; nothing is analysed again.
    EXPECT_EQ (Access::analysis (c), Access::fullAnalysis (c));
    // No plan is shown until the whole file's plan arrives.
    EXPECT_EQ (Access::plan (c), nullptr);
    EXPECT_EQ (Access::generation (c), generation + 1);
    EXPECT_EQ (cut.cutStart, 0.0);
    EXPECT_DOUBLE_EQ (cut.cutEnd, setSeconds);
    EXPECT_FALSE (cut.resetButton.isEnabled());
    EXPECT_TRUE (Access::cutMode (c)); // reset leaves cut mode alone

    // The trim's plan comes late and is dropped; the whole file's plan is the one kept.
    gate.open();
    // Opening the gate releases the held trim plan as well as the whole file's new plan.
    ASSERT_TRUE (waitForPlanOf (setSeconds));
    apptest::pumpPending();
    // The kept plan spans the whole file's samples, so the trim's plan, started under the older
    // generation, was ignored.
    EXPECT_EQ (Access::plan (c)->numSamples, Access::fullAnalysis (c)->info.numSamples);

    // Without a trim there is nothing to reset, and nothing moves.
    const auto before = Access::generation (c);
    // Without a trim, resetCut must leave the generation and the plan pointer exactly as they are.
    const auto plan = Access::plan (c);
    c.resetCut();
    EXPECT_EQ (Access::generation (c), before);
    EXPECT_EQ (Access::plan (c), plan);
}

TEST_F (CutMode, TheViewButtonsLeaveCutModeWithAndWithoutATrim)
{
    // Installed first, so the buttons write "view" into a file that can be read back.
    auto& file = settingsFile();
    trim (60.0, 130.0);
    auto& cut = Access::cutView (c);

    struct Case
    {
        const char* name;
        double start, end;          // the handles when the button is clicked
        juce::TextButton& (*button) (MainComponent&);
        RideView::Mode mode;
        bool analyses;              // a new analysis runs before the view shows
        double seconds;             // length of the analysis shown afterwards
        bool newGeneration;         // older results are dropped from now on
    };

    // 60.02 s and 129.97 s lie within 0.05 s of the trim's ends, so they count as the same trim:
    // no analysis, no new generation. 50–120 s is a new 70 s trim and is analysed. Going back to
    // the whole file reuses its kept analysis but still starts a new generation. When the whole
    // file is already loaded, nothing moves.
    const Case cases[] = {
        { "handles on the trim", 60.02, 129.97, &Access::compareButton, RideView::Mode::compare, false, 70.0, false },
        { "a new trim", 50.0, 120.0, &Access::compareButton, RideView::Mode::compare, true, 70.0, true },
        { "back to the whole file", 0.0, setSeconds, &Access::rideButton, RideView::Mode::lanes, false, setSeconds, true },
        { "the whole file kept", 0.0, setSeconds, &Access::compareButton, RideView::Mode::compare, false, setSeconds, false },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        // Every case starts inside cut mode, because the case before it left.
        c.setCutMode (true);
        ASSERT_TRUE (Access::cutMode (c));
        cut.cutStart = k.start;
        cut.cutEnd = k.end;
        // Remembered so the case can tell whether the click dropped older results.
        const auto generation = Access::generation (c);

        // The case's function pointer picks either the compare button or the ride button from the
        // component.
        auto& button = k.button (c);
        button.triggerClick();
        // Runs the messages the click posted before anything is checked.
        apptest::pumpPending();

        if (k.analyses)
        {
            EXPECT_EQ (Access::state (c), MainComponent::analysing);
            EXPECT_TRUE (Access::cutMode (c)); // until the trim arrives
            ASSERT_TRUE (waitForPlanOf (k.seconds));
        }

        EXPECT_FALSE (Access::cutMode (c));
        EXPECT_EQ (Access::rideView (c).getMode(), k.mode);
        EXPECT_TRUE (button.getToggleState());
        EXPECT_FALSE (Access::cutViewButton (c).getToggleState());
        EXPECT_NEAR ((double) Access::analysis (c)->info.numSamples / rate, k.seconds, 1e-9);
        EXPECT_EQ (Access::generation (c) != generation, k.newGeneration);
        // The lanes mode is stored as "ride" and the compare mode as "compare".
        EXPECT_EQ (file.getValue ("view"), k.mode == RideView::Mode::compare ? "compare" : "ride");
    }
}

TEST_F (CutMode, CutWithTheWholeFileKeptNeedsNoAnalysis)
{
    // A 10–100 s trim is loaded, so handles at both ends mean going back to the whole file.
    trim (10.0, 100.0);
    c.setCutMode (true);
    auto& cut = Access::cutView (c);
    cut.cutStart = 0.0;
    cut.cutEnd = setSeconds;
    cut.onCut();
    // The whole file's kept analysis is switched in at once, so the state never leaves ready.
    EXPECT_EQ (Access::state (c), MainComponent::ready);
    EXPECT_EQ (Access::analysis (c), Access::fullAnalysis (c));
    EXPECT_FALSE (Access::cutMode (c));
    EXPECT_NEAR (transport().getLengthInSeconds(), setSeconds, 1e-9);

    // CUT while not ready only forgets an export that waited for it.
    c.setCutMode (true);
    // The state is forced to exporting to stand for a component that is not ready.
    Access::state (c) = MainComponent::exporting;
    Access::exportAfterCut (c) = true;
    cut.cutStart = 20.0;
    // A start of 20 s would mark a new trim, but while not ready CUT only clears the waiting
    // export and stays in cut mode.
    cut.onCut();
    EXPECT_FALSE (Access::exportAfterCut (c));
    EXPECT_TRUE (Access::cutMode (c));
    // The state set by hand is put back to ready.
    Access::state (c) = MainComponent::ready;
}

TEST_F (CutMode, LeavingWithTheHandlesAtBothEndsLightsTheViewShown)
{
    // Records each save dialog the component asks for instead of showing it.
    apptest::DialogLog dialogs { c };
    auto& cut = Access::cutView (c);

    struct Case
    {
        const char* name;
        bool trimmed;         // a trim is loaded when cut mode is entered
        bool exports;         // EXPORT instead of CUT
        RideView::Mode mode;  // the ride view's mode before cut mode
    };

    // Every case ends with the handles at both ends. Only the first starts on the whole set; the
    // rest load a trim first, leave by CUT or EXPORT, and begin from the lanes or the compare
    // view.
    const Case cases[] = {
        { "CUT on the whole set", false, false, RideView::Mode::lanes },
        { "CUT back to the whole set", true, false, RideView::Mode::lanes },
        { "EXPORT back to the whole set", true, true, RideView::Mode::lanes },
        { "CUT back to the whole set, compared", true, false, RideView::Mode::compare },
        { "EXPORT back to the whole set, compared", true, true, RideView::Mode::compare },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);

        // Loads a 40–110 s trim before the view is chosen.
        if (k.trimmed)
            trim (40.0, 110.0);

        (k.mode == RideView::Mode::compare ? Access::compareButton (c) : Access::rideButton (c)).triggerClick();
        apptest::pumpPending();
        ASSERT_EQ (Access::rideView (c).getMode(), k.mode);

        // Cut mode is entered through its button, the way a user enters it.
        Access::cutViewButton (c).triggerClick();
        apptest::pumpPending();
        ASSERT_TRUE (Access::cutMode (c));
        ASSERT_TRUE (Access::cutViewButton (c).getToggleState());

        cut.cutStart = 0.0;
        cut.cutEnd = setSeconds;

        // EXPORT with the handles at both ends also goes back to the whole file, and then opens
        // the save dialog once that file's plan is there.
        if (k.exports)
            c.startExport();
        else
            cut.onCut();

        // Either way the whole set's plan must come before the view is checked.
        ASSERT_TRUE (waitForPlanOf (setSeconds));
        apptest::pumpPending();

        EXPECT_FALSE (Access::cutMode (c));
        EXPECT_TRUE (Access::rideView (c).isVisible());
        EXPECT_EQ (Access::rideView (c).getMode(), k.mode);
        EXPECT_FALSE (Access::cutViewButton (c).getToggleState()) << "lit while the ride view shows";
        EXPECT_EQ (Access::rideButton (c).getToggleState(), k.mode == RideView::Mode::lanes);
        EXPECT_EQ (Access::compareButton (c).getToggleState(), k.mode == RideView::Mode::compare);
        // Only EXPORT asks for a save dialog; the log is cleared so each case counts its own.
        EXPECT_EQ (dialogs.saves.size(), k.exports ? 1u : 0u);
        dialogs.saves.clear();
    }
}
