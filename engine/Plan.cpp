#include "PlanSteps.h"

#include <algorithm>
#include <limits>

namespace bexmoor
{
namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float musicFloor = -50.0f; // short-term loudness above this counts as music

float finiteOr (float value, float fallback)
{
    return std::isfinite (value) ? value : fallback;
}

float within (float value, float lo, float hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

// Settings come from a file the user can edit: anything not finite takes its default, a
// negative range means no ride, and decibel values stay where every gain and power is a
// finite float (no knob reaches anywhere near 200 dB).
Settings saneSettings (Settings s)
{
    const Settings d;
    s.targetLufs = within (finiteOr (s.targetLufs, d.targetLufs), -200.0f, 200.0f);
    s.amount = finiteOr (s.amount, d.amount);
    s.rangeDb = within (finiteOr (s.rangeDb, d.rangeDb), 0.0f, 200.0f);
    s.ceilingDb = within (finiteOr (s.ceilingDb, d.ceilingDb), -200.0f, 200.0f);
    s.limitDb = within (finiteOr (s.limitDb, d.limitDb), -200.0f, 200.0f);
    s.fadeInSeconds = finiteOr (s.fadeInSeconds, d.fadeInSeconds);
    s.fadeOutSeconds = finiteOr (s.fadeOutSeconds, d.fadeOutSeconds);
    return s;
}

// Rounds half away from zero and converts without overflow; NaN gives lo.
int roundedCount (double value, int lo, int hi)
{
    const double r = std::round (value);
    return r >= (double) hi ? hi : (r > (double) lo ? (int) r : lo);
}

struct RideMode
{
    double windowSeconds;
    double sigmaSeconds;
};

RideMode rideMode (int ride)
{
    if (ride == 0)
        return { 150.0, 6.0 }; // SMOOTH
    if (ride == 2)
        return { 80.0, 2.5 }; // TIGHT
    return { 120.0, 4.0 };    // NORMAL, and anything unknown
}

// Short-term (3 s) loudness per step: the 30 blocks centred on the step.
void shortTermLoudness (Plan& plan, const Analysis& analysis, size_t numSteps)
{
    const auto& power = analysis.blockPower;
    const auto blocks = (juce::int64) power.size();
    plan.shortTerm.resize (numSteps);
    for (size_t i = 0; i < numSteps; ++i)
    {
        const auto centre = 5 * (juce::int64) i;
        const auto from = std::max<juce::int64> (centre - 15, 0);
        const auto to = std::min<juce::int64> (centre + 15, blocks);
        float value = -120.0f;
        if (to > from)
        {
            double sum = 0.0;
            for (auto b = from; b < to; ++b)
                sum += power[(size_t) b];
            const double mean = sum / (double) (to - from);
            if (mean > 1e-13)
                value = (float) (-0.691 + 10.0 * std::log10 (mean));
        }
        plan.shortTerm[i] = value;
    }
}

// Largest of n floats, 0 for none; several running maxima so the loop pipelines.
float largest (const float* values, juce::int64 n)
{
    float m[8] = {};
    juce::int64 i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            m[k] = values[i + k] > m[k] ? values[i + k] : m[k];
    for (; i < n; ++i)
        m[0] = values[i] > m[0] ? values[i] : m[0];
    return std::max ({ m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7] });
}

float peakDbOf (float peak)
{
    return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -200.0f) : -200.0f;
}

// Per step, the true peak in dB over the slots of the step before to the step after.
std::vector<float> peakDbPerStep (const Analysis& analysis, int step, size_t numSteps)
{
    const auto& peaks = analysis.peakEnvelope;
    const auto slots = (juce::int64) peaks.size();
    const juce::int64 q = step / 32;
    std::vector<float> peakDb (numSteps, -200.0f);
    if (slots == 0)
        return peakDb;
    if (q == 0)
    {
        std::fill (peakDb.begin(), peakDb.end(), peakDbOf (peaks[0]));
        return peakDb;
    }

    // Step j's span [(j - 1)q, (j + 1)q] is the chunks j - 1 and j plus one slot.
    auto chunkMax = [&] (juce::int64 c)
    {
        const auto from = std::min (c * q, slots);
        return largest (peaks.data() + from, std::min (from + q, slots) - from);
    };
    float before = 0.0f;
    float here = chunkMax (0);
    for (size_t j = 0; j < numSteps; ++j)
    {
        const auto jj = (juce::int64) j;
        const float after = chunkMax (jj + 1);
        float m = std::max (before, here);
        const auto edge = (jj + 1) * q;
        if (edge < slots)
            m = std::max (m, peaks[(size_t) edge]);
        peakDb[j] = peakDbOf (m);
        before = here;
        here = after;
    }
    return peakDb;
}
}

float percentile (std::vector<float>& values, float p)
{
    const auto k = (juce::int64) values.size();
    const float r = std::round ((float) (k - 1) * p);
    const auto index = r <= 0.0f ? juce::int64 { 0 } : std::min ((juce::int64) r, k - 1);
    std::nth_element (values.begin(), values.begin() + index, values.end());
    return values[(size_t) index];
}

bool sameLeveling (const Settings& a, const Settings& b)
{
    // A value that is not a number counts as itself, or a plan asked for with it would never match.
    const auto same = [] (float x, float y) { return x == y || (std::isnan (x) && std::isnan (y)); };

    return a.autoTarget == b.autoTarget && (a.autoTarget || same (a.targetLufs, b.targetLufs))
        && same (a.amount, b.amount) && same (a.rangeDb, b.rangeDb) && a.ride == b.ride
        && same (a.ceilingDb, b.ceilingDb) && same (a.limitDb, b.limitDb)
        && same (a.fadeInSeconds, b.fadeInSeconds) && same (a.fadeOutSeconds, b.fadeOutSeconds);
}

std::shared_ptr<Plan> makePlan (const Analysis& analysis, const Settings& requested)
{
    auto plan = std::make_shared<Plan>();
    const Settings settings = saneSettings (requested);
    plan->settings = settings;
    plan->sampleRate = analysis.info.sampleRate;
    plan->numSamples = std::max<juce::int64> (analysis.info.numSamples, 0);
    plan->step = 5 * std::max (analysis.blockSize, 1);

    // 1. Grid and short-term loudness.
    const int step = plan->step;
    const auto numSteps = (size_t) (plan->numSamples / step + 1);
    const auto last = (juce::int64) numSteps - 1;
    shortTermLoudness (*plan, analysis, numSteps);
    const auto& shortTerm = plan->shortTerm;

    // 2. Ride-mode constants, in steps.
    const double stepSeconds = step / plan->sampleRate;
    const auto mode = rideMode (settings.ride);
    const int W = std::max (roundedCount (mode.windowSeconds / stepSeconds, 0, 1 << 24), 2);
    const double sigmaSteps = mode.sigmaSeconds / stepSeconds;
    const int R = roundedCount (std::ceil (3.0 * sigmaSteps), 0, 1 << 24);
    const int minCount = roundedCount (12.0 / stepSeconds, 0, 1 << 24);

    // 3. Music start and end (step 0 is never the end).
    juce::int64 musicStart = last;
    for (juce::int64 i = 0; i < last; ++i)
        if (shortTerm[(size_t) i] > musicFloor)
        {
            musicStart = i;
            break;
        }
    juce::int64 musicEnd = 0;
    for (juce::int64 j = last; j >= 1; --j)
        if (shortTerm[(size_t) j] > musicFloor)
        {
            musicEnd = j;
            break;
        }

    // 4. Edge ramps where the range is cut out of a longer file; fades on the music.
    const double rate = plan->sampleRate;
    if (analysis.info.startSample >= 1)
        plan->edgeFadeIn = 0.01 * rate;
    if (analysis.info.startSample + analysis.info.numSamples < analysis.info.fileLength)
        plan->edgeFadeOut = 0.01 * rate;
    {
        const double start = (double) musicStart * step;
        const double end = (double) musicEnd * step;
        const double half = end > start ? (end - start) / 2.0 : 0.0;
        const double fadeIn = std::min (half, rate * settings.fadeInSeconds);
        if (fadeIn > 0.0)
        {
            plan->fadeInStart = start;
            plan->fadeInEnd = start + fadeIn;
        }
        const double fadeOut = std::min (half, rate * settings.fadeOutSeconds);
        if (fadeOut > 0.0)
        {
            plan->fadeOutStart = end - fadeOut;
            plan->fadeOutEnd = end;
        }
    }

    // 5. Window levels. Both looks at a step are spans of W steps, so the level of the
    // span starting at step a serves the steps a + W - d and a + d alike. The spans are
    // walked in order with their values kept sorted (both ends only move forward), so
    // each level is the value at its rank, as selecting it from the span would give.
    const juce::int64 d = W / 10;
    const juce::int64 firstSpan = d - W;
    const auto spanCount = (size_t) (last - d - firstSpan + 1);
    std::vector<float> spanLevels (spanCount, nan);
    {
        const juce::int64 shortestSpan = std::min<juce::int64> (musicEnd - musicStart, W) / 2;
        std::vector<float> sorted;
        sorted.reserve ((size_t) W + 1);
        juce::int64 lo = std::max (firstSpan, musicStart), hi = lo - 1; // what sorted holds
        for (size_t s = 0; s < spanCount; ++s)
        {
            const auto a = firstSpan + (juce::int64) s;
            const auto from = std::max (a, musicStart);
            const auto to = std::min (a + W, musicEnd);
            for (; hi < to; ++hi)
            {
                const float v = shortTerm[(size_t) hi + 1];
                if (hi + 1 >= lo && v > musicFloor)
                    sorted.insert (std::upper_bound (sorted.begin(), sorted.end(), v), v);
            }
            for (; lo < from; ++lo)
            {
                const float v = shortTerm[(size_t) lo];
                if (lo <= hi && v > musicFloor)
                    sorted.erase (std::lower_bound (sorted.begin(), sorted.end(), v));
            }
            const auto k = (juce::int64) sorted.size();
            if (to - from < shortestSpan || k < minCount || k == 0)
                continue;
            const float r = std::round ((float) (k - 1) * 0.9f);
            spanLevels[s] = sorted[(size_t) std::min ((juce::int64) r, k - 1)];
        }
    }
    auto spanLevel = [&] (juce::int64 a) { return spanLevels[(size_t) (a - firstSpan)]; };

    std::vector<float> level (numSteps, nan);
    std::vector<float> measured;
    measured.reserve (numSteps);
    for (juce::int64 i = 0; i <= last; ++i)
    {
        if (! (shortTerm[(size_t) i] > musicFloor))
            continue;
        const float behind = spanLevel (i + d - W);
        const float ahead = spanLevel (i - d);
        const float value = std::isnan (behind) ? ahead : (std::isnan (ahead) ? behind : std::min (behind, ahead));
        level[(size_t) i] = value;
        if (! std::isnan (value))
            measured.push_back (value);
    }
    const bool anyLevel = ! measured.empty();

    // 6. Track level: the levels with their gaps filled.
    plan->trackLevel.assign (numSteps, nan);
    if (anyLevel)
    {
        auto& track = plan->trackLevel;
        juce::int64 previous = -1;
        for (juce::int64 j = 0; j <= last; ++j)
        {
            if (std::isnan (level[(size_t) j]))
                continue;
            const float y = level[(size_t) j];
            if (previous < 0)
            {
                std::fill (track.begin(), track.begin() + j, y);
            }
            else
            {
                const float x = level[(size_t) previous];
                for (auto k = previous + 1; k < j; ++k)
                    track[(size_t) k] = x + (y - x) * (float) (k - previous) / (float) (j - previous);
            }
            track[(size_t) j] = y;
            previous = j;
        }
        std::fill (track.begin() + previous + 1, track.end(), level[(size_t) previous]);
    }

    // 7. Headroom: how far the ride may lift each step before its peaks, and those
    // within R steps, pass the ceiling plus what the limiter may take.
    std::vector<float> headroom (numSteps);
    {
        const auto peakDb = peakDbPerStep (analysis, step, numSteps);
        const float room = (settings.ceilingDb - 0.05f) + settings.limitDb;
        for (juce::int64 k = 0; k <= last; ++k)
        {
            float m = -200.0f;
            const auto to = std::min<juce::int64> (k + R, last);
            for (auto j = std::max<juce::int64> (k - R, 0); j <= to; ++j)
                m = std::max (m, peakDb[(size_t) j]);
            headroom[(size_t) k] = room - m;
        }
    }

    // 8. Automatic target: the set's typical track level, lowered where the peaks would
    // otherwise need more limiting than allowed.
    if (anyLevel)
    {
        std::vector<float> work (measured);
        const float median = percentile (work, 0.5f);
        work.clear();
        const float share = std::max (settings.amount, 0.05f);
        for (size_t i = 0; i < numSteps; ++i)
            if (! std::isnan (level[i]))
                work.push_back (level[i] + headroom[i] / share);
        plan->autoTargetLufs = std::min (percentile (work, 0.1f), median);
    }
    plan->effectiveTargetLufs = settings.autoTarget ? plan->autoTargetLufs : settings.targetLufs;

    // 9. Raw gain per step.
    std::vector<float> gain (numSteps, 0.0f);
    if (anyLevel)
    {
        const float range = settings.rangeDb;
        for (size_t k = 0; k < numSteps; ++k)
        {
            float g = (plan->effectiveTargetLufs - plan->trackLevel[k]) * settings.amount;
            g = g > range ? range : (g < -range ? -range : g);
            gain[k] = std::min (g, headroom[k]);
        }
    }

    // 10. The ride: a Gaussian smoothing of the raw gains, renormalised at the ends.
    {
        std::vector<double> weight ((size_t) (2 * R + 1));
        for (int j = -R; j <= R; ++j)
            weight[(size_t) (j + R)] = j == 0 ? 1.0 : std::exp (-0.5 * ((double) j / sigmaSteps) * ((double) j / sigmaSteps));
        plan->rideDb.resize (numSteps);
        plan->rideGain.resize (numSteps);
        for (juce::int64 k = 0; k <= last; ++k)
        {
            double sum = 0.0, weights = 0.0;
            const auto to = std::min<juce::int64> (R, last - k);
            for (auto j = -std::min<juce::int64> (R, k); j <= to; ++j)
            {
                const double w = weight[(size_t) (j + R)];
                sum += w * gain[(size_t) (k + j)];
                weights += w;
            }
            const auto db = (float) (sum / weights);
            plan->rideDb[(size_t) k] = db;
            plan->rideGain[(size_t) k] = db > -200.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
        }
    }

    // 11 and 12. The limiter and the figures.
    const auto limiter = makeLimiter (*plan, analysis);
    makeFigures (*plan, analysis, level, limiter);
    return plan;
}
}
