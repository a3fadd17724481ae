// Plans that come back while a trim is analysed, and exports that must wait for the plan
// of the knobs shown: the plan worker is held at a gate so that each race runs one way.
#include "app/DialogsAndMenus.h"
#include "app/LoadedSet.h"
#include "app/PlanGate.h"
#include "engine/Lame.h"
#include "support/ThreadCounter.h"

using Access = MainComponentTestAccess;
using Menus = DialogsAndMenusTestAccess;

namespace
{
struct PlanWorkerRaces : apptest::LoadedSet
{
    // A new gate in front of a new plan worker.
    apptest::PlanGate& holdPlans()
    {
        gate = std::make_unique<apptest::PlanGate>();
        Access::replacePlanWorker (c, gate->maker());
        return *gate;
    }

    bool planPending() { return Access::planPending (*Access::planWorker (c)); }

    std::unique_ptr<apptest::PlanGate> gate;
    apptest::DialogLog dialogs { c };
};
}

TEST_F (PlanWorkerRaces, APlanAskedForWhileATrimIsAnalysedIsDroppedAndTheWaitingExportOpens)
{
    struct Case
    {
        const char* name;
        double start, end;
        std::function<bool (const bexmoor::Settings&)> follows; // the plan's settings are the new ones
        std::function<void()> change;                           // while the trim is analysed
    };

    const Case cases[] = {
        { "a knob turned", 10.0, 100.0, [] (const bexmoor::Settings& s) { return s.amount == 0.5f; },
          [this] { Access::amountKnob (c).slider.setValue (50.0, juce::sendNotificationSync); } },
        { "MP3 chosen", 20.0, 90.0, [] (const bexmoor::Settings& s) { return s.ceilingDb == -1.0f; },
          [this] { Menus::pickFormat (c, (int) bexmoor::OutputFormat::mp3 + 1); } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);

        if (juce::String (k.name) == "MP3 chosen" && ! bexmoor::Lame::get().isLoaded())
            continue; // no encoder here: the format cannot be chosen

        auto& held = holdPlans();
        const auto before = Access::analysis (c);
        const auto saves = dialogs.saves.size();

        // EXPORT from the cut view with moved handles: the trim is analysed first.
        c.setCutMode (true);
        Access::cutView (c).cutStart = k.start;
        Access::cutView (c).cutEnd = k.end;
        c.startExport();
        ASSERT_EQ (Access::state (c), MainComponent::analysing);
        ASSERT_TRUE (Access::exportAfterCut (c));

        // The change asks for a plan of the analysis still held, in the trim's generation;
        // it is under way before the trim's result can be handled.
        k.change();
        ASSERT_TRUE (held.waitUntilStarted (1));

        // The trim's result arrives and asks for its own plan, which waits behind the gate.
        ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::state (c) == MainComponent::ready; }));
        const auto trim = Access::analysis (c);
        ASSERT_NE (trim, before);
        ASSERT_EQ (trim->info.numSamples, (juce::int64) std::llround ((k.end - k.start) * rate));
        EXPECT_TRUE (planPending());

        // The old analysis's plan lands first, then the trim's.
        held.open();
        ASSERT_TRUE (apptest::pumpUntil ([&]
        {
            return held.count() == 2 && ! planPending() && Access::plan (c) != nullptr
                && Access::plan (c)->numSamples == trim->info.numSamples;
        }));
        apptest::pumpPending();

        ASSERT_EQ (dialogs.saves.size(), saves + 1) << "the export waiting for the trim goes on";
        const auto& plan = *Access::plan (c);
        EXPECT_TRUE (k.follows (plan.settings));
        EXPECT_EQ (plan.numSamples, trim->info.numSamples);
        EXPECT_FALSE (Access::exportAfterCut (c));
        EXPECT_FALSE (Access::cutMode (c));

        dialogs.saves.back().answer (juce::File()); // cancelled
    }
}

TEST_F (PlanWorkerRaces, AfterATrimThatEndsWithoutAResultTheKnobsShownGetTheirPlanBeforeExport)
{
    struct Case
    {
        const char* name;
        double amount;
        double start, end; // the trim asked for
        bool cancel;
    };

    const Case cases[] = {
        { "cancelled", 40.0, 30.0, 100.0, true },
        { "failed", 70.0, 19.0, 19.5, false }, // half a second: too short to level
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        auto& held = holdPlans();
        const auto whole = Access::analysis (c);
        const auto earlier = Access::plan (c);
        const auto saves = dialogs.saves.size();

        // The knob is turned in cut mode and CUT pressed before its plan is back.
        c.setCutMode (true);
        Access::amountKnob (c).slider.setValue (k.amount, juce::sendNotificationSync);
        ASSERT_TRUE (held.waitUntilStarted (1));
        auto& cut = Access::cutView (c);
        cut.cutStart = k.start;
        cut.cutEnd = k.end;

        {
            // The analysis's chunk threads wait until it gives up: a cancel is seen in time.
            testthreads::Holding hold (testthreads::Holding::Whose::others);
            cut.onCut();
            ASSERT_EQ (Access::state (c), MainComponent::analysing);

            if (k.cancel)
                Access::busyOverlay (c).cancelButton.onClick();

            ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::state (c) == MainComponent::ready; }));
        }

        EXPECT_EQ (Access::analysis (c), whole);
        EXPECT_EQ (Access::plan (c), earlier);
        EXPECT_TRUE (planPending()) << "a plan for the knobs is asked for";

        // EXPORT from the cut view with the handles back on the set: the old plan is not written.
        cut.cutStart = 0.0;
        cut.cutEnd = setSeconds;
        c.startExport();
        EXPECT_FALSE (Access::cutMode (c));
        EXPECT_EQ (dialogs.saves.size(), saves) << "no dialog for the plan of the old knobs";

        held.open();
        ASSERT_TRUE (apptest::pumpUntil ([&] { return dialogs.saves.size() > saves; }));
        EXPECT_EQ (held.count(), 2u) << "the held plan and the one asked for after the trim";
        EXPECT_EQ (Access::plan (c)->settings.amount, (float) (k.amount / 100.0));
        EXPECT_TRUE (Access::planIsCurrent (c));

        // Answered: the export writes this plan.
        const auto target = h.home.folder().getChildFile (juce::String (k.name) + ".wav");
        const auto exported = Access::plan (c);
        dialogs.saves.back().answer (target);
        EXPECT_EQ (Access::state (c), MainComponent::exporting);
        ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::state (c) == MainComponent::ready; }));
        EXPECT_TRUE (target.existsAsFile());
        EXPECT_TRUE (dialogs.warnings.empty());
        EXPECT_EQ (Access::plan (c), exported);
    }
}

TEST_F (PlanWorkerRaces, ExportWaitsForThePlanOfAKnobJustTurned)
{
    auto& held = holdPlans();
    const auto earlier = Access::plan (c);

    Access::rangeKnob (c).slider.setValue (3.0, juce::sendNotificationSync);
    ASSERT_TRUE (held.waitUntilStarted (1));
    c.startExport();
    c.startExport(); // pressed twice: still one plan asked for, one dialog
    EXPECT_TRUE (dialogs.saves.empty());
    EXPECT_EQ (Access::plan (c), earlier);
    EXPECT_FALSE (planPending()) << "the plan under way is the one waited for";

    held.open();
    ASSERT_TRUE (apptest::pumpUntil ([&] { return ! dialogs.saves.empty(); }));
    apptest::pumpPending();
    EXPECT_EQ (dialogs.saves.size(), 1u);
    EXPECT_EQ (held.count(), 1u);
    EXPECT_EQ (Access::plan (c)->settings.rangeDb, 3.0f);

    // A knob turned while the dialog is open: its answer no longer counts, even before the
    // new plan is back.
    auto& again = holdPlans();
    Access::rangeKnob (c).slider.setValue (4.0, juce::sendNotificationSync);
    ASSERT_TRUE (again.waitUntilStarted (1));
    dialogs.saves.back().answer (h.home.folder().getChildFile ("late.wav"));
    EXPECT_NE (Access::state (c), MainComponent::exporting);
    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_EQ (dialogs.warnings[0].text, "The set changed while the save dialog was open. Export it again.");
    again.open();
}
