#pragma once

#include <memory>

#include <juce_core/juce_core.h>

namespace bexmoor
{
// The file stream given to JUCE 7.0.5's FLAC reader, which passes every seek
// offset through an int: past 2 GiB the offset arrives negative (the file stream
// then loses its place and the decoder spins for ever at a false end), past 4 GiB
// it wraps. Below 4 GiB the real offset is the only one with those low 32 bits,
// so it is restored here; FLAC files of 4 GiB or more are not opened at all.
class FlacInputStream : public juce::InputStream
{
public:
    static constexpr juce::int64 largestFile = ((juce::int64) 1 << 32) - 1;

    explicit FlacInputStream (std::unique_ptr<juce::InputStream> source);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
};
} // namespace bexmoor
