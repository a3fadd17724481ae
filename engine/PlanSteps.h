#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "Plan.h"

// The pieces makePlan is built from, shared by Plan.cpp, Limiter.cpp and PlanFigures.cpp.
namespace bexmoor
{
// The p-percentile of values: the value at index round((k - 1) * p) of their ascending
// order, found by selection. Reorders values; values must not be empty.
float percentile (std::vector<float>& values, float p);

// The ride part of a plan's gain at a sample position: linear between the step values,
// the first value at or before 0 and the last one past the end.
inline float rideGainAt (const std::vector<float>& rideGain, int step, double position)
{
    const double v = position / step;
    if (! (v > 0.0))
        return rideGain.front();
    if (v < (double) (rideGain.size() - 1))
    {
        const auto i = (size_t) v; // floor, for v >= 0
        return rideGain[i] + (rideGain[i + 1] - rideGain[i]) * (float) (v - (double) i);
    }
    return rideGain.back();
}

// What the limiter's pass over the slots learns on the way, for the figures.
struct LimiterSummary
{
    float peakBefore = 0.0f;     // largest peakEnvelope value
    float peakAfter = 0.0f;      // largest peak x ride x limiter
    float smallestGain = 1.0f;   // smallest limiterGain value
    juce::int64 slotsReduced = 0; // slots below -0.5 dB
    // Where the gains vary, as [first, end) slot ranges in order; between them each
    // stretch of gains holds one value.
    std::vector<std::pair<juce::int64, juce::int64>> stretches;
};

// Fills plan.limiterGain from the plan's ride and the analysis's true peaks.
LimiterSummary makeLimiter (Plan& plan, const Analysis& analysis);

// Sets the figures; level holds the measured window level per step, NaN where none.
void makeFigures (Plan& plan, const Analysis& analysis, const std::vector<float>& level,
                  const LimiterSummary& limiter);
}
