/*
 * Fills in the figures a plan shows the user once its ride and limiter exist: true peaks from the
 * limiter summary, the spread of the measured levels with and without the ride, the largest boost
 * and cut, how deep and how often the limiter works, and the integrated loudness before and after.
 * The loudness after comes from a power gain per analysis block, combining ride, fades and
 * limiter, which blockGains builds for the analysis to weigh its block powers with.
 */
#include "PlanSteps.h"

#include <algorithm>

namespace bexmoor
{
namespace
{
float peakFigure (float peak)
{
    // Floors at -120 dB, so a zero or negative peak reads -120; a peak of 0.5 reads about -6.02.
    return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -120.0f) : -120.0f;
}

// 0.9-percentile minus 0.1-percentile, both selected on the same working copy.
float spreadOf (std::vector<float>& values)
{
    const float high = percentile (values, 0.9f);
    return high - percentile (values, 0.1f);
}

// Each block's power gain after ride, fades and limiter. Outside the limiter's stretches
// a block's limiter gains are all one value.
std::vector<float> blockGains (const Plan& plan, const Analysis& analysis, const LimiterSummary& summary)
{
    const auto blocks = analysis.blockPower.size();
    const juce::int64 blockSize = std::max (analysis.blockSize, 1);
    const auto slots = (juce::int64) plan.limiterGain.size();
    // M is how many 32-sample limiter slots one block covers, at least one.
    const juce::int64 M = std::max<juce::int64> (1, blockSize / 32);
    const float* limiter = plan.limiterGain.data();
    std::vector<float> gains (blocks);
    size_t stretch = 0;
    for (size_t b = 0; b < blocks; ++b)
    {
        const double mid = ((double) b + 0.5) * (double) blockSize;
        const float r = rideGainAt (plan.rideGain, plan.step, mid);
        const float f = plan.fadeAt (mid);
        const juce::int64 s = ((juce::int64) b * blockSize) / 32;
        const auto to = std::min (s + M, slots);
        // The stretch index only moves forward, so this needs stretches ordered by slot and blocks
        // visited in order; a stretch ending at or before slot s is passed for good.
        while (stretch < summary.stretches.size() && summary.stretches[stretch].second <= s)
            ++stretch;
        const bool reduced = stretch < summary.stretches.size() && summary.stretches[stretch].first < to;
        double lim2 = 1.0;
        if (to > s && ! reduced)
        {
            lim2 = (double) limiter[s] * limiter[s];
        }
        else if (to > s)
        {
            // Four running sums keep the adds from waiting on each other.
            double sum[4] = {};
            auto j = s;
            for (; j + 4 <= to; j += 4)
                for (int k = 0; k < 4; ++k)
                    sum[k] += (double) limiter[j + k] * limiter[j + k];
            for (; j < to; ++j)
                sum[0] += (double) limiter[j] * limiter[j];
            lim2 = ((sum[0] + sum[1]) + (sum[2] + sum[3])) / (double) (to - s);
        }
        // A power gain: the fade and ride amplitudes squared, times the limiter's mean squared
        // gain over the block.
        gains[b] = f * (r * r * f) * (float) lim2;
    }
    return gains;
}
}

void makeFigures (Plan& plan, const Analysis& analysis, const std::vector<float>& level,
                  const LimiterSummary& limiter)
{
    // True peaks before and after (the fades are not counted).
    plan.truePeakBefore = peakFigure (limiter.peakBefore);
    plan.truePeakAfter = peakFigure (limiter.peakAfter);

    // Spreads of the measured track levels, without and with the ride.
    std::vector<float> before, after;
    for (size_t i = 0; i < level.size(); ++i)
        if (! std::isnan (level[i]))
        {
            before.push_back (level[i]);
            after.push_back (level[i] + plan.rideDb[i]);
        }
    if (! before.empty())
    {
        plan.spreadBefore = spreadOf (before);
        plan.spreadAfter = spreadOf (after);
    }

    for (float db : plan.rideDb)
    {
        plan.maxBoostDb = std::max (plan.maxBoostDb, db);
        plan.maxCutDb = std::max (plan.maxCutDb, -db);
    }

    const auto slots = (juce::int64) plan.limiterGain.size();
    if (slots > 0)
    {
        const float m = limiter.smallestGain;
        // A smallest gain of 0.5 gives 6.02 dB; the figure stops at 60 dB, which is also what a
        // zero gain reads.
        plan.limiterMaxDb = m > 0.0f ? 0.0f - std::max (20.0f * std::log10 (m), -60.0f) : 60.0f;
        plan.limiterPercent = (float) (100.0 * (double) limiter.slotsReduced / (double) slots);
    }

    plan.loudnessBefore = analysis.integratedLoudness();
    const auto gains = blockGains (plan, analysis, limiter);
    plan.loudnessAfter = analysis.integratedLoudness (&gains);
}
}
