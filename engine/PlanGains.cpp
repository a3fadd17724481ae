/*
 * Turns a plan into the gain for a sample position: the limiter gain interpolated between slot
 * centres, times the ride gain, times the fade factor. gainAt does this for one position; gains
 * fills a run of positions and calls fadeAt only outside the span that no fade or edge ramp
 * touches.
 */
#include "PlanSteps.h"

#include <algorithm>
#include <limits>

namespace bexmoor
{
namespace
{
// Rises through 60 dB on a straight line in decibels, exactly 0 at t = 0 and 1 at t = 1.
double fadeCurve (double t)
{
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    // At t = 0.5 this gives about 0.0307, near -30 dB, halfway along the 60 dB line.
    return (std::pow (10.0, -3.0 * (1.0 - t)) - 0.001) / 0.999;
}

// The limiter's gain between slot centres (slot g's value belongs to sample 32g + 16).
float limiterPart (const std::vector<float>& limiter, double position)
{
    // Position 32 gives u = 0.5, halfway between slots 0 and 1; positions before 16, and NaN, hold
    // slot 0's value, and those past the last centre hold the last. Callers check the vector is
    // not empty first.
    double u = (position - 16.0) / 32.0;
    if (! (u > 0.0))
        u = 0.0;
    if (u < (double) (limiter.size() - 1))
    {
        const auto i = (size_t) u; // floor, for u >= 0
        return limiter[i] + (limiter[i + 1] - limiter[i]) * (float) (u - (double) i);
    }
    return limiter.back();
}

bool hasFades (const Plan& plan)
{
    return plan.fadeInEnd > 0.0 || plan.fadeOutEnd > 0.0 || plan.edgeFadeIn > 0.0 || plan.edgeFadeOut > 0.0;
}
}

float Plan::fadeAt (double position) const
{
    float factor = 1.0f;
    const double lastSample = (double) (numSamples - 1);
    if (edgeFadeIn > 0.0 && position < edgeFadeIn)
        factor *= (float) std::max (position / edgeFadeIn, 0.0);
    if (edgeFadeOut > 0.0 && position > lastSample - edgeFadeOut)
        factor *= (float) std::max ((lastSample - position) / edgeFadeOut, 0.0);
    if (fadeInEnd > 0.0)
    {
        // Everything up to the fade-in start is silenced, not only the fade itself; the -1
        // defaults leave a fade off through the end > 0 tests.
        if (position <= fadeInStart)
            factor *= 0.0f;
        else if (position < fadeInEnd)
            factor *= (float) fadeCurve ((position - fadeInStart) / (fadeInEnd - fadeInStart));
    }
    if (fadeOutEnd > 0.0)
    {
        if (position >= fadeOutEnd)
            factor *= 0.0f;
        else if (position > fadeOutStart)
            factor *= (float) fadeCurve ((fadeOutEnd - position) / (fadeOutEnd - fadeOutStart));
    }
    return factor;
}

float Plan::gainAt (double position) const
{
    if (rideGain.empty() || limiterGain.empty())
        return 1.0f;
    return limiterPart (limiterGain, position) * rideGainAt (rideGain, step, position) * fadeAt (position);
}

void Plan::gains (float* out, int count, juce::int64 first) const
{
    if (count < 1)
        return;
    if (rideGain.empty() || limiterGain.empty())
    {
        std::fill (out, out + count, 1.0f);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        const auto position = (double) (first + i);
        out[i] = limiterPart (limiterGain, position) * rideGainAt (rideGain, step, position);
    }
    // With no fade or ramp set, fadeAt would give 1 everywhere, so the loop below is skipped.
    if (! hasFades (*this))
        return;

    // Between the fades and ramps every factor of fadeAt is left out, so it gives 1.
    double free0 = 0.0, free1 = std::numeric_limits<double>::infinity();
    if (edgeFadeIn > 0.0)
        free0 = std::max (free0, edgeFadeIn);
    if (fadeInEnd > 0.0)
        free0 = std::max (free0, fadeInEnd);
    if (edgeFadeOut > 0.0)
        free1 = std::min (free1, (double) (numSamples - 1) - edgeFadeOut);
    if (fadeOutEnd > 0.0)
        free1 = std::min (free1, fadeOutStart);
    for (int i = 0; i < count; ++i)
    {
        const auto position = (double) (first + i);
        if (position < free0 || position > free1)
            out[i] *= fadeAt (position);
    }
}
}
