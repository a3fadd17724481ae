/*
 * Recomputes a loudness ride plan in `literalPlan` from an `Analysis` and `Settings`, then
 * requires `makePlan` to give identical bits. The steps are short-term loudness per step from
 * block powers, music bounds and fades, and a windowed 90th-percentile track level filled across
 * all steps. Then come peak headroom, an automatic target, a clamped gain, Gaussian smoothing and
 * a look-ahead limiter over 32-sample slots, ending with summary figures. The test builds
 * synthetic analyses from one seeded generator: tracks with breaks, silence outside a music window
 * and random peak bursts. It compares every vector and figure, and checks the after loudness
 * through `literalBlockGains`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/Plan.h"
#include "support/HandAnalysis.h"

using bexmoor::Analysis;
using bexmoor::Plan;
using bexmoor::Settings;

// The whole plan written out the long way, array by array and step by step, with no
// shortcut of the real one (no sliding windows, no stretches, no runs): every value the
// plan holds must come out bit for bit the same.
namespace
{
using int64 = long long;
// Marks steps with no measured level; checks later in the plan test for it with `std::isnan`.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Takes a copy so the caller's order is kept, then picks the nearest rank `round((k-1)·p)`. For
// example, 10 values at p 0.9 give index 8. Every caller passes a non-empty vector.
float percentileOf (std::vector<float> values, float p)
{
    std::sort (values.begin(), values.end());
    const auto k = (int64) values.size();
    const float r = std::round ((float) (k - 1) * p);
    return values[(size_t) std::clamp ((int64) r, (int64) 0, k - 1)];
}

// The starting values stand when a stage has nothing to work on, e.g. -120 dB peaks with no slots.
// `loudnessBefore` and `loudnessAfter` are never filled here; the test checks them against
// `integratedLoudness` instead.
struct Literal
{
    std::vector<float> shortTerm, trackLevel, rideDb, rideGain, limiterGain;
    float effectiveTargetLufs = -10.0f, autoTargetLufs = -120.0f;
    float loudnessBefore = -120.0f, loudnessAfter = -120.0f, spreadBefore = 0.0f, spreadAfter = 0.0f;
    float maxBoostDb = 0.0f, maxCutDb = 0.0f, limiterMaxDb = 0.0f, limiterPercent = 0.0f;
    float truePeakBefore = -120.0f, truePeakAfter = -120.0f;
    double fadeInStart = -1.0, fadeInEnd = -1.0, fadeOutStart = -1.0, fadeOutEnd = -1.0;
    double edgeFadeIn = 0.0, edgeFadeOut = 0.0;
};

// Linear interpolation of per-step ride values at sample position x; before 0 it gives the first
// value, past the last point the last. For example, step 100 and x 250 give v 2.5, halfway from
// `ride[2]` to `ride[3]`.
float rideAt (const std::vector<float>& ride, int step, double x)
{
    const double v = x / step;
    if (v <= 0.0)
        return ride[0];
    const auto i = (size_t) std::floor (v);
    if (i + 1 < ride.size())
        return ride[i] + (ride[i + 1] - ride[i]) * (float) (v - (double) i);
    return ride.back();
}

Literal literalPlan (const Analysis& a, const Settings& s)
{
    Literal p;
    const double rate = a.info.sampleRate;
    const int64 n = a.info.numSamples;
    // A step spans five blocks. The extra step gives a point at sample 0 and one at or past the
    // end: n 1000 and step 300 give 4 points, at 0, 300, 600 and 900.
    const int step = 5 * a.blockSize;
    const auto numSteps = n / step + 1;
    const auto last = numSteps - 1;
    const auto B = (int64) a.blockPower.size();

    // 1.
    for (int64 i = 0; i <= last; ++i)
    {
        // A 30-block window centred on block 5i, clipped to the blocks that exist. An empty
        // window, or a mean power at or below 1e-13, gives -120.
        const auto from = std::max (5 * i - 15, (int64) 0), to = std::min (5 * i + 15, B);
        float value = -120.0f;
        if (to > from)
        {
            double sum = 0.0;
            for (auto b = from; b < to; ++b)
                sum += a.blockPower[(size_t) b];
            const double mean = sum / (double) (to - from);
            if (mean > 1e-13)
                value = (float) (-0.691 + 10.0 * std::log10 (mean));
        }
        p.shortTerm.push_back (value);
    }
    const auto& st = p.shortTerm;

    // 2.
    const double stepSeconds = step / rate;
    // Ride mode 0 gives a 150 s window with a 6 s sigma, and mode 2 gives 80 s with 2.5 s. Every
    // other mode, 7 included, gives 120 s with 4 s.
    const double window = s.ride == 0 ? 150.0 : (s.ride == 2 ? 80.0 : 120.0);
    const double sigma = s.ride == 0 ? 6.0 : (s.ride == 2 ? 2.5 : 4.0);
    // The window in steps, never under 2. R is the kernel radius of 3 sigma, and minCount is the
    // number of steps in 12 s. With 0.5 s steps and mode 1, W is 240, R 24 and minCount 24.
    const int64 W = std::max ((int64) std::round (window / stepSeconds), (int64) 2);
    const double sigmaSteps = sigma / stepSeconds;
    const auto R = (int64) std::ceil (3.0 * sigmaSteps);
    const auto minCount = (int64) std::round (12.0 / stepSeconds);

    // 3.
    int64 musicStart = last, musicEnd = 0;
    // The start search stops before the last step, and the end search below begins at step 1. With
    // no loud step at all, start stays at `last` and end at 0.
    for (int64 i = 0; i < last; ++i)
        if (st[(size_t) i] > -50.0f)
        {
            musicStart = i;
            break;
        }
    for (int64 j = 1; j <= last; ++j)
        if (st[(size_t) j] > -50.0f)
            musicEnd = j;

    // 4.
    if (a.info.startSample >= 1)
        p.edgeFadeIn = 0.01 * rate;
    // Each edge fade is 10 ms (0.01 × rate samples): the one in when the range starts after the
    // file start, the one out when it ends before the file end.
    if (a.info.startSample + n < a.info.fileLength)
        p.edgeFadeOut = 0.01 * rate;
    const double start = (double) musicStart * step, end = (double) musicEnd * step;
    // Each fade is capped at half the music span so the two never overlap. For example, music from
    // sample 3000 to 33000 gives a cap of 15000, far under a 10 s fade at 44100.
    const double half = end > start ? (end - start) / 2 : 0.0;
    const double fadeIn = std::min (half, rate * s.fadeInSeconds);
    // A zero-length fade, as with silence where half is 0, leaves both ends at -1.
    if (fadeIn > 0.0)
    {
        p.fadeInStart = start;
        p.fadeInEnd = start + fadeIn;
    }
    const double fadeOut = std::min (half, rate * s.fadeOutSeconds);
    if (fadeOut > 0.0)
    {
        p.fadeOutStart = end - fadeOut;
        p.fadeOutEnd = end;
    }

    // 5.
    auto spanLevel = [&] (int64 first, int64 lastStep)
    {
        // Clips the span to the music bounds and gives nan if it is shorter than half of the music
        // length or W, whichever is smaller.
        const auto lo = std::max (first, musicStart), hi = std::min (lastStep, musicEnd);
        if (hi - lo < std::min (musicEnd - musicStart, W) / 2)
            return nan;
        std::vector<float> values;
        for (auto j = lo; j <= hi; ++j)
            if (st[(size_t) j] > -50.0f)
                values.push_back (st[(size_t) j]);
        // The `empty` test matters when minCount rounds to 0, as with very long steps.
        if ((int64) values.size() < minCount || values.empty())
            return nan;
        return percentileOf (values, 0.9f);
    };
    std::vector<float> level ((size_t) numSteps, nan), measured;
    // Each loud step gets two windows W long: one ending d = W/10 steps after it and one starting
    // d steps before it.
    const auto d = W / 10;
    for (int64 i = 0; i <= last; ++i)
    {
        if (st[(size_t) i] <= -50.0f)
            continue;
        const float A = spanLevel (i + d - W, i + d), Bv = spanLevel (i - d, i - d + W);
        // The lower of the two levels wins, or the only one that is defined; quiet steps keep nan.
        level[(size_t) i] = std::isnan (A) ? Bv : (std::isnan (Bv) ? A : std::min (A, Bv));
        if (! std::isnan (level[(size_t) i]))
            measured.push_back (level[(size_t) i]);
    }

    // 6.
    p.trackLevel.assign ((size_t) numSteps, nan);
    // Indices of steps with a defined level, ascending, used to fill every other step. If there
    // are none, the track level stays all nan.
    std::vector<int64> at;
    for (int64 i = 0; i <= last; ++i)
        if (! std::isnan (level[(size_t) i]))
            at.push_back (i);
    for (int64 j = 0; j <= last && ! at.empty(); ++j)
    {
        if (j <= at.front())
            p.trackLevel[(size_t) j] = level[(size_t) at.front()];
        else if (j >= at.back())
            p.trackLevel[(size_t) j] = level[(size_t) at.back()];
        else
        {
            // q is the first defined step at or after j. pp is q itself on a hit, else the one
            // before it. For example, -20 at step 4 and -24 at step 8 give -22 at step 6.
            const auto q = *std::lower_bound (at.begin(), at.end(), j);
            const auto pp = *(std::lower_bound (at.begin(), at.end(), j) - (q == j ? 0 : 1));
            const float x = level[(size_t) pp], y = level[(size_t) q];
            p.trackLevel[(size_t) j] = q == pp ? x : x + (y - x) * (float) (j - pp) / (float) (q - pp);
        }
    }

    // 7.
    const auto slots = (int64) a.peakEnvelope.size();
    // Slots per step; each slot covers 32 samples, as `dt` in the limiter also assumes.
    const int64 q = step / 32;
    std::vector<float> peakDb ((size_t) numSteps);
    for (int64 j = 0; j <= last; ++j)
    {
        float m = 0.0f;
        // The loudest slot from one step before to one step after step j, inclusive; a silent
        // stretch gives -200 dB.
        for (auto g = std::max ((j - 1) * q, (int64) 0); g < std::min (slots, (j + 1) * q + 1); ++g)
            m = std::max (m, a.peakEnvelope[(size_t) g]);
        peakDb[(size_t) j] = m > 0.0f ? std::max (20.0f * std::log10 (m), -200.0f) : -200.0f;
    }
    // The 0.05 dB margin under the ceiling, widened by `limitDb`, the dB the limiter may take.
    const float room = (s.ceilingDb - 0.05f) + s.limitDb;
    std::vector<float> headroom ((size_t) numSteps);
    for (int64 k = 0; k <= last; ++k)
    {
        float m = -200.0f;
        // The loudest peak within R steps either side, the radius of the smoothing in step 10.
        for (auto j = std::max (k - R, (int64) 0); j <= std::min (k + R, last); ++j)
            m = std::max (m, peakDb[(size_t) j]);
        headroom[(size_t) k] = room - m;
    }

    // 8.
    if (! measured.empty())
    {
        // Candidates are level plus headroom scaled by 1 / amount, with amount floored at 0.05 so
        // amount 0 still divides. The target is the 10th-percentile candidate, but never above the
        // median level.
        const float median = percentileOf (measured, 0.5f);
        std::vector<float> candidates;
        for (int64 i = 0; i <= last; ++i)
            if (! std::isnan (level[(size_t) i]))
                candidates.push_back (level[(size_t) i] + headroom[(size_t) i] / std::max (s.amount, 0.05f));
        p.autoTargetLufs = std::min (percentileOf (candidates, 0.1f), median);
    }
    // With no measured steps the auto target stays at -120.
    p.effectiveTargetLufs = s.autoTarget ? p.autoTargetLufs : s.targetLufs;

    // 9.
    std::vector<float> gain ((size_t) numSteps, 0.0f);
    // Without measurements every gain stays 0, which also keeps the nan track levels out.
    if (! measured.empty())
        for (int64 k = 0; k <= last; ++k)
        {
            // For example, target -14, level -20 and amount 0.8 give 4.8 dB. A range of 6 keeps
            // it; a headroom of 3 then cuts it to 3.
            const float g = std::clamp ((p.effectiveTargetLufs - p.trackLevel[(size_t) k]) * s.amount, -s.rangeDb, s.rangeDb);
            gain[(size_t) k] = std::min (g, headroom[(size_t) k]);
        }

    // 10.
    for (int64 k = 0; k <= last; ++k)
    {
        double sum = 0.0, weights = 0.0;
        // The kernel is cut at both ends and its weights are renormalised, so edge steps are not
        // pulled toward 0 dB.
        for (auto j = -std::min (R, k); j <= std::min (R, last - k); ++j)
        {
            const double w = std::exp (-0.5 * ((double) j / sigmaSteps) * ((double) j / sigmaSteps));
            sum += w * gain[(size_t) (k + j)];
            weights += w;
        }
        const auto db = (float) (sum / weights);
        p.rideDb.push_back (db);
        // A ride at or below -200 dB becomes a linear gain of exactly 0.
        p.rideGain.push_back (db > -200.0f ? std::pow (10.0f, db / 20.0f) : 0.0f);
    }

    // 11. The limiter.
    const int64 N = slots;
    std::vector<float> gmax ((size_t) N);
    // With no slots the limiter and the peak figures are skipped, and `limiterGain` stays empty.
    if (N > 0)
    {
        const float ceiling = s.ceilingDb - 0.05f;
        // A ceiling at or below -100 dB gives a linear ceiling of 0, so any nonzero peak is pushed
        // to zero gain.
        const float ceilLin = ceiling > -100.0f ? std::pow (10.0f, ceiling / 20.0f) : 0.0f;
        const double dt = 32.0 / rate;
        const auto release = (float) std::exp (-dt / 0.08);
        // L is the number of slots in 3 ms, at least 1; the release recovers toward 1 with a 0.08
        // s time constant per slot.
        const int64 L = std::max ((int64) 1, (int64) std::round (0.003 / dt));
        std::vector<float> env ((size_t) N), hold ((size_t) N);
        float previous = 1.0f;
        for (int64 g = 0; g < N; ++g)
        {
            // The larger ride gain at the slot's start and end bounds the gain anywhere inside it.
            gmax[(size_t) g] = std::max (rideAt (p.rideGain, step, 32.0 * g), rideAt (p.rideGain, step, 32.0 * g + 32.0));
            const float pk = gmax[(size_t) g] * a.peakEnvelope[(size_t) g];
            const float need = pk > ceilLin ? ceilLin / pk : 1.0f;
            // Attack is instant through the min with `need`; otherwise the gain recovers from the
            // previous slot.
            previous = env[(size_t) g] = std::min (need, 1.0f - (1.0f - previous) * release);
        }
        // Looks 2L slots ahead, cut off at the last slot.
        for (int64 g = 0; g < N; ++g)
            hold[(size_t) g] = *std::min_element (env.begin() + g, env.begin() + std::min (g + 2 * L, N - 1) + 1);
        // A trailing mean of L+1 values in double prefix sums. Values before the start count as
        // v[0]: with L 2 and i 0 it gives (2·v0 + v0) / 3.
        auto movingAverage = [&] (const std::vector<float>& v)
        {
            std::vector<double> prefix ((size_t) N + 1, 0.0);
            for (int64 i = 0; i < N; ++i)
                prefix[(size_t) i + 1] = prefix[(size_t) i] + v[(size_t) i];
            std::vector<float> out ((size_t) N);
            for (int64 i = 0; i < N; ++i)
                out[(size_t) i] = (float) (((double) std::max (L - i, (int64) 0) * v[0]
                                            + (prefix[(size_t) i + 1] - prefix[(size_t) std::max (i - L, (int64) 0)]))
                                           / (double) (L + 1));
            return out;
        };
        auto b = movingAverage (movingAverage (hold));
        // Keeps the twice-smoothed gain from rising above the envelope at its own slot.
        for (int64 g = 0; g < N; ++g)
            b[(size_t) g] = std::min (b[(size_t) g], env[(size_t) g]);
        // Each slot takes the smallest gain of itself and its two neighbours, with a missing
        // neighbour counting as 1, widening every dip by one slot each side.
        for (int64 g = 0; g < N; ++g)
            p.limiterGain.push_back (std::min ({ g > 0 ? b[(size_t) g - 1] : 1.0f, b[(size_t) g], g + 1 < N ? b[(size_t) g + 1] : 1.0f }));
    }

    // 12. The figures.
    auto dbOf = [] (float v) { return v > 0.0f ? std::max (20.0f * std::log10 (v), -120.0f) : -120.0f; };
    if (N > 0)
    {
        float before = 0.0f, after = 0.0f, smallest = 1.0f;
        int64 reduced = 0;
        for (int64 g = 0; g < N; ++g)
        {
            before = std::max (before, a.peakEnvelope[(size_t) g]);
            after = std::max (after, a.peakEnvelope[(size_t) g] * gmax[(size_t) g] * p.limiterGain[(size_t) g]);
            smallest = std::min (smallest, p.limiterGain[(size_t) g]);
            // 10^-0.025 is a 0.5 dB reduction; only slots cut deeper count toward the percentage.
            reduced += p.limiterGain[(size_t) g] < std::pow (10.0f, -0.025f) ? 1 : 0;
        }
        p.truePeakBefore = dbOf (before);
        p.truePeakAfter = dbOf (after);
        // The deepest cut is reported as a positive dB figure, capped at 60.
        p.limiterMaxDb = smallest > 0.0f ? -std::max (20.0f * std::log10 (smallest), -60.0f) : 60.0f;
        p.limiterPercent = (float) (100.0 * (double) reduced / (double) N);
    }
    if (! measured.empty())
    {
        std::vector<float> after;
        for (int64 i = 0; i <= last; ++i)
            if (! std::isnan (level[(size_t) i]))
                after.push_back (level[(size_t) i] + p.rideDb[(size_t) i]);
        // Spread is the 90th minus the 10th percentile of the levels, before and after the ride.
        p.spreadBefore = percentileOf (measured, 0.9f) - percentileOf (measured, 0.1f);
        p.spreadAfter = percentileOf (after, 0.9f) - percentileOf (after, 0.1f);
    }
    // Both figures start at 0, so a plan that only cuts reports a boost of 0.
    for (float db : p.rideDb)
    {
        p.maxBoostDb = std::max (p.maxBoostDb, db);
        p.maxCutDb = std::max (p.maxCutDb, -db);
    }
    return p;
}

// The block gains for loudnessAfter, straight from their definition, with the plan's own
// fadeAt (tested on its own).
std::vector<float> literalBlockGains (const Analysis& a, const Plan& plan)
{
    std::vector<float> gains;
    // M slots per block, at least 1. A block past the last slot averages nothing and gets a
    // limiter factor of 1.
    const int64 M = std::max ((int64) 1, (int64) a.blockSize / 32);
    const auto slots = (int64) plan.limiterGain.size();
    for (size_t b = 0; b < a.blockPower.size(); ++b)
    {
        const double mid = ((double) b + 0.5) * a.blockSize;
        const float r = rideAt (plan.rideGain, plan.step, mid);
        const float f = plan.fadeAt (mid);
        // The block's first slot, found by integer division of its first sample by 32.
        const int64 s = ((int64) b * a.blockSize) / 32;
        double sum = 0.0;
        int64 count = 0;
        for (auto j = s; j < s + M && j < slots; ++j, ++count)
            sum += (double) plan.limiterGain[(size_t) j] * plan.limiterGain[(size_t) j];
        const double lim2 = count > 0 ? sum / (double) count : 1.0;
        // Squared amplitude gives a power gain. The grouping of the products is kept exactly,
        // since float multiplication order changes the last bits the test compares.
        gains.push_back (f * (r * r * f) * (float) lim2);
    }
    return gains;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // Bitwise, so nan steps compare equal and -0 differs from +0.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Where two vectors first differ, for the failure message.
std::string firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Reports a size mismatch first, then the first index whose bits differ.
    if (a.size() != b.size())
        return "sizes " + std::to_string (a.size()) + " and " + std::to_string (b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return "at " + std::to_string (i) + ": " + std::to_string (a[i]) + " and " + std::to_string (b[i]);
    return "none";
}
}

TEST (PlanLiteral, EveryValueMatchesTheLongWay)
{
    struct Case
    {
        const char* name;
        double rate;
        int64 samples;
        // A nonzero `fileLength` replaces the one `handAnalysis` gives, so the range can be cut
        // out of a longer file.
        int64 startSample, fileLength; // fileLength 0: the range is the whole file
        float musicFrom, musicTo;      // seconds; outside it digital silence
        Settings settings;
        // Each slot bursts with chance 1 / `burstEvery`.
        unsigned burstEvery; // one slot in about this many peaks over the ceiling, 0 none
    };

    // Starts from default `Settings` and applies one lambda's changes.
    auto with = [] (auto change)
    {
        Settings s;
        change (s);
        return s;
    };
    const Case cases[] = {
        { "cut range, fades, bursts", 44100.0, 44100LL * 200 + 17, 1000, 44100LL * 300, 5.0f, 190.0f,
          with ([] (Settings& s) { s.fadeInSeconds = 10.0f; s.fadeOutSeconds = 20.0f; }), 53 },
        { "exactly one second", 48000.0, 48000, 0, 0, 0.0f, 1.0f, {}, 53 },
        { "one second, music at the last step only", 44100.0, 44100, 0, 0, 0.9f, 1.0f, {}, 0 },
        { "music ends before the end, tight, fixed target", 22050.0, 22050LL * 90 + 5, 0, 22050LL * 95, 12.0f, 70.0f,
          with ([] (Settings& s) { s.ride = 2; s.autoTarget = false; s.targetLufs = -16.0f; s.fadeOutSeconds = 100.0f; }), 53 },
        { "smooth, half amount, low ceiling", 48000.0, 48000LL * 400 + 31, 0, 0, 0.0f, 400.0f,
          with ([] (Settings& s) { s.ride = 0; s.amount = 0.5f; s.ceilingDb = -6.0f; s.limitDb = 0.0f; s.rangeDb = 9.0f; }), 53 },
        { "no amount, deep limiter", 96000.0, 96000LL * 30 + 1, 0, 0, 0.0f, 30.0f,
          with ([] (Settings& s) { s.amount = 0.0f; s.limitDb = 6.0f; }), 53 },
        { "slow rate, two slots a step", 300.0, 300LL * 600 + 7, 3, 300LL * 700, 2.0f, 590.0f,
          with ([] (Settings& s) { s.fadeInSeconds = 3.0f; }), 53 },
        { "slower than a slot a step", 50.0, 50LL * 600 + 3, 0, 0, 0.0f, 600.0f, {}, 53 },
        { "silence", 44100.0, 44100LL * 20, 0, 0, 0.0f, 0.0f, {}, 0 },
        { "unknown ride mode", 44100.0, 44100LL * 100, 0, 0, 0.0f, 100.0f,
          with ([] (Settings& s) { s.ride = 7; s.ceilingDb = -120.0f; }), 53 },
        { "peaks far apart, each limited on its own", 44100.0, 44100LL * 300, 0, 0, 0.0f, 300.0f,
          with ([] (Settings& s) { s.limitDb = 6.0f; s.fadeOutSeconds = 4.0f; }), 30000 },
        { "peaks a few thousand slots apart", 48000.0, 48000LL * 120 + 9, 48000, 48000LL * 200, 1.0f, 119.0f, {}, 3000 },
    };

    // A fixed seed makes every run see the same data. All cases share this generator, so each
    // case's data depend on the cases before it.
    std::mt19937 random (23);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto analysis = testaudio::handAnalysis (c.rate, c.samples, -20.0f, 0.3f);
        analysis.info.startSample = c.startSample;
        if (c.fileLength > 0)
            analysis.info.fileLength = c.fileLength;

        // Tracks of 20 to 60 s at levels over 10 LU, a break inside each, music only
        // within [musicFrom, musicTo).
        std::uniform_real_distribution<float> trackLevel (-28.0f, -18.0f), wobble (-1.5f, 1.5f);
        std::uniform_real_distribution<float> peak (0.05f, 0.5f), burst (0.8f, 2.5f);
        std::uniform_int_distribution<int> trackLength (200, 600);
        float level = trackLevel (random);
        int left = trackLength (random);
        // `left` counts blocks down to the next track change, every 200 to 600 blocks. While it is
        // between 60 and 140 the level drops 12 dB for the break; outside the music window power
        // is 0.
        for (size_t b = 0; b < analysis.blockPower.size(); ++b)
        {
            if (--left <= 0)
            {
                level = trackLevel (random);
                left = trackLength (random);
            }
            const double t = (double) b * analysis.blockSize / c.rate;
            const bool music = t >= c.musicFrom && t < c.musicTo;
            const bool inBreak = left > 60 && left < 140;
            analysis.blockPower[b] = music ? testaudio::powerOf (level + wobble (random) - (inBreak ? 12.0f : 0.0f)) : 0.0f;
        }
        for (size_t g = 0; g < analysis.peakEnvelope.size(); ++g)
        {
            const double t = 32.0 * (double) g / c.rate;
            const bool music = t >= c.musicFrom && t < c.musicTo;
            // Slot g starts at sample 32g. Bursts of 0.8 to 2.5 go over full scale; ordinary peaks
            // stay at 0.05 to 0.5.
            analysis.peakEnvelope[g] = ! music ? 0.0f : (c.burstEvery > 0 && random() % c.burstEvery == 0 ? burst (random) : peak (random));
        }

        const auto plan = bexmoor::makePlan (analysis, c.settings);
        const auto expected = literalPlan (analysis, c.settings);

        // Vectors are compared bit for bit so any reordering of float arithmetic in the real plan
        // fails here.
        EXPECT_TRUE (sameBits (plan->shortTerm, expected.shortTerm)) << firstDifference (plan->shortTerm, expected.shortTerm);
        EXPECT_TRUE (sameBits (plan->trackLevel, expected.trackLevel)) << firstDifference (plan->trackLevel, expected.trackLevel);
        EXPECT_TRUE (sameBits (plan->rideDb, expected.rideDb)) << firstDifference (plan->rideDb, expected.rideDb);
        EXPECT_TRUE (sameBits (plan->rideGain, expected.rideGain)) << firstDifference (plan->rideGain, expected.rideGain);
        EXPECT_TRUE (sameBits (plan->limiterGain, expected.limiterGain)) << firstDifference (plan->limiterGain, expected.limiterGain);

        EXPECT_EQ (plan->autoTargetLufs, expected.autoTargetLufs);
        EXPECT_EQ (plan->effectiveTargetLufs, expected.effectiveTargetLufs);
        EXPECT_EQ (plan->spreadBefore, expected.spreadBefore);
        EXPECT_EQ (plan->spreadAfter, expected.spreadAfter);
        EXPECT_EQ (plan->maxBoostDb, expected.maxBoostDb);
        EXPECT_EQ (plan->maxCutDb, expected.maxCutDb);
        EXPECT_EQ (plan->limiterMaxDb, expected.limiterMaxDb);
        EXPECT_EQ (plan->limiterPercent, expected.limiterPercent);
        EXPECT_EQ (plan->truePeakBefore, expected.truePeakBefore);
        EXPECT_EQ (plan->truePeakAfter, expected.truePeakAfter);
        EXPECT_EQ (plan->fadeInStart, expected.fadeInStart);
        EXPECT_EQ (plan->fadeInEnd, expected.fadeInEnd);
        EXPECT_EQ (plan->fadeOutStart, expected.fadeOutStart);
        EXPECT_EQ (plan->fadeOutEnd, expected.fadeOutEnd);
        EXPECT_EQ (plan->edgeFadeIn, expected.edgeFadeIn);
        EXPECT_EQ (plan->edgeFadeOut, expected.edgeFadeOut);

        // Proves the bursts really reached the limiter, so its path was exercised.
        if (c.burstEvery > 0)
        {
            EXPECT_GT (plan->limiterMaxDb, 0.0f); // the limiter has work to do
        }

        // The before loudness uses no gains; the after loudness weights each block by the gains
        // built independently above.
        EXPECT_EQ (plan->loudnessBefore, analysis.integratedLoudness());
        const auto blockGains = literalBlockGains (analysis, *plan);
        EXPECT_EQ (plan->loudnessAfter, analysis.integratedLoudness (&blockGains));
    }
}
