/*
 * Builds analyses without audio. handAnalysis sizes the 0.1 s block array and the 32-sample slot
 * arrays from the length and fills each one evenly. setBlocks and setPeaks then overwrite, in
 * place, the entries whose start time falls in a range.
 */
#include "HandAnalysis.h"

#include <cmath>

namespace testaudio
{
float powerOf (float lufs)
{
    // Inverts loudness = -0.691 + 10·log10(power): -0.691 gives 1.0 and -10.691 gives 0.1.
    return (float) std::pow (10.0, (lufs + 0.691) / 10.0);
}

bexmoor::Analysis handAnalysis (double rate, juce::int64 numSamples, float blockLufs, float peak)
{
    bexmoor::Analysis a;
    a.info.sampleRate = rate;
    a.info.numChannels = 2;
    a.info.numSamples = numSamples;
    a.info.startSample = 0;
    a.info.fileLength = numSamples;
    // At 48000 Hz and 10000 samples this gives 4800-sample blocks, 3 blocks and 313 slots, both
    // counts rounded up.
    a.blockSize = std::max (1, (int) std::round (rate * 0.1));
    const auto blocks = (numSamples + a.blockSize - 1) / a.blockSize;
    const auto slots = (numSamples + 31) / 32;
    // A loudness at or below -120 gives a power of exactly 0.
    a.blockPower.assign ((size_t) blocks, blockLufs <= -120.0f ? 0.0f : powerOf (blockLufs));
    a.peakEnvelope.assign ((size_t) slots, peak);
    a.powerEnvelope.assign ((size_t) slots, peak * peak * 0.1f);
    return a;
}

void setBlocks (bexmoor::Analysis& analysis, double fromSeconds, double toSeconds, float lufs)
{
    const double rate = analysis.info.sampleRate;
    for (size_t b = 0; b < analysis.blockPower.size(); ++b)
    {
        // Block b starts at b·blockSize/rate, so at 48000 Hz the range [0.2, 0.5) sets blocks 2, 3
        // and 4.
        const double t = (double) b * analysis.blockSize / rate;
        if (t >= fromSeconds && t < toSeconds)
            analysis.blockPower[b] = lufs <= -120.0f ? 0.0f : powerOf (lufs);
    }
}

void setPeaks (bexmoor::Analysis& analysis, double fromSeconds, double toSeconds, float peak)
{
    const double rate = analysis.info.sampleRate;
    for (size_t g = 0; g < analysis.peakEnvelope.size(); ++g)
    {
        const double t = 32.0 * (double) g / rate;
        if (t >= fromSeconds && t < toSeconds)
            analysis.peakEnvelope[g] = peak;
    }
}
}
