#pragma once

#include <atomic>
#include <memory>

#include <juce_core/juce_core.h>

namespace bexmoor
{
// What the frame check (FlacFrameCheck.cpp) saw of one FLAC decoder's frames. The
// decoder is JUCE's, deep inside its reader; the record is shared with whoever
// holds that reader, and outlives the decoder.
struct FlacFrames
{
    std::atomic<juce::int64> delivered { 0 }; // frames handed on to the reader
    std::atomic<juce::int64> refusedAt { -1 }; // first sample of the earliest frame refused, -1 while none
};

// The record of the decoder set up last on the calling thread, handed out once:
// null afterwards, or when no decoder was set up. JUCE's FLAC reader sets up its
// decoder in its constructor, so right after creating one this is its record.
std::shared_ptr<FlacFrames> takeFlacFramesOfLastDecoder();
} // namespace bexmoor
