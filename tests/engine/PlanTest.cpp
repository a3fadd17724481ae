/*
 * Tests for the leveling plan, built by makePlan from hand-made analyses (handAnalysis sets a
 * length, a level and a peak; setBlocks and setPeaks overwrite spans of seconds) and read back
 * through the Plan's vectors, its summary figures and its gain functions. The checks cover the
 * half-second step grid, the short-term loudness windows, the percentile rank, the rule that a
 * window level needs 24 values, where fades and edge ramps land, how gainAt interpolates, the ride
 * modes, breaks, peak headroom and behaviour on non-finite or extreme input. gains must agree with
 * gainAt sample for sample, and every case compares exact values against numbers traced by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

#include "engine/Plan.h"
#include "engine/PlanSteps.h"
#include "support/HandAnalysis.h"

using bexmoor::Analysis;
using bexmoor::makePlan;
using bexmoor::Settings;
using testaudio::handAnalysis;
using testaudio::setBlocks;
using testaudio::setPeaks;

namespace
{
// Counts the elements that pass the test; the tests expect 0 to say that no element differs from a
// value.
size_t countOf (const std::vector<float>& v, const std::function<bool (float)>& test)
{
    return (size_t) std::count_if (v.begin(), v.end(), test);
}

// all_of is true for an empty vector, so a plan with no steps also counts as finite.
bool allFinite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}

// The fade's value halfway through. The curve runs from -60 dB to 0 dB in a straight line in
// decibels, then maps 0.001 to 0 and 1 to 1 through (x - 0.001) / 0.999; at t = 0.5 that is
// (10^-1.5 - 0.001) / 0.999, about 0.0307.
const double fadeHalfway = (std::pow (10.0, -1.5) - 0.001) / 0.999;
}

TEST (Plan, StepIsHalfASecondAndTheGridReachesTheEnd)
{
    struct Case
    {
        double rate;
        double seconds;
        int step;
        size_t steps;
    };
    // The step is always half the rate. 10 s at 44100 Hz is 441000 samples, 20 steps of 22050, so
    // 21 grid points with both ends included; 1 s gives 3. 10.4 s also gives 21, so a tail shorter
    // than a step adds no point.
    const Case cases[] = {
        { 44100.0, 10.0, 22050, 21 },
        { 48000.0, 10.0, 24000, 21 },
        { 22050.0, 10.0, 11025, 21 },
        { 44100.0, 1.0, 22050, 3 },
        { 44100.0, 10.4, 22050, 21 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // llround makes the sample count exact when rate times seconds is not a whole number, as
        // with 10.4 s.
        const auto n = (juce::int64) std::llround (c.rate * c.seconds);
        const auto analysis = handAnalysis (c.rate, n, -20.0f, 0.1f);
        const auto plan = makePlan (analysis, {});
        EXPECT_EQ (plan->step, c.step);
        EXPECT_EQ (plan->numSamples, n);
        EXPECT_EQ (plan->sampleRate, c.rate);
        EXPECT_EQ (plan->shortTerm.size(), c.steps);
        EXPECT_EQ (plan->trackLevel.size(), c.steps);
        EXPECT_EQ (plan->rideDb.size(), c.steps);
        EXPECT_EQ (plan->rideGain.size(), c.steps);
        // The limiter has one gain for each peak envelope slot, not one for each step.
        EXPECT_EQ (plan->limiterGain.size(), analysis.peakEnvelope.size());
    }
}

TEST (Plan, SilenceGivesAFlatRideAndNoFigures)
{
    // One minute at -120 LUFS with zero peaks: nothing is measurable anywhere.
    const auto analysis = handAnalysis (44100.0, 44100 * 60, -120.0f, 0.0f);
    for (bool automatic : { true, false })
    {
        Settings settings;
        settings.autoTarget = automatic;
        settings.fadeInSeconds = 5.0f;
        settings.fadeOutSeconds = 5.0f;
        const auto plan = makePlan (analysis, settings);

        // -120 is the floor that each empty or silent measurement reads as.
        EXPECT_EQ (countOf (plan->shortTerm, [] (float v) { return v != -120.0f; }), 0u);
        EXPECT_EQ (countOf (plan->trackLevel, [] (float v) { return ! std::isnan (v); }), 0u);
        EXPECT_EQ (countOf (plan->rideDb, [] (float v) { return v != 0.0f; }), 0u);
        EXPECT_EQ (countOf (plan->rideGain, [] (float v) { return v != 1.0f; }), 0u);
        EXPECT_EQ (countOf (plan->limiterGain, [] (float v) { return v != 1.0f; }), 0u);
        EXPECT_EQ (plan->autoTargetLufs, -120.0f);
        // With autoTarget off, the effective target is the fixed one from the default Settings
        // (-10 here), even though nothing was measured.
        EXPECT_EQ (plan->effectiveTargetLufs, automatic ? -120.0f : -10.0f);
        // -1 means no fade: the requested 5 s fades find no music to sit on.
        EXPECT_EQ (plan->fadeInStart, -1.0);
        EXPECT_EQ (plan->fadeInEnd, -1.0);
        EXPECT_EQ (plan->fadeOutStart, -1.0);
        EXPECT_EQ (plan->fadeOutEnd, -1.0);
        EXPECT_EQ (plan->truePeakBefore, -120.0f);
        EXPECT_EQ (plan->truePeakAfter, -120.0f);
        EXPECT_EQ (plan->loudnessBefore, -120.0f);
        EXPECT_EQ (plan->loudnessAfter, -120.0f);
        EXPECT_EQ (plan->spreadBefore, 0.0f);
        EXPECT_EQ (plan->spreadAfter, 0.0f);
        EXPECT_EQ (plan->maxBoostDb, 0.0f);
        EXPECT_EQ (plan->maxCutDb, 0.0f);
        EXPECT_EQ (plan->limiterMaxDb, 0.0f);
        // EXPECT_EQ accepts -0 as equal to 0, so the sign bit is checked on its own: the figure
        // must be +0.
        EXPECT_FALSE (std::signbit (plan->limiterMaxDb));
        EXPECT_EQ (plan->limiterPercent, 0.0f);
        EXPECT_EQ (plan->gainAt (44100.0 * 30), 1.0f);
    }
}

TEST (Plan, ShortTermIsTheThreeSecondWindowAroundEachStep)
{
    auto analysis = handAnalysis (44100.0, 44100 * 20, -120.0f, 0.1f); // 200 blocks, 41 steps
    const float p = testaudio::powerOf (-20.0f);
    // Blocks are 0.1 s long and step k sits at k * 0.5 s with a window from 1.5 s before it to 1.5
    // s after it. Step 0's window is cut to blocks 0 to 14 (15 blocks), step 1's to 20 blocks, and
    // so on, and the mean uses only the blocks that exist.
    analysis.blockPower[3] = p;   // in the cut windows of steps 0 to 3
    // Block 50 covers 5.0 to 5.1 s. Step 8 (window 2.5 to 5.5 s) is the first whose window holds
    // it and step 13 (window 5.0 to 8.0 s) the last.
    analysis.blockPower[50] = p;  // in the whole windows of steps 8 to 13
    // Block 199 covers 19.9 to 20 s. Step 40 at 20 s sees only blocks 185 to 199, so it also
    // divides by 15.
    analysis.blockPower[199] = p; // in the cut windows of steps 37 to 40
    const auto plan = makePlan (analysis, {});
    auto lufs = [] (double mean) { return (float) (-0.691 + 10.0 * std::log10 (mean)); };

    // Steps whose windows hold none of the three loud blocks must read exactly the -120 floor.
    std::vector<float> expected (41, -120.0f);
    expected[0] = lufs (p / 15.0);
    expected[1] = lufs (p / 20.0);
    expected[2] = lufs (p / 25.0);
    expected[3] = lufs (p / 30.0);
    for (int i = 8; i <= 13; ++i)
        expected[(size_t) i] = lufs (p / 30.0);
    expected[37] = lufs (p / 30.0);
    expected[38] = lufs (p / 25.0);
    expected[39] = lufs (p / 20.0);
    expected[40] = lufs (p / 15.0);
    // Exact float equality: the loud block's power over the block count must decide the value
    // alone.
    EXPECT_EQ (plan->shortTerm, expected);
}

TEST (Plan, PercentileIsTheValueAtTheRoundedRank)
{
    struct Case
    {
        int count;
        float p;
        int index; // of the values 0 .. count - 1
    };
    // The percentile is the value at rank round(p * (count - 1)) of the sorted values, with halves
    // rounding up. With one value every p gives index 0.
    const Case cases[] = {
        { 24, 0.9f, 21 }, // 23 x 0.9 = 20.7
        { 24, 0.5f, 12 }, // 11.5 rounds away from zero
        { 24, 0.1f, 2 },
        { 10, 0.5f, 5 },  // 4.5
        { 11, 0.9f, 9 },
        { 1, 0.9f, 0 },
        { 2, 0.1f, 0 },
    };
    std::mt19937 random (7);
    for (const auto& c : cases)
    {
        std::vector<float> values ((size_t) c.count);
        std::iota (values.begin(), values.end(), 0.0f);
        // The input is shuffled, so percentile has to order the values itself and cannot rely on
        // their order.
        std::shuffle (values.begin(), values.end(), random);
        EXPECT_EQ (bexmoor::percentile (values, c.p), (float) c.index) << c.count << " " << c.p;
    }
}

TEST (Plan, TwentyFourShortTermValuesMakeAWindowLevelAndTwentyThreeDoNot)
{
    for (int steps : { 24, 23 })
    {
        SCOPED_TRACE (steps);
        // (steps - 1) half-second intervals give exactly `steps` grid points, from the rule in the
        // first test.
        auto analysis = handAnalysis (44100.0, (juce::int64) (steps - 1) * 22050, -20.0f, 0.1f);
        for (size_t b = 0; b < analysis.blockPower.size(); ++b)
            analysis.blockPower[b] = testaudio::powerOf (-30.0f + (float) ((b * 7) % 13));
        const auto plan = makePlan (analysis, {});
        ASSERT_EQ (plan->shortTerm.size(), (size_t) steps);

        if (steps == 24)
        {
            // Every step looks at the whole set: its level is the 0.9-percentile of all 24.
            auto sorted = plan->shortTerm;
            std::sort (sorted.begin(), sorted.end());
            // sorted[21] is the 0.9-percentile rank of 24 values: round(23 * 0.9) = round(20.7) =
            // 21.
            EXPECT_EQ (countOf (plan->trackLevel, [&] (float v) { return v != sorted[21]; }), 0u);
            EXPECT_EQ (plan->autoTargetLufs, sorted[21]);
        }
        else
        {
            // One value fewer and no step gets a level: every trackLevel is NaN, the auto target
            // falls to -120 and the ride stays flat.
            EXPECT_EQ (countOf (plan->trackLevel, [] (float v) { return ! std::isnan (v); }), 0u);
            EXPECT_EQ (plan->autoTargetLufs, -120.0f);
            EXPECT_EQ (countOf (plan->rideDb, [] (float v) { return v != 0.0f; }), 0u);
        }
    }
}

TEST (Plan, FadesSitOnTheMusicAndNeverOverlap)
{
    const double rate = 44100.0;
    struct Case
    {
        double silenceBefore; // seconds of silence before 40 s of music
        float fadeIn, fadeOut;
        double inStart, inEnd, outStart, outEnd; // seconds; -1 none
    };
    // Music with silence before it starts at step 18: the first 3 s window that reaches it.
    const Case cases[] = {
        { 0.0, 30.0f, 30.0f, 0.0, 20.0, 20.0, 40.0 }, // both cut to half the music
        { 0.0, 5.0f, 0.0f, 0.0, 5.0, -1.0, -1.0 },
        { 0.0, 0.0f, 7.5f, -1.0, -1.0, 32.5, 40.0 },
        { 0.0, 30.0f, 0.0f, 0.0, 20.0, -1.0, -1.0 }, // cut to half even when alone
        { 10.0, 5.0f, 0.0f, 9.0, 14.0, -1.0, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fadeIn);
        const auto n = (juce::int64) ((c.silenceBefore + 40.0) * rate);
        auto analysis = handAnalysis (rate, n, -20.0f, 0.1f);
        setBlocks (analysis, 0.0, c.silenceBefore, -120.0f);
        Settings settings;
        settings.fadeInSeconds = c.fadeIn;
        settings.fadeOutSeconds = c.fadeOut;
        const auto plan = makePlan (analysis, settings);
        // Converts seconds into sample positions and keeps -1 as the marker for no fade.
        auto at = [&] (double seconds) { return seconds < 0.0 ? -1.0 : seconds * rate; };
        EXPECT_EQ (plan->fadeInStart, at (c.inStart));
        EXPECT_EQ (plan->fadeInEnd, at (c.inEnd));
        EXPECT_EQ (plan->fadeOutStart, at (c.outStart));
        EXPECT_EQ (plan->fadeOutEnd, at (c.outEnd));
        // The analysis covers the whole file here, so no edge ramp is added.
        EXPECT_EQ (plan->edgeFadeIn, 0.0);
        EXPECT_EQ (plan->edgeFadeOut, 0.0);

        if (c.fadeIn > 0.0f)
        {
            // The fade is 0 up to and at its start, and 1 from its end on.
            EXPECT_EQ (plan->fadeAt (plan->fadeInStart - 1.0), 0.0f);
            EXPECT_EQ (plan->fadeAt (plan->fadeInStart), 0.0f);
            EXPECT_NEAR (plan->fadeAt ((plan->fadeInStart + plan->fadeInEnd) / 2.0), fadeHalfway, 1e-7);
            EXPECT_EQ (plan->fadeAt (plan->fadeInEnd), 1.0f);
        }
        if (c.fadeOut > 0.0f)
        {
            EXPECT_EQ (plan->fadeAt (plan->fadeOutStart), 1.0f);
            EXPECT_NEAR (plan->fadeAt ((plan->fadeOutStart + plan->fadeOutEnd) / 2.0), fadeHalfway, 1e-7);
            EXPECT_EQ (plan->fadeAt (plan->fadeOutEnd), 0.0f);
            // A position past the last sample stays faded out.
            EXPECT_EQ (plan->fadeAt ((double) n), 0.0f);
        }
        // The curve climbs through 60 dB on a straight line in decibels.
        if (c.fadeIn > 0.0f)
        {
            const double a = plan->fadeInStart, len = plan->fadeInEnd - plan->fadeInStart;
            for (double t : { 0.25, 0.5, 0.75 })
                EXPECT_NEAR (plan->fadeAt (a + t * len) * 0.999 + 0.001, std::pow (10.0, -3.0 * (1.0 - t)), 1e-6);
        }
    }
}

TEST (Plan, EdgeRampsWhereTheRangeIsCutOutOfTheFile)
{
    const double rate = 44100.0;
    const juce::int64 n = 44100 * 30;
    struct Case
    {
        juce::int64 start, fileLength;
        float fadeIn;
        double rampIn, rampOut;
    };
    // A ramp of 441 samples (10 ms at 44100 Hz) is added only at an edge where the analysed range
    // stops short of the file's start or end; one sample short is enough.
    const Case cases[] = {
        { 0, n, 0.0f, 0.0, 0.0 },           // the whole file
        { 1000, n + 1000, 0.0f, 441.0, 0.0 }, // cut start
        { 0, n + 1, 0.0f, 0.0, 441.0 },       // cut end
        { 1, n + 2, 5.0f, 441.0, 441.0 },     // both, with a fade-in too
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        auto analysis = handAnalysis (rate, n, -20.0f, 0.1f);
        analysis.info.startSample = c.start;
        analysis.info.fileLength = c.fileLength;
        Settings settings;
        settings.fadeInSeconds = c.fadeIn;
        const auto plan = makePlan (analysis, settings);
        EXPECT_EQ (plan->edgeFadeIn, c.rampIn);
        EXPECT_EQ (plan->edgeFadeOut, c.rampOut);

        // The last sample of the range, where a ramp out must reach exactly 0.
        const double last = (double) (n - 1);
        if (c.rampIn > 0.0)
        {
            EXPECT_EQ (plan->fadeAt (0.0), 0.0f);
            // With a fade-in on top, the product of fade and ramp is no longer the plain ramp, so
            // only position 0 is checked.
            if (c.fadeIn == 0.0f)
            {
                // The ramp is linear: halfway through its 441 samples it gives 0.5.
                EXPECT_FLOAT_EQ (plan->fadeAt (220.5), 0.5f);
                EXPECT_EQ (plan->fadeAt (441.0), 1.0f);
            }
        }
        if (c.rampOut > 0.0)
        {
            EXPECT_EQ (plan->fadeAt (last), 0.0f);
            EXPECT_FLOAT_EQ (plan->fadeAt (last - 220.5), 0.5f);
            EXPECT_EQ (plan->fadeAt (last - 441.0), 1.0f);
        }
        if (c.rampIn == 0.0 && c.fadeIn == 0.0f)
        {
            EXPECT_EQ (plan->fadeAt (0.0), 1.0f);
        }
        if (c.rampOut == 0.0)
        {
            EXPECT_EQ (plan->fadeAt (last), 1.0f);
        }
    }
}

TEST (Plan, GainAtInterpolatesBetweenSlotCentresAndSteps)
{
    bexmoor::Plan plan;
    // A Plan with no ride or limiter curves gives 1 at any position, even with an edge ramp set.
    EXPECT_EQ (plan.gainAt (100.0), 1.0f); // no curves: 1, fades or not
    plan.edgeFadeIn = 10.0;
    EXPECT_EQ (plan.gainAt (0.0), 1.0f);
    float run[4] = { 0, 0, 0, 0 };
    // gains follows the same rule: with no curves the ramp is not applied either.
    plan.gains (run, 4, 0);
    EXPECT_EQ (run[0], 1.0f);
    plan.edgeFadeIn = 0.0;

    plan.numSamples = 250;
    plan.step = 100;
    // Ride gains sit on steps at samples 0, 100 and 200 and are interpolated linearly between
    // them, so the ride at p in [0, 100] is 1 + p / 100.
    plan.rideGain = { 1.0f, 2.0f, 4.0f };
    // The values tested put the centre of limiter slot k at 16 + 32k. Before slot 0's centre the
    // limiter holds 0.5, which together with the rising ride gives the products checked for p up
    // to 16.
    plan.limiterGain = { 0.5f, 1.0f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f };
    for (double p = 0.0; p <= 16.0; p += 1.0)
        EXPECT_EQ (plan.gainAt (p), 0.5f * (1.0f + (float) (p / 100.0))) << p;
    EXPECT_FLOAT_EQ (plan.gainAt (32.0), 0.75f * 1.32f); // halfway between slots 0 and 1
    EXPECT_FLOAT_EQ (plan.gainAt (48.0), 1.0f * 1.48f);  // slot 1's centre
    // At 150 the ride is halfway between 2 and 4, which is 3. Slots 4 and 5 (centres 144 and 176)
    // are both 0.5.
    EXPECT_FLOAT_EQ (plan.gainAt (150.0), 0.5f * 3.0f);  // halfway between steps 1 and 2
    EXPECT_EQ (plan.gainAt (240.0), 1.0f * 4.0f);        // past the last slot centre and step
    // Far past the end, both curves hold their last values: a limiter gain of 1 and a ride gain of
    // 4.
    EXPECT_EQ (plan.gainAt (1.0e9), 4.0f);
    // Before the start, both hold their first values: 0.5 and 1.
    EXPECT_EQ (plan.gainAt (-5.0), 0.5f);
}

TEST (Plan, GainsGiveWhatGainAtGivesEverywhere)
{
    const double rate = 48000.0;
    // The 777 extra samples keep the length from being a whole number of steps. A quieter middle
    // section, a short high peak, a longer peak, cut edges and both fades make every factor of the
    // gain active at once.
    auto analysis = handAnalysis (rate, (juce::int64) (rate * 90) + 777, -18.0f, 0.3f);
    setBlocks (analysis, 30.0, 60.0, -26.0f);
    setPeaks (analysis, 40.0, 40.01, 1.6f);
    setPeaks (analysis, 70.0, 72.0, 1.2f);
    analysis.info.startSample = 5;
    analysis.info.fileLength = analysis.info.numSamples + 100;
    Settings settings;
    settings.fadeInSeconds = 4.0f;
    settings.fadeOutSeconds = 3.0f;
    const auto plan = makePlan (analysis, settings);
    ASSERT_LT (plan->limiterMaxDb, 60.0f);
    ASSERT_GT (plan->limiterMaxDb, 0.5f); // the limiter works here
    ASSERT_GT (plan->maxBoostDb + plan->maxCutDb, 1.0f);

    const juce::int64 n = analysis.info.numSamples;
    const std::pair<juce::int64, int> runs[] = {
        { 0, 5000 }, { 23990, 40 }, { 40 * 48000 - 700, 2000 }, { 1234567, 4096 },
        { n - 3000, 3000 }, { n - 10, 500 }, { 48000 * 2 - 3, 9 }, { 7, 1 },
    };
    std::vector<float> out;
    for (auto [first, count] : runs)
    {
        // One extra sentinel element catches any write past count.
        out.assign ((size_t) count + 1, -7.0f);
        plan->gains (out.data(), count, first);
        size_t differ = 0;
        for (int i = 0; i < count; ++i)
            differ += out[(size_t) i] != plan->gainAt ((double) (first + i)) ? 1 : 0;
        EXPECT_EQ (differ, 0u) << first;
        EXPECT_EQ (out[(size_t) count], -7.0f); // nothing past count
    }
    out.assign (1, -7.0f);
    // A count of 0 must write nothing at all.
    plan->gains (out.data(), 0, 0);
    EXPECT_EQ (out[0], -7.0f);

    // The same without any fade or ramp, where gains skips the fade factors.
    analysis.info.startSample = 0;
    analysis.info.fileLength = n;
    // Default settings with the range covering the whole file: no fades and no ramps.
    const auto plain = makePlan (analysis, {});
    out.assign (4096, 0.0f);
    plain->gains (out.data(), 4096, 1234567);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (out[(size_t) i], plain->gainAt ((double) (1234567 + i))) << i;
}

TEST (Plan, RideModesSetHowFastTheFaderMoves)
{
    // Two tracks 8 LU apart: the ride's move between them is quicker the tighter the mode.
    auto analysis = handAnalysis (44100.0, 44100LL * 600, -22.0f, 0.05f);
    // The second half is 8 LU louder, so the ride must swing by more than 6 dB between the halves.
    setBlocks (analysis, 300.0, 600.0, -14.0f);
    auto width = [&] (int ride)
    {
        Settings settings;
        settings.ride = ride;
        const auto plan = makePlan (analysis, settings);
        const auto& db = plan->rideDb;
        const float hi = *std::max_element (db.begin(), db.end());
        const float lo = *std::min_element (db.begin(), db.end());
        EXPECT_GT (hi - lo, 6.0f);
        // Counts the steps strictly between 10% and 90% of the swing, which is how long the
        // transition takes.
        return countOf (db, [&] (float v) { return v < hi - 0.1f * (hi - lo) && v > lo + 0.1f * (hi - lo); });
    };
    const auto smooth = width (0), normal = width (1), tight = width (2);
    EXPECT_GT (smooth, normal);
    EXPECT_GT (normal, tight);

    Settings unknown, normalMode;
    unknown.ride = 5;
    // Ride values outside the known modes, above or below, give the same curve as the default
    // ride.
    EXPECT_EQ (makePlan (analysis, unknown)->rideDb, makePlan (analysis, normalMode)->rideDb);
    unknown.ride = -1;
    EXPECT_EQ (makePlan (analysis, unknown)->rideDb, makePlan (analysis, normalMode)->rideDb);
}

TEST (Plan, BreaksStayQuieterThanTheirTrack)
{
    // Track one at -20 LUFS with an 8 s break at -34, track two at -12.
    auto analysis = handAnalysis (44100.0, 44100LL * 400, -20.0f, 0.1f);
    setBlocks (analysis, 90.0, 98.0, -34.0f);
    setBlocks (analysis, 200.0, 400.0, -12.0f);
    const auto plan = makePlan (analysis, {});

    // Step index is seconds times two: 94 s is step 188, in the middle of the 90 to 98 s break.
    const size_t inBreak = 94 * 2, beforeBreak = 60 * 2, trackTwo = 300 * 2;
    // The track level ignores the 8 s dip and stays near -20, so the ride does not lift the break.
    EXPECT_NEAR (plan->trackLevel[inBreak], -20.0f, 0.5f);
    EXPECT_NEAR (plan->rideDb[inBreak], plan->rideDb[beforeBreak], 0.5f);
    EXPECT_NEAR (plan->trackLevel[trackTwo], -12.0f, 0.5f);
    const float after = plan->shortTerm[inBreak] + plan->rideDb[inBreak];
    // After the ride, the break stays more than 10 dB below the music before it.
    EXPECT_LT (after, plan->shortTerm[beforeBreak] + plan->rideDb[beforeBreak] - 10.0f);

    // Before the ride the two tracks are 8 LU apart (-12 against -20).
    EXPECT_NEAR (plan->spreadBefore, 8.0f, 0.1f);
    EXPECT_LT (plan->spreadAfter, 1.0f);
    EXPECT_GT (plan->maxBoostDb, 3.0f); // the quiet track comes up
}

TEST (Plan, WithoutAmountTheRideOnlyPullsLoudPeaksUnderTheRoom)
{
    // Peaks at +6 dBTP for 4 s; elsewhere -14 dBTP. room = -0.15 + 1 = 0.85 dB.
    auto analysis = handAnalysis (44100.0, 44100LL * 300, -20.0f, 0.2f);
    setPeaks (analysis, 150.0, 154.0, 2.0f);
    Settings settings;
    settings.amount = 0.0f;
    const auto plan = makePlan (analysis, settings);

    // A peak of 2.0 is about +6.02 dBTP, so the ride must cut about 5.17 dB there to reach the
    // room of 0.85 dB.
    const float headroom = 0.85f - 20.0f * std::log10 (2.0f);
    EXPECT_NEAR (plan->rideDb[152 * 2], headroom, 1.0f);
    // With amount 0 the ride stays at exactly 0 dB away from the peaks.
    EXPECT_EQ (plan->rideDb[50 * 2], 0.0f);
    EXPECT_EQ (plan->rideDb[250 * 2], 0.0f);
    EXPECT_NEAR (plan->maxCutDb, -headroom, 1.0f);
    EXPECT_EQ (plan->maxBoostDb, 0.0f);
    // Candidates use headroom / 0.05: far from the peaks they lie way above the median.
    EXPECT_NEAR (plan->autoTargetLufs, -20.0f, 0.01f);

    // Without a measured level there is no ride at all, not even under the peaks.
    setBlocks (analysis, 0.0, 300.0, -120.0f);
    const auto silent = makePlan (analysis, settings);
    // All blocks at -120 leave no level, so not even the peak headroom moves the ride.
    EXPECT_EQ (countOf (silent->rideDb, [] (float v) { return v != 0.0f; }), 0u);
}

TEST (Plan, SettingsFromAnEditedFileAlwaysGiveASoundPlan)
{
    auto analysis = handAnalysis (44100.0, 44100LL * 240, -20.0f, 0.3f);
    setBlocks (analysis, 120.0, 240.0, -12.0f);
    setPeaks (analysis, 100.0, 100.1, 1.5f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        std::function<void (Settings&)> edit;
        bool sameAsDefault; // a value that is not finite reads as its default
    };
    const Case cases[] = {
        { "negative range", [] (Settings& s) { s.rangeDb = -3.0f; }, false },
        { "NaN range", [&] (Settings& s) { s.rangeDb = nan; }, true },
        { "infinite range", [&] (Settings& s) { s.rangeDb = inf; }, true },
        { "NaN target", [&] (Settings& s) { s.targetLufs = nan; }, true },
        { "infinite target, fixed", [&] (Settings& s) { s.autoTarget = false; s.targetLufs = -inf; }, false },
        { "NaN amount", [&] (Settings& s) { s.amount = nan; }, true },
        { "infinite amount", [&] (Settings& s) { s.amount = -inf; }, true },
        { "NaN ceiling", [&] (Settings& s) { s.ceilingDb = nan; }, true },
        { "infinite limit", [&] (Settings& s) { s.limitDb = inf; }, true },
        { "NaN fades", [&] (Settings& s) { s.fadeInSeconds = nan; s.fadeOutSeconds = -inf; }, true },
        { "huge values", [] (Settings& s) { s.autoTarget = false; s.targetLufs = 1e30f; s.rangeDb = 1e30f; s.limitDb = 1e30f; s.ceilingDb = 1e30f; }, false },
        { "huge negative values", [] (Settings& s) { s.targetLufs = -1e30f; s.limitDb = -1e30f; s.ceilingDb = -1e30f; s.amount = 0.0f; }, false },
        { "huge amount", [] (Settings& s) { s.amount = 3e38f; s.fadeInSeconds = 3e38f; }, false },
        { "negative amount and fades", [] (Settings& s) { s.amount = -2.0f; s.fadeInSeconds = -5.0f; }, false },
        { "unknown ride", [] (Settings& s) { s.ride = std::numeric_limits<int>::min(); }, false },
    };
    const auto reference = makePlan (analysis, {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Settings settings;
        c.edit (settings);
        const auto plan = makePlan (analysis, settings);
        EXPECT_TRUE (allFinite (plan->rideDb));
        EXPECT_TRUE (allFinite (plan->rideGain));
        EXPECT_TRUE (allFinite (plan->limiterGain));
        // The limiter only reduces level: each of its gains must lie in [0, 1].
        EXPECT_EQ (countOf (plan->limiterGain, [] (float v) { return v < 0.0f || v > 1.0f; }), 0u);
        for (float figure : { plan->effectiveTargetLufs, plan->loudnessBefore, plan->loudnessAfter, plan->spreadBefore,
                              plan->spreadAfter, plan->maxBoostDb, plan->maxCutDb, plan->limiterMaxDb,
                              plan->limiterPercent, plan->autoTargetLufs, plan->truePeakBefore, plan->truePeakAfter })
            EXPECT_TRUE (std::isfinite (figure));
        // Loops over a one-element list just to bind the plan's stored settings; these must
        // already be finite.
        for (const auto& s : { plan->settings })
            for (float value : { s.targetLufs, s.amount, s.rangeDb, s.ceilingDb, s.limitDb, s.fadeInSeconds, s.fadeOutSeconds })
                EXPECT_TRUE (std::isfinite (value));
        // Samples gainAt every 9999.5 samples, from before the start to past the end, at positions
        // between samples too.
        for (double position = -10.0; position < (double) analysis.info.numSamples + 10; position += 9999.5)
        {
            const float g = plan->gainAt (position);
            ASSERT_TRUE (std::isfinite (g) && g >= 0.0f) << position;
        }
        // Non-finite values read as their defaults, so the plan must equal the reference plan from
        // the default Settings.
        if (c.sameAsDefault)
        {
            EXPECT_EQ (plan->rideDb, reference->rideDb);
            EXPECT_EQ (plan->limiterGain, reference->limiterGain);
            EXPECT_EQ (plan->fadeInEnd, reference->fadeInEnd);
        }
    }

    // A negative range is no range: only the peaks' headroom may still pull the ride down.
    Settings negative, none;
    negative.rangeDb = -3.0f;
    none.rangeDb = 0.0f;
    // A negative range behaves exactly like a range of 0 and never boosts.
    EXPECT_EQ (makePlan (analysis, negative)->rideDb, makePlan (analysis, none)->rideDb);
    EXPECT_EQ (makePlan (analysis, negative)->maxBoostDb, 0.0f);
}

TEST (Plan, AFlatBoostRaisesEveryFigureByItself)
{
    // Constant music at -20 LUFS with peaks at -20 dBTP and a fixed target 2 LU higher.
    auto analysis = handAnalysis (44100.0, 44100LL * 180, -20.0f, 0.1f);
    Settings settings;
    settings.autoTarget = false;
    settings.targetLufs = -18.0f;
    // Peaks of 0.1 are -20 dBTP, so even 2 dB of boost stays far from the ceiling and the limiter
    // stays idle.
    const auto plan = makePlan (analysis, settings);

    EXPECT_EQ (plan->effectiveTargetLufs, -18.0f);
    for (float db : plan->rideDb)
        ASSERT_NEAR (db, 2.0f, 1e-4f);
    // A flat 2 dB ride moves loudness and true peak by 2 and leaves the spread at 0.
    EXPECT_NEAR (plan->loudnessAfter, plan->loudnessBefore + 2.0f, 0.01f);
    EXPECT_NEAR (plan->loudnessBefore, -20.0f, 0.01f);
    EXPECT_NEAR (plan->truePeakAfter, plan->truePeakBefore + 2.0f, 0.01f);
    EXPECT_NEAR (plan->maxBoostDb, 2.0f, 1e-4f);
    EXPECT_EQ (plan->maxCutDb, 0.0f);
    EXPECT_EQ (plan->limiterMaxDb, 0.0f);
    EXPECT_EQ (plan->spreadBefore, 0.0f);
    EXPECT_NEAR (plan->spreadAfter, 0.0f, 1e-4f);
}

TEST (Plan, AnyAnalysisAndSettingsGiveAFinitePlan)
{
    // Random rates, lengths down to nothing, silence, huge and tiny values, settings from
    // anywhere: every plan is finite and every gain lies in [0, 10^10].
    std::mt19937 random (5);
    // Picks one of the listed values using the seeded generator, so every round can be repeated.
    auto pick = [&] (std::initializer_list<float> values) { return *(values.begin() + random() % values.size()); };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (int round = 0; round < 200; ++round)
    {
        const double rate = pick ({ 1000.0f, 8000.0f, 22050.0f, 44100.0f, 48000.0f, 192000.0f, 1000000.0f });
        // Lengths run from 0 samples, which gives no steps and no slots, up to 2 million, with
        // lengths of 31, 32 and 33 samples among them.
        const juce::int64 samples = pick ({ 0.0f, 1.0f, 31.0f, 32.0f, 33.0f, 4410.0f, 44100.0f, 300000.0f, 2000000.0f });
        auto analysis = handAnalysis (rate, samples, -20.0f, 0.5f);
        // A start of 1 or a file one sample longer switches the edge ramps on at random.
        analysis.info.startSample = random() % 2;
        analysis.info.fileLength = samples + (juce::int64) (random() % 2);
        for (auto& p : analysis.blockPower)
            p = pick ({ 0.0f, 1e-12f, 0.01f, 0.1f, 1.0f, 1e8f });
        for (auto& p : analysis.peakEnvelope)
            p = pick ({ 0.0f, 1e-6f, 0.3f, 1.0f, 3.0f, 1e4f });

        Settings s;
        s.autoTarget = random() % 2 == 0;
        s.targetLufs = pick ({ -24.0f, -6.0f, nan, -inf, 1e30f });
        s.amount = pick ({ 0.0f, 0.5f, 1.0f, -1.0f, nan, 1e30f });
        s.rangeDb = pick ({ 1.0f, 12.0f, -3.0f, inf, 1e30f });
        // Ride values from -2 to 4, so modes outside the known ones come up as well.
        s.ride = (int) (random() % 7) - 2;
        s.ceilingDb = pick ({ -3.0f, 0.0f, -150.0f, nan, 50.0f });
        s.limitDb = pick ({ 0.0f, 6.0f, -2.0f, inf });
        s.fadeInSeconds = pick ({ 0.0f, 1.0f, 60.0f, -5.0f, nan });
        s.fadeOutSeconds = pick ({ 0.0f, 0.5f, 1e9f, inf });

        const auto plan = makePlan (analysis, s);
        ASSERT_TRUE (allFinite (plan->rideDb) && allFinite (plan->rideGain) && allFinite (plan->limiterGain)) << round;
        ASSERT_EQ (plan->limiterGain.size(), analysis.peakEnvelope.size());
        for (float figure : { plan->loudnessBefore, plan->loudnessAfter, plan->spreadBefore, plan->spreadAfter,
                              plan->maxBoostDb, plan->maxCutDb, plan->limiterMaxDb, plan->limiterPercent,
                              plan->truePeakBefore, plan->truePeakAfter, plan->autoTargetLufs, plan->effectiveTargetLufs })
            ASSERT_TRUE (std::isfinite (figure)) << round;
        std::vector<float> run (257);
        // With 0 samples the run starts at 0; otherwise it starts anywhere in the range, so the
        // 257 samples may run past the end.
        const auto first = samples > 0 ? (juce::int64) (random() % (juce::uint64) samples) : 0;
        plan->gains (run.data(), (int) run.size(), first);
        for (size_t i = 0; i < run.size(); ++i)
        {
            // Each gain must be non-negative, at most 10^10, and exactly what gainAt gives at the
            // same position.
            ASSERT_TRUE (run[i] >= 0.0f && run[i] <= 1e10f) << round;
            ASSERT_EQ (run[i], plan->gainAt ((double) first + (double) i)) << round;
        }
    }
}
