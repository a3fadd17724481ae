#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace bexmoor
{
// An MP3 (MPEG audio layer I, II or III) file read through libmpg123, or null when the
// file holds no frames it can decode.
//
// The reader's format name is "MP3 file"; it gives 32-bit float samples at the stream's
// rate and channel count, keeps the encoder delay and padding (no gapless trimming), and
// counts every frame in its length. The frame positions are found once per file version
// and shared by every reader of it, so opening again is cheap and any position is
// reached by decoding a few frames only. A read from any position gives exactly the
// samples that reading from the start gives.
std::unique_ptr<juce::AudioFormatReader> createMp3Reader (const juce::File& file);
}
