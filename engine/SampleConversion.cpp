#include "SampleConversion.h"

namespace bexmoor
{
namespace
{
// llround's rounding, without the library call: truncation toward zero is exact
// and so is the remainder, for every value the clamp lets through.
inline juce::int64 roundHalfAway (double v) noexcept
{
    const auto t = (juce::int64) v;
    const double rest = v - (double) t;
    return t + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
}
}

void toIntegers (const float* samples, const float* gains, int numSamples,
                 int bitsPerSample, DitherNoise& noise, int* out) noexcept
{
    const double scale = (double) (1LL << (bitsPerSample - 1));
    const double low = -scale, high = scale - 1.0;
    const int shift = 32 - bitsPerSample;
    const bool dithered = bitsPerSample < 25;
    constexpr float unit = 1.0f / 4294967296.0f; // 2^-32

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        double v = scale * (double) x;

        if (dithered && gains[i] != 1.0f && x != 0.0f)
        {
            const float u1 = (float) noise.next() * unit;
            const float u2 = (float) noise.next() * unit;
            v += (double) (u1 - u2);
        }

        // Clamping before rounding gives the same result and keeps the cast in range;
        // a NaN (no comparison holds) becomes silence.
        if (! (v >= low - 1.0 && v <= high + 1.0))
            v = v > 0.0 ? high + 1.0 : (v < 0.0 ? low - 1.0 : 0.0);
        const auto q = juce::jlimit ((juce::int64) low, (juce::int64) high, roundHalfAway (v));
        out[i] = (int) (juce::uint32) ((juce::uint64) q << shift);
    }
}
}
