/*
 * Checks the plan's limiter gain, one value per 32-sample slot of the analysis peak envelope,
 * against a slow reference computed here from the same plan and analysis. Hand-built analyses from
 * the test support are fed to makePlan. quietWithPeaks plants single over-ceiling slots in a quiet
 * passage, and flatRide zeroes the amount so the ride gain stays at 1, leaving only the limiter to
 * act. The tests pin down the attack and release shape, the 3 ms look-ahead at several rates, the
 * reported statistics, and the cases of one slot, no slots and a ceiling below -100 dBTP.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/Plan.h"
#include "support/HandAnalysis.h"

using bexmoor::Analysis;
using bexmoor::makePlan;
using bexmoor::Settings;
using testaudio::handAnalysis;
using testaudio::setBlocks;
using testaudio::setPeaks;

namespace
{
// The limiter computed the long way, array by array, straight from its definition.
std::vector<float> directLimiter (const bexmoor::Plan& plan, const Analysis& analysis)
{
    const auto& peaks = analysis.peakEnvelope;
    const auto N = (long long) peaks.size();
    // The target sits 0.05 dB under the set ceiling. At or below -100 dB the linear ceiling is 0,
    // so any nonzero peak needs gain 0.
    const float ceiling = plan.settings.ceilingDb - 0.05f;
    const float ceilLin = ceiling > -100.0f ? std::pow (10.0f, ceiling / 20.0f) : 0.0f;
    // Each slot covers 32 samples, and the release factor gives an 80 ms time constant.
    const double dt = 32.0 / plan.sampleRate;
    const auto release = (float) std::exp (-dt / 0.08);
    // L is the look-ahead in slots, never below 1. At 44100 Hz a slot is about 0.726 ms and 3 ms
    // rounds to L = 4. At 8000 Hz the ratio 0.75 rounds to 1.
    const long long L = std::max (1LL, (long long) std::llround (0.003 / dt));

    // Interpolates the ride gain linearly at sample position x, with plan.step samples between
    // ride points. It holds the first value before the start and the last value beyond the end.
    auto rideAt = [&] (double x)
    {
        const auto& r = plan.rideGain;
        const double v = x / plan.step;
        if (v <= 0.0)
            return r[0];
        const auto i = (size_t) std::floor (v);
        if (i + 1 < r.size())
            return r[i] + (r[i + 1] - r[i]) * (float) (v - (double) i);
        return r.back();
    };

    std::vector<float> env ((size_t) N);
    float previous = 1.0f;
    for (long long g = 0; g < N; ++g)
    {
        // Uses the larger ride gain of the slot's two ends, so the slot's peak is judged at the
        // louder ride.
        const float gmax = std::max (rideAt (32.0 * (double) g), rideAt (32.0 * (double) g + 32.0));
        const float p = gmax * peaks[(size_t) g];
        // The gain needed is the ceiling over the ridden peak. The envelope may climb back toward
        // 1 no faster than the release allows: from 0.5, the next slot reaches at most 1 - 0.5 *
        // release.
        const float need = p > ceilLin ? ceilLin / p : 1.0f;
        previous = env[(size_t) g] = std::min (need, 1.0f - (1.0f - previous) * release);
    }

    // Each slot takes the minimum envelope over itself and the next 2L slots, cut short at the
    // last slot, so a dip is already in place before its peak arrives.
    std::vector<float> hold ((size_t) N);
    for (long long g = 0; g < N; ++g)
        hold[(size_t) g] = *std::min_element (env.begin() + g, env.begin() + std::min (g + 2 * L, N - 1) + 1);

    // Trailing mean over L + 1 slots, padding before the start with the first value. At i = 0 with
    // L = 4 the sum is 4 v[0] + v[0], so out[0] = v[0].
    auto movingAverage = [&] (const std::vector<float>& v)
    {
        std::vector<double> prefix ((size_t) N + 1, 0.0);
        for (long long i = 0; i < N; ++i)
            prefix[(size_t) i + 1] = prefix[(size_t) i] + v[(size_t) i];
        std::vector<float> out ((size_t) N);
        for (long long i = 0; i < N; ++i)
        {
            const double sum = (double) std::max (L - i, 0LL) * v[0]
                               + (prefix[(size_t) i + 1] - prefix[(size_t) std::max (i - L, 0LL)]);
            out[(size_t) i] = (float) (sum / (double) (L + 1));
        }
        return out;
    };
    // Two passes turn the held steps into a ramp. Taking the minimum with env afterwards keeps
    // every slot at or below what its own peak and release demand.
    auto b = movingAverage (movingAverage (hold));
    for (long long g = 0; g < N; ++g)
        b[(size_t) g] = std::min (b[(size_t) g], env[(size_t) g]);

    // Each slot takes the smallest of itself and its two neighbours, counting 1 past the ends,
    // which widens every dip by one slot. A hold reduced from P - 8 therefore makes the gain fall
    // from P - 9.
    std::vector<float> gain ((size_t) N);
    for (long long g = 0; g < N; ++g)
        gain[(size_t) g] = std::min ({ g > 0 ? b[(size_t) g - 1] : 1.0f, b[(size_t) g], g + 1 < N ? b[(size_t) g + 1] : 1.0f });
    return gain;
}

// A quiet passage at -40 dBTP under a flat 0 dB ride (no amount, 6 dB limit), with
// single slots at the given true peaks.
Analysis quietWithPeaks (double rate, double seconds, const std::vector<std::pair<size_t, float>>& peaks)
{
    auto analysis = handAnalysis (rate, (juce::int64) (rate * seconds), -30.0f, 0.01f);
    for (auto [slot, peak] : peaks)
        analysis.peakEnvelope[slot] = peak;
    return analysis;
}

Settings flatRide (float limitDb = 6.0f)
{
    Settings settings;
    settings.amount = 0.0f;
    settings.limitDb = limitDb;
    return settings;
}

// Linear ceiling with the same 0.05 dB margin the limiter uses; -0.1 dB gives 10^(-0.15/20), about
// 0.9829.
float ceilLinOf (float ceilingDb)
{
    return std::pow (10.0f, (ceilingDb - 0.05f) / 20.0f);
}
}

TEST (Limiter, LeavesEverythingAloneBelowTheCeiling)
{
    // Level and target are both -14 and the peak is 0.9, about -0.92 dBTP. Nothing reaches the
    // ceiling, so every slot keeps gain 1 and the true peak passes through unchanged.
    auto analysis = handAnalysis (44100.0, 44100LL * 60, -14.0f, 0.9f);
    Settings settings;
    settings.autoTarget = false;
    settings.targetLufs = -14.0f;
    const auto plan = makePlan (analysis, settings);
    EXPECT_EQ (std::count (plan->limiterGain.begin(), plan->limiterGain.end(), 1.0f), (long) plan->limiterGain.size());
    EXPECT_EQ (plan->limiterMaxDb, 0.0f);
    EXPECT_EQ (plan->limiterPercent, 0.0f);
    EXPECT_NEAR (plan->truePeakAfter, 20.0f * std::log10 (0.9f), 1e-4f);
}

TEST (Limiter, SinglePeakThreeDecibelsOverTheCeiling)
{
    const size_t P = 20000;
    const float ceilLin = ceilLinOf (-0.1f);
    const float peak = ceilLin * std::pow (10.0f, 3.0f / 20.0f);
    const auto analysis = quietWithPeaks (44100.0, 60.0, { { P, peak } });
    const auto plan = makePlan (analysis, flatRide());
    const auto& gain = plan->limiterGain;
    // A flat ride makes gmax 1, so the gain at the peak is exactly ceilLin / peak.
    ASSERT_EQ (std::count (plan->rideGain.begin(), plan->rideGain.end(), 1.0f), (long) plan->rideGain.size());

    EXPECT_FLOAT_EQ (gain[P], ceilLin / peak);
    EXPECT_NEAR (plan->limiterMaxDb, 3.0f, 1e-4f);
    EXPECT_LE (plan->truePeakAfter, -0.1f - 0.05f + 1e-4f);

    // Falls from 2L + 1 slots before the peak (L = 4), then lets go with the release.
    EXPECT_EQ (gain[P - 10], 1.0f);
    EXPECT_LT (gain[P - 9], 1.0f);
    for (size_t g = P - 9; g < P; ++g)
        EXPECT_GE (gain[g], gain[g + 1]) << g;
    for (size_t g = P; g < P + 300; ++g)
        EXPECT_LE (gain[g], gain[g + 1]) << g;

    // Below -0.5 dB from 7 slots before the peak to 187 after it: 195 slots, about 141 ms.
    const float halfDb = std::pow (10.0f, -0.025f);
    std::vector<size_t> reduced;
    for (size_t g = 0; g < gain.size(); ++g)
        if (gain[g] < halfDb)
            reduced.push_back (g);
    ASSERT_EQ (reduced.size(), 195u);
    EXPECT_EQ (reduced.front(), P - 7);
    EXPECT_EQ (reduced.back(), P + 187);
    EXPECT_FLOAT_EQ (plan->limiterPercent, 100.0f * 195.0f / (float) gain.size());
}

TEST (Limiter, LookAheadIsThreeMillisecondsAtEveryRate)
{
    struct Case
    {
        double rate;
        size_t L;
    };
    // L is 3 ms in 32-sample slots, rounded: 48000 Hz gives 4.5, which rounds to 5, and 88200 Hz
    // gives about 8.27, which rounds to 8. The last unity slot is then P - 2L - 2 and the first
    // reduced one is P - 2L - 1.
    const Case cases[] = { { 44100.0, 4 }, { 48000.0, 5 }, { 88200.0, 8 }, { 96000.0, 9 }, { 8000.0, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const size_t P = 5000;
        const auto analysis = quietWithPeaks (c.rate, 30.0, { { P, 1.8f } });
        const auto plan = makePlan (analysis, flatRide());
        const auto& gain = plan->limiterGain;
        EXPECT_EQ (gain[P - 2 * c.L - 2], 1.0f);
        EXPECT_LT (gain[P - 2 * c.L - 1], 1.0f);
        EXPECT_FLOAT_EQ (gain[P], ceilLinOf (-0.1f) / 1.8f);
    }
}

TEST (Limiter, DefaultCeilingTakesAFractionOfADecibelOffAFullScalePeak)
{
    const auto analysis = quietWithPeaks (44100.0, 30.0, { { 9000, 1.0f } });
    const auto plan = makePlan (analysis, flatRide (1.0f));
    EXPECT_NEAR (plan->limiterMaxDb, 0.15f, 1e-4f);
    EXPECT_NEAR (plan->truePeakBefore, 0.0f, 1e-6f);
    EXPECT_NEAR (plan->truePeakAfter, -0.15f, 1e-4f);
}

TEST (Limiter, ExtremeCases)
{
    // One slot: its gain is min(b[0], 1).
    auto one = handAnalysis (44100.0, 20, -20.0f, 4.0f);
    ASSERT_EQ (one.peakEnvelope.size(), 1u);
    const auto onePlan = makePlan (one, flatRide());
    ASSERT_EQ (onePlan->limiterGain.size(), 1u);
    EXPECT_LT (onePlan->limiterGain[0], 1.0f);
    EXPECT_LE (onePlan->limiterGain[0] * 4.0f, ceilLinOf (-0.1f) * 1.000001f);

    // A ceiling below -100 dBTP silences every peak: 60 dB, never more.
    const auto analysis = quietWithPeaks (44100.0, 10.0, { { 100, 1.0f } });
    auto settings = flatRide();
    // ceilLin becomes 0, so every slot needs gain 0, the quiet ones included. That is why
    // limiterPercent is 100 while the reported reduction and the true peak sit at their 60 dB and
    // -120 dB bounds.
    settings.ceilingDb = -150.0f;
    const auto silenced = makePlan (analysis, settings);
    EXPECT_EQ (silenced->limiterMaxDb, 60.0f);
    EXPECT_EQ (silenced->limiterGain[100], 0.0f);
    EXPECT_EQ (silenced->truePeakAfter, -120.0f);
    EXPECT_EQ (silenced->limiterPercent, 100.0f);

    // No slots at all.
    Analysis empty;
    const auto none = makePlan (empty, {});
    EXPECT_TRUE (none->limiterGain.empty());
    EXPECT_EQ (none->truePeakBefore, -120.0f);
    EXPECT_EQ (none->limiterMaxDb, 0.0f);
    EXPECT_EQ (none->gainAt (0.0), 1.0f);
}

TEST (Limiter, MatchesTheDirectComputation)
{
    // Random music with bursts of peaks over the ceiling and a moving ride; lengths down
    // to fewer slots than the look-ahead.
    // Bursts every hundred slots or so, or a few far apart (each smoothed on its own),
    // some at the very first and last slots; or a plateau over the ceiling on a flat
    // ride with deeper bursts just before each eighth of the set.
    struct Case
    {
        double rate;
        juce::int64 samples;
        unsigned burstEvery;
        bool atTheEdges;
        bool plateau = false;
    };
    // 32 * 7 + 3 samples make 8 slots, fewer than the 9-slot hold window at 44100 Hz, so the hold
    // is cut short at every slot. A burstEvery of 40000 over 300 s leaves only a few bursts, far
    // apart.
    const Case cases[] = { { 44100.0, 44100LL * 200, 97, false }, { 48000.0, 48000LL * 31 + 5, 97, true },
                           { 96000.0, 96000LL * 3, 97, false }, { 44100.0, 32 * 7 + 3, 97, true },
                           { 8000.0, 8000LL * 40, 97, false }, { 44100.0, 44100LL * 300, 40000, true },
                           { 48000.0, 48000LL * 60, 3000, false }, { 44100.0, 44100LL * 120, 1, false, true } };
    // A fixed seed makes every run draw the same levels and peaks.
    std::mt19937 random (11);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        auto analysis = handAnalysis (c.rate, c.samples, -20.0f, 0.3f);
        std::uniform_real_distribution<float> level (-30.0f, -10.0f), peak (0.05f, 0.6f), burst (0.9f, 3.0f);
        for (auto& p : analysis.blockPower)
            p = testaudio::powerOf (level (random));
        for (auto& p : analysis.peakEnvelope)
            p = random() % c.burstEvery == 0 ? burst (random) : peak (random);
        if (c.atTheEdges)
            analysis.peakEnvelope.front() = analysis.peakEnvelope.back() = 2.5f;
        Settings settings;
        if (c.plateau)
        {
            std::fill (analysis.blockPower.begin(), analysis.blockPower.end(), testaudio::powerOf (-20.0f));
            std::fill (analysis.peakEnvelope.begin(), analysis.peakEnvelope.end(), 1.5f);
            const auto eighth = analysis.peakEnvelope.size() / 8;
            for (size_t k = 1; k < 8; ++k)
                analysis.peakEnvelope[k * eighth - 10] = 1.9f; // within the 6 dB limit: the ride stays flat
            settings = flatRide();
        }
        const auto plan = makePlan (analysis, settings);
        const auto expected = directLimiter (*plan, analysis);
        ASSERT_EQ (plan->limiterGain.size(), expected.size());
        // The plan's passes round a few steps differently (reciprocals for divisions).
        size_t differ = 0;
        for (size_t g = 0; g < expected.size(); ++g)
            differ += std::abs (plan->limiterGain[g] - expected[g]) > 1e-6f ? 1 : 0;
        EXPECT_EQ (differ, 0u);
        // Long runs hold many bursts up to 3.0, so at least one should cost more than 0.5 dB.
        // Short runs may hold none.
        if (expected.size() > 1000)
        {
            EXPECT_GT (plan->limiterMaxDb, 0.5f);
        }
        EXPECT_LE (plan->truePeakAfter, plan->settings.ceilingDb - 0.05f + 1e-4f);
    }
}
