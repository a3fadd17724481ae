#pragma once

#include "HeaderRepair.h"

// JUCE's WAV and AIFF readers believe the sizes and counts a header declares: a
// chunk that claims 4 GiB is allocated in full before anything is read, a count
// of cue points or markers becomes that many rounds of metadata. These functions
// hold each chunk the readers look at to the bytes the file really holds: a size
// that runs past the end of the file, or a count whose entries cannot fit in the
// chunk, is patched down to what fits. An XML metadata chunk the reader's parser
// cannot take safely, or a chunk whose bytes the reader would read past, is hidden
// from it. A chunk that fits is left as it is.
namespace bexmoor::chunkfit
{
struct Scan
{
    juce::InputStream& in;
    juce::int64 fileSize;
    BytePatches& patches;
};

// The WAV chunk whose header is at offset: its size cut to the file and its counts
// to the size. Returns the size the reader will see.
juce::int64 fitWavChunk (Scan& scan, juce::int64 offset);

// True when the WAV reader ends its walk at the chunk whose header is at offset:
// an empty chunk it does not know.
bool wavReaderStopsAt (Scan& scan, juce::int64 offset);

// Every chunk from offset up to end, as the WAV reader walks them after the audio.
void fitWavChunksFrom (Scan& scan, juce::int64 offset, juce::int64 end);

// The counts in the AIFF chunk whose header is at offset, held to size, the bytes it holds.
void fitAiffCounts (Scan& scan, juce::int64 offset, juce::int64 size);

// Every chunk from offset up to end, as the AIFF reader walks them after the audio:
// sizes cut to the file, counts to the sizes, and the sample count of a COMM there
// to the soundBytes the SSND holds.
void fitAiffChunksFrom (Scan& scan, juce::int64 offset, juce::int64 end, juce::int64 soundBytes);
} // namespace bexmoor::chunkfit
