#pragma once

#include <map>
#include <memory>

#include <juce_core/juce_core.h>

// Broken headers are mended in memory only: a scan works out the bytes a header
// should hold, and HeaderFixStream shows those bytes to a reader in place of the
// file's own. Nothing is ever written to the recording.
namespace bexmoor
{
// Absolute byte offset in the file -> the byte a reader sees there instead.
using BytePatches = std::map<juce::int64, juce::uint8>;

// The patches a RIFF or RF64 WAV needs; empty when it needs none or the scan gives up.
BytePatches wavHeaderFixes (const juce::File& file);

// Adds the patches a FORM AIFF or AIFC needs; false when the file must not be opened at all.
bool aiffHeaderFixes (const juce::File& file, BytePatches& patches);

// How many samples a FLAC file really holds, from the frame headers near its end; -1 when unknown.
juce::int64 flacSamplesThere (const juce::File& file);

// What a FLAC file's STREAMINFO claims (all 36 bits of the total; JUCE's reader keeps
// 32) and the most samples its frame bytes can hold; both -1 when it is no FLAC stream.
struct FlacClaims
{
    juce::int64 totalSamples = -1;
    juce::int64 samplesAtMost = -1;
};

FlacClaims flacClaims (const juce::File& file);

// A file's stream with some of its bytes replaced wherever a read covers them.
class HeaderFixStream : public juce::InputStream
{
public:
    HeaderFixStream (std::unique_ptr<juce::InputStream> source, BytePatches patches);
    ~HeaderFixStream() override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
    BytePatches patches;
};
} // namespace bexmoor
