/*
 * Keeps the user's trim inside the recording and at least shortestTrim long, and builds both
 * single-handle moves on fitTrim. Finds the music by testing 3-second loudness windows every five
 * analysis blocks, forward from the start and backward from the end, against a threshold 20 LU
 * below the integrated loudness.
 */
#include "Trim.h"

#include <cmath>

namespace bexmoor
{
Trim fitTrim (double start, double end, double duration)
{
    Trim t;
    // Example: duration 25 and start 20 give start 15, the latest start that still leaves 10 s;
    // duration 6 gives start 0.
    t.start = start < 0.0 ? 0.0 : std::min (start, std::max (duration - shortestTrim, 0.0));
    // The end is at least start + 10 but never past the duration: with duration 6 and start 0 the
    // end becomes 6.
    t.end = std::max (std::min (t.start + shortestTrim, duration), std::min (duration, end));
    return t;
}

Trim withStartAt (Trim trim, double start, double duration)
{
    return fitTrim (std::min (start, trim.end - shortestTrim), trim.end, duration);
}

Trim withEndAt (Trim trim, double end, double duration)
{
    return fitTrim (trim.start, std::max (end, trim.start + shortestTrim), duration);
}

namespace
{
// The 3-s loudness centred on step boundary k (the blocks [5k - 15, 5k + 15) that exist).
float windowLoudness (const Analysis& a, juce::int64 k)
{
    const auto blocks = (juce::int64) a.blockPower.size();
    // Clamping before subtracting keeps the window inside the blocks: for k = 1 it covers blocks 0
    // to 19.
    const auto first = std::max (5 * k, (juce::int64) 15) - 15;
    const auto end = std::min (5 * k + 15, blocks);

    if (end <= first)
        return -120.0f;

    double sum = 0.0;
    for (auto b = first; b < end; ++b)
        sum += a.blockPower[(size_t) b];

    const auto mean = sum / (double) (end - first);
    return mean > 1e-13 ? (float) (10.0 * std::log10 (mean) - 0.691) : -120.0f;
}
}

Trim findMusic (const Analysis& a)
{
    const auto fs = a.info.sampleRate;
    if (! (fs > 0.0))
        return {};

    const auto threshold = a.integratedLoudness() - 20.0f;
    const auto isMusic = [&] (juce::int64 k) { return windowLoudness (a, k) >= threshold; };

    // Every product below is 64-bit: sets past 2^31 samples (13.5 h at 44.1 kHz) are real.
    const auto step = 5 * (juce::int64) a.blockSize;
    const auto total = a.info.numSamples;
    const auto n = total / step;

    auto first = n;
    for (juce::int64 k = 0; k < n; ++k)
        if (isMusic (k)) { first = k; break; }

    auto last = first;
    // The backward scan starts at n, which may test a partial window past the last full step, and
    // stops above first, so last is never before first.
    for (auto k = n; k > first; --k)
        if (isMusic (k)) { last = k; break; }

    const auto startSample = std::max (first * step - (juce::int64) fs, (juce::int64) 0);
    const auto endSample = std::max (std::min (last * step + (juce::int64) (2.0 * fs), total), startSample);

    return { (double) (startSample + a.info.startSample) / fs, (double) (endSample + a.info.startSample) / fs };
}
}
