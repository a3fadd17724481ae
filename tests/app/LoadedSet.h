#pragma once

// A main component with a set opened and its plan arrived, the way a user has it before
// playing, trimming or switching A/B. Nothing plays out loud: without a sound card the
// transport moves only when a test sets its position or pulls blocks through the player.

#include <gtest/gtest.h>

#include "app/AppHarness.h"

namespace apptest
{
struct LoadedSet : ::testing::Test
{
    using Access = MainComponentTestAccess;

    static constexpr double setSeconds = 150.0;
    static constexpr double rate = 22050.0;

    void SetUp() override
    {
        const auto folder = h.home.folder().getChildFile ("sets");
        ASSERT_TRUE (folder.createDirectory());
        file = writeSet (folder.getChildFile ("Friday set.wav"), setSeconds, rate);
        c.openFile (file);
        ASSERT_TRUE (waitForPlanOf (setSeconds));
    }

    // Until the current analysis is `seconds` long, the state ready and its plan there.
    bool waitForPlanOf (double seconds)
    {
        return pumpUntil ([this, seconds]
        {
            const auto& a = Access::analysis (c);
            return Access::state (c) == MainComponent::ready && a != nullptr && Access::plan (c) != nullptr
                && std::abs ((double) a->info.numSamples / rate - seconds) < 0.001;
        });
    }

    // The cut view's handles at start and end, then its CUT button; waits for the trim.
    void trim (double start, double end)
    {
        ASSERT_TRUE (Access::cutMode (c) || (c.setCutMode (true), Access::cutMode (c)));
        auto& cut = Access::cutView (c);
        cut.cutStart = start;
        cut.cutEnd = end;
        cut.onCut();
        ASSERT_TRUE (waitForPlanOf (end - start));
    }

    Player& player() { return *Access::player (c); }
    juce::AudioTransportSource& transport() { return player().transport; }

    Harness h;
    MainComponent& c = h.make();
    juce::File file;
};
}
