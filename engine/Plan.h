#pragma once

#include <memory>
#include <vector>

#include "Analysis.h"

namespace bexmoor
{
// The nine leveling settings.
struct Settings
{
    bool autoTarget = true;
    float targetLufs = -10.0f;
    float amount = 1.0f;
    float rangeDb = 6.0f;
    int ride = 1; // 0 SMOOTH, 1 NORMAL, 2 TIGHT; anything else behaves as 1
    float ceilingDb = -0.1f;
    float limitDb = 1.0f;
    float fadeInSeconds = 0.0f;
    float fadeOutSeconds = 0.0f;
};

// The immutable leveling plan: a slow gain ride per 0.5 s step, a look-ahead limiter per
// 32-sample slot, fades, and the figures shown to the user.
struct Plan
{
    double sampleRate = 44100.0;
    juce::int64 numSamples = 0;
    int step = 22050;
    Settings settings;
    float effectiveTargetLufs = -10.0f;

    std::vector<float> shortTerm;
    std::vector<float> trackLevel;
    std::vector<float> rideDb;
    std::vector<float> rideGain;
    std::vector<float> limiterGain;

    float loudnessBefore = -120.0f;
    float loudnessAfter = -120.0f;
    float spreadBefore = 0.0f;
    float spreadAfter = 0.0f;
    float maxBoostDb = 0.0f;
    float maxCutDb = 0.0f;
    float limiterMaxDb = 0.0f;
    float limiterPercent = 0.0f;
    float autoTargetLufs = -120.0f;
    float truePeakBefore = -120.0f;
    float truePeakAfter = -120.0f;

    double fadeInStart = -1.0;
    double fadeInEnd = -1.0;
    double fadeOutStart = -1.0;
    double fadeOutEnd = -1.0;
    double edgeFadeIn = 0.0;
    double edgeFadeOut = 0.0;

    float gainAt (double position) const;
    void gains (float* out, int count, juce::int64 first) const;
    float fadeAt (double position) const;
};

std::shared_ptr<Plan> makePlan (const Analysis& analysis, const Settings& settings);

// Whether two settings make the same plan of an analysis: every field alike, the target
// only when AUTO is off (with AUTO on it takes the set's own level).
bool sameLeveling (const Settings& a, const Settings& b);
}
