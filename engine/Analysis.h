#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "AudioFile.h"

namespace bexmoor
{
// The immutable result of analysing a range: K-weighted block powers (100 ms blocks)
// and two envelopes in slots of 32 samples.
struct Analysis
{
    AudioInfo info;
    int blockSize = 4410;              // samples per loudness block
    std::vector<float> blockPower;     // per block: sum over channels of the K-weighted mean square
    std::vector<float> peakEnvelope;   // per slot: highest true-peak magnitude over all channels
    std::vector<float> powerEnvelope;  // per slot: mean square over samples and channels

    // BS.1770 gated loudness in LUFS, -120 when nothing is measurable. gains, when
    // given, holds one power gain per block applied before gating.
    float integratedLoudness (const std::vector<float>* gains = nullptr) const;
};

using Progress = std::function<bool (double)>;

// Blocks until finished, failed or cancelled. On failure returns null and sets error to
// "Cancelled." (untranslated) or to a translated message; on success error is empty.
// hardwareThreads: the machine's hardware thread count, 0 to ask the system (tests set it).
// The K-weighting filter for one sample rate: a high shelf then a high-pass, each a
// second-order section; the high-pass numerator is 1, -2, 1.
struct KWeighting
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // the shelf
    double highPassA1 = 0, highPassA2 = 0;         // the high-pass
};

KWeighting kWeightingFor (double sampleRate);

// The true-peak interpolator: for phase k (1..7, the point k/8 of a sample after x[p]),
// row k - 1 holds the 32 taps applied to x[p - 15] .. x[p + 16]. Built once, read-only.
using TruePeakTaps = std::array<std::array<float, 32>, 7>;
const TruePeakTaps& getTruePeakTaps();

// Chunk threads for a run: one below two hardware threads, else
// min(chunks, hardwareThreads - 1, 16).
int analysisThreadCount (juce::int64 chunks, int hardwareThreads);

std::unique_ptr<Analysis> analyse (const juce::File& file,
                                   juce::String& error,
                                   const Progress& progress,
                                   Range range = {},
                                   int hardwareThreads = 0);
}
