#pragma once

#include <juce_core/juce_core.h>

namespace bexmoor
{
// Fixed-seed 32-bit xorshift (13, 17, 5): the same export always draws the same dither.
struct DitherNoise
{
    juce::uint32 state = 0x9E3779B9u;

    juce::uint32 next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Converts gained samples to left-justified 32-bit integers at the given depth
// (8, 16, 24 or 32). Below 25 bits, samples whose gain is not exactly 1 and which are
// not exact silence get triangular dither of one LSB; the rest round exactly, so an
// untouched sample keeps its value. Rounding is half away from zero, then clamped.
void toIntegers (const float* samples, const float* gains, int numSamples,
                 int bitsPerSample, DitherNoise& noise, int* out) noexcept;
}
