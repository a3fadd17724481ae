#pragma once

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
std::unique_ptr<Analysis> analyse (const juce::File& file,
                                   juce::String& error,
                                   const Progress& progress,
                                   Range range = {},
                                   int hardwareThreads = 0);
}
