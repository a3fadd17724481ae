#include <gtest/gtest.h>

#include <cmath>

#include "app/MeterBallistics.h"

namespace meter = bexmoor::meter;

TEST (MeterBallistics, StepsAreTheTimeBetweenTicksWithinTheirLimits)
{
    struct Case
    {
        juce::uint32 last, now;
        double step;
    };

    const Case cases[] = {
        { 0, 123456, 0.033 },               // the first tick
        { 1000, 1033, 0.033 },
        { 1000, 1500, 0.2 },                // a stalled timer: at most 4 dB of fall per tick
        { 1000, 1000, 0.001 },              // two ticks in the same millisecond
        { 0xfffffff0u, 0x00000010u, 0.032 }, // across the counter's wrap
    };

    for (const auto& k : cases)
        EXPECT_DOUBLE_EQ (meter::stepSeconds (k.last, k.now), k.step) << k.last << " -> " << k.now;
}

TEST (MeterBallistics, PeaksBecomeDecibelsWithSilenceAtMinus120)
{
    const std::pair<float, float> cases[] = {
        { 1.0f, 0.0f }, { 0.5f, -6.0206f }, { 2.0f, 6.0206f }, { 1e-6f, -120.0f },
        { 1e-7f, -120.0f }, { 0.0f, -120.0f }, { -0.5f, -120.0f }, { std::nanf (""), -120.0f },
    };

    for (const auto& [peak, db] : cases)
        EXPECT_NEAR (meter::peakDb (peak), db, 1e-3f) << peak;
}

TEST (MeterBallistics, BarsFallAt20DbPerSecondAndJumpUpToAPeak)
{
    struct Case
    {
        float level, peak;
        double step;
        float newLevel;
    };

    const Case cases[] = {
        { -10.0f, -120.0f, 0.2, -14.0f },
        { -10.0f, -120.0f, 0.033, -10.66f },
        { -10.0f, -11.0f, 0.2, -11.0f },  // stops at a peak below
        { -30.0f, -6.0f, 0.001, -6.0f },  // jumps up at once
        { -119.9f, -120.0f, 0.2, -120.0f },
    };

    for (const auto& k : cases)
    {
        const auto out = meter::advance ({ k.level, 0.0f, 0 }, k.peak, k.step, 100);
        EXPECT_NEAR (out.levelDb, k.newLevel, 1e-4f) << k.level << " " << k.peak << " " << k.step;
    }
}

TEST (MeterBallistics, AMarkHolds1500MsThenFallsNeverBelowItsBar)
{
    const juce::uint32 t = 50000;
    auto raised = meter::advance ({ -40.0f, -40.0f, 1000 }, -3.0f, 0.033, t);
    ASSERT_EQ (raised.markDb, -3.0f);
    ASSERT_EQ (raised.markMs, t);

    // Standing at 1500 ms, falling at 1501 ms; the bar below it falls faster.
    const meter::Channel before { -20.0f, -3.0f, t };
    EXPECT_EQ (meter::advance (before, -120.0f, 0.1, t + 1500).markDb, -3.0f);
    EXPECT_NEAR (meter::advance (before, -120.0f, 0.1, t + 1501).markDb, -4.5f, 1e-5f);
    EXPECT_EQ (meter::advance (before, -120.0f, 0.1, t + 1501).markMs, t);

    // Falling, a mark stops on its bar.
    EXPECT_NEAR (meter::advance ({ -4.0f, -4.1f, t }, -120.0f, 0.2, t + 4000).markDb, -7.1f, 1e-5f);
    EXPECT_EQ (meter::advance ({ -4.0f, -4.1f, t }, -4.5f, 0.2, t + 4000).markDb, -4.5f);

    // A peak at the mark's height raises it again: the hold starts afresh.
    const auto again = meter::advance (before, -3.0f, 0.033, t + 1400);
    EXPECT_EQ (again.markMs, t + 1400);
    EXPECT_EQ (meter::advance (again, -120.0f, 0.1, t + 2000).markDb, -3.0f);

    // The hold is measured across the counter's wrap.
    const meter::Channel wrapped { -20.0f, -3.0f, 0xffffff00u };
    EXPECT_EQ (meter::advance (wrapped, -120.0f, 0.1, 0x00000100u).markDb, -3.0f);
    EXPECT_LT (meter::advance (wrapped, -120.0f, 0.1, 0x00000700u).markDb, -3.0f);
}

TEST (MeterBallistics, SilenceSettlesAtMinus120)
{
    meter::Channel c { -0.5f, 0.0f, 0 };
    juce::uint32 now = 1;

    for (int tick = 0; tick < 400; ++tick)
    {
        now += 33;
        c = meter::advance (c, meter::peakDb (0.0f), 0.033, now);
    }

    EXPECT_EQ (c.levelDb, -120.0f);
    EXPECT_EQ (c.markDb, -120.0f);

    // And stays there.
    c = meter::advance (c, -120.0f, 0.2, now + 33);
    EXPECT_EQ (c.levelDb, -120.0f);
    EXPECT_EQ (c.markDb, -120.0f);
}
