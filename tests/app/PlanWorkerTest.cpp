/*
 * Tests the component's plan worker with its plan maker swapped for a PlanGate, so a test can hold
 * the first plan, queue requests behind it and then let plans through in a known order. The tests
 * check that no plan is asked for without an analysis, that a burst of settings changes yields
 * only the plan under way and one for the newest settings, that an MP3 format lowers the requested
 * ceiling but not the stored one, that results for an older generation or another analysis are
 * dropped, and that destroying the worker waits for a plan still being made.
 */
#include <gtest/gtest.h>

#include "app/AppHarness.h"
#include "app/PlanGate.h"

using Access = MainComponentTestAccess;

namespace
{
struct Planning : ::testing::Test
{
    void SetUp() override
    {
        file = apptest::writeSet (h.home.folder().getChildFile ("set.wav"), 30.0);
        // The worker is replaced before any file is opened, so even the set's first plan passes
        // through the closed gate.
        Access::replacePlanWorker (c, gate.maker());
    }

    // Opens the set and waits until its first plan is being made.
    void openAndHoldFirstPlan()
    {
        c.openFile (file);
        // A count of one means the maker has recorded its settings and is now blocked on the gate,
        // which starts closed.
        ASSERT_TRUE (apptest::pumpUntil ([this] { return gate.count() == 1; }));
    }

    apptest::Harness h;
    MainComponent& c = h.make();
    // Members are destroyed in reverse order, so the gate goes before the component and the
    // harness; its destructor opens the gate so that a maker still waiting can return first.
    apptest::PlanGate gate;
    juce::File file;
};
}

TEST_F (Planning, NothingIsRequestedWithoutAnAnalysis)
{
    c.requestPlan();
    apptest::pumpPending();
    EXPECT_FALSE (Access::planPending (*Access::planWorker (c)));
    EXPECT_EQ (gate.count(), 0u);
}

TEST_F (Planning, ABurstOfKnobTurnsGivesThePlanUnderWayAndOneForTheNewestSettings)
{
    openAndHoldFirstPlan();

    // The first plan is held, so these ten requests pile up behind it; a value of 50 becomes
    // amount 0.5, as the checks below expect.
    for (int turn = 1; turn <= 10; ++turn)
        Access::amountKnob (c).slider.setValue (turn * 5.0, juce::sendNotificationSync);

    gate.open();
    ASSERT_TRUE (apptest::pumpUntil ([this] { return Access::plan (c) != nullptr && Access::plan (c)->settings.amount == 0.5f; }));

    // The worker took the newest request and nothing is left: no third plan can follow.
    EXPECT_FALSE (Access::planPending (*Access::planWorker (c)));
    // Exactly two plans were made: the held one with amount 1.0, then one for the last turn, with
    // turns 5 to 45 never planned.
    const auto made = gate.made();
    ASSERT_EQ (made.size(), 2u);
    EXPECT_EQ (made[0].amount, 1.0f);
    EXPECT_EQ (made[1].amount, 0.5f) << "the turns in between were skipped";
    EXPECT_EQ (Access::settings (c).amount, 0.5f);
}

TEST_F (Planning, AnMp3ExportCapsTheCeilingOfThePreviewOnly)
{
    gate.open();
    c.openFile (file);
    ASSERT_TRUE (apptest::pumpUntil ([this] { return Access::plan (c) != nullptr; }));

    struct Case
    {
        bexmoor::OutputFormat format;
        float ceiling, requested;
    };

    // MP3 with -0.1 is asked for at -1.0, while -2.0 and -1.0 pass as they are; WAV and asOriginal
    // keep the ceiling unchanged.
    const Case cases[] = {
        { bexmoor::OutputFormat::mp3, -0.1f, -1.0f },
        { bexmoor::OutputFormat::mp3, -2.0f, -2.0f },
        { bexmoor::OutputFormat::mp3, -1.0f, -1.0f },
        { bexmoor::OutputFormat::wav, -0.1f, -0.1f },
        { bexmoor::OutputFormat::asOriginal, 0.0f, 0.0f },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.ceiling);
        const auto before = gate.count();
        Access::outputFormat (c) = k.format;
        Access::settings (c).ceilingDb = k.ceiling;
        c.requestPlan();
        ASSERT_TRUE (apptest::pumpUntil ([&] { return gate.count() == before + 1; }));
        EXPECT_EQ (gate.made().back().ceilingDb, k.requested);
        // Only the request is capped: the settings the knobs show still hold the ceiling that was
        // set.
        EXPECT_EQ (Access::settings (c).ceilingDb, k.ceiling);
    }
}

TEST_F (Planning, APlanForAnOlderAnalysisIsDropped)
{
    openAndHoldFirstPlan();

    // Another file opened while the first one's plan is made: that plan comes too late.
    const auto other = apptest::writeSet (h.home.folder().getChildFile ("other.wav"), 25.0);
    c.openFile (other);
    gate.open();
    ASSERT_TRUE (apptest::pumpUntil ([this] { return Access::plan (c) != nullptr; }));
    EXPECT_EQ (Access::plan (c)->numSamples, Access::analysis (c)->info.numSamples);
    EXPECT_EQ (Access::analysis (c)->info.file, other);

    // Results that no longer fit are dropped, whatever they hold.
    const auto current = Access::plan (c);
    // The first file is analysed again, so this is a separate analysis object from any the
    // component has held.
    const auto firstAnalysis = apptest::analyseSet (file);
    const auto stale = bexmoor::makePlan (*firstAnalysis, {});
    auto post = [this] (juce::uint32 generation, std::shared_ptr<const bexmoor::Analysis> madeFor,
                        std::shared_ptr<const bexmoor::Plan> plan)
    {
        // The worker's own way back: a posted call.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<juce::Component> (&c), generation, madeFor, plan]
        {
            if (auto* component = dynamic_cast<MainComponent*> (weak.get()))
                Access::planFinished (*component, generation, madeFor, plan);
        });
        // Running the posted call now means planFinished has already handled the result before the
        // next check.
        apptest::pumpPending();
    };

    const auto analysis = Access::analysis (c);
    post (Access::generation (c) - 1, analysis, stale);
    EXPECT_EQ (Access::plan (c), current) << "an older generation";
    post (Access::generation (c), firstAnalysis, stale);
    EXPECT_EQ (Access::plan (c), current) << "this generation, another analysis";
    // The copy has equal contents but another address, so the plan is matched to its analysis by
    // identity, not by value.
    post (Access::generation (c), std::make_shared<bexmoor::Analysis> (*analysis), stale);
    EXPECT_EQ (Access::plan (c), current) << "an equal copy is another analysis too";

    Access::analysis (c) = nullptr;
    post (Access::generation (c), nullptr, stale);
    EXPECT_EQ (Access::plan (c), current) << "no analysis, no plan";
    // The analysis is put back so the component is left as it was before the null case.
    Access::analysis (c) = analysis;
}

TEST_F (Planning, APlanInCutModeIsShownButNotPlayed)
{
    gate.open();
    c.openFile (file);
    ASSERT_TRUE (apptest::pumpUntil ([this] { return Access::plan (c) != nullptr; }));
    Access::leveledButton (c).setToggleState (false, juce::dontSendNotification);
    Access::originalButton (c).setToggleState (true, juce::dontSendNotification);
    // The buttons say original while the flag says leveled, so any change the plan makes to the
    // buttons would show in the checks.
    Access::leveled (c) = true; // what A/B said last; cut mode leaves the buttons alone

    const auto earlier = Access::plan (c);
    Access::cutMode (c) = true;
    c.requestPlan();
    // The new plan is taken in cut mode, yet the A/B buttons keep the state set above.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::plan (c) != earlier; }));
    EXPECT_TRUE (Access::originalButton (c).getToggleState());
    EXPECT_FALSE (Access::leveledButton (c).getToggleState());
    Access::cutMode (c) = false;
}

TEST (PlanWorker, EndingWaitsForThePlanUnderWay)
{
    apptest::Harness h;
    auto& c = h.make();
    const auto analysis = apptest::analyseSet (apptest::writeSet (h.home.folder().getChildFile ("set.wav"), 20.0));

    // A plan that outlives the framework's five-second stop: it must be waited for, not killed.
    std::atomic<bool> finished { false };
    // The maker sleeps 5.5 seconds before making its plan, then marks that it finished.
    auto slow = [&finished] (const bexmoor::Analysis& a, const bexmoor::Settings& s)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();

        while (juce::Time::getMillisecondCounterHiRes() - start < 5500.0)
            juce::Thread::sleep (50);

        std::shared_ptr<const bexmoor::Plan> plan (bexmoor::makePlan (a, s));
        finished = true;
        return plan;
    };

    auto worker = std::make_unique<MainComponent::PlanWorker> (c, slow);
    worker->startThread();
    worker->request (analysis, {}, 1);
    // No request pending means the worker's thread has taken it and is now inside the slow maker.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return ! Access::planPending (*worker); }));
    // The worker is destroyed while the maker is still sleeping; finished being true afterwards
    // shows the destructor waited for it.
    worker.reset();
    EXPECT_TRUE (finished.load());
    apptest::pumpPending(); // its result is posted to a component that dropped it
}
