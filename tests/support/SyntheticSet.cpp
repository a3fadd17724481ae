#include "SyntheticSet.h"
#include "HandAnalysis.h"

#include <cmath>

namespace testaudio
{
bexmoor::Analysis syntheticSet (double seconds, double rate)
{
    auto a = handAnalysis (rate, (juce::int64) std::llround (seconds * rate), -120.0f, 0.0f);

    // Five tracks repeated over the set; a break fills 60-72 % of each.
    const float levels[] = { -12.0f, -7.0f, -16.0f, -9.0f, -11.0f };
    const double trackLength = juce::jmax (seconds / 5.0, 1.0);
    juce::Random random (7);

    const auto levelAt = [&] (double t)
    {
        const auto track = (int) (t / trackLength);
        const auto within = t / trackLength - track;
        const auto level = levels[track % 5];
        return within >= 0.6 && within < 0.72 ? level - 16.0f : level;
    };

    for (size_t b = 0; b < a.blockPower.size(); ++b)
    {
        const auto t = (double) b * a.blockSize / rate;
        a.blockPower[b] = powerOf (levelAt (t) + 1.5f * (random.nextFloat() - 0.5f));
    }

    for (size_t k = 0; k < a.peakEnvelope.size(); ++k)
    {
        const auto t = 32.0 * (double) k / rate;
        const auto beat = std::abs (std::sin (juce::MathConstants<double>::pi * 2.0 * t)); // 120 bpm
        const auto level = levelAt (t);
        const auto body = std::pow (10.0f, (level + 7.0f) / 20.0f);
        const auto music = juce::jmin (1.0f, body * (0.55f + 0.45f * (float) beat) * (0.8f + 0.3f * random.nextFloat()));
        // The quiet tracks are the dynamic ones: a hit on every beat reaches near full
        // scale, so boosting them needs the limiter.
        const bool hit = level <= -12.0f && level > -20.0f && std::fmod (t, 0.5) < 0.01;
        a.peakEnvelope[k] = hit ? juce::jmax (music, 0.93f) : music;
        a.powerEnvelope[k] = music * music * 0.12f;
    }
    return a;
}
}
