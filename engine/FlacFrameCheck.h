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
    std::atomic<juce::int64> refused { 0 };   // frames refused
    // Where the audio handed on stopped at a refused frame: the end of the frame
    // delivered just before it, by that frame's own numbering. The earliest such
    // place; -1 while none. A refusal before anything was delivered (after a seek,
    // say) has no such place and is only counted.
    std::atomic<juce::int64> readableTo { -1 };
};

// The record of the decoder set up last on the calling thread, handed out once:
// null afterwards, or when no decoder was set up. JUCE's FLAC reader sets up its
// decoder in its constructor, so right after creating one this is its record.
std::shared_ptr<FlacFrames> takeFlacFramesOfLastDecoder();
} // namespace bexmoor
