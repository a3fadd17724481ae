#include "ChunkFit.h"

#include "HeaderBytes.h"

namespace bexmoor::chunkfit
{
using namespace headerbytes;

namespace
{
// The reader skips a chunk or sub-chunk whose name it does not know, keeping its
// size; one byte of the name is enough (a damaged header may hold thousands).
void hideChunk (Scan& scan, juce::int64 offset)
{
    scan.patches[offset] = (juce::uint8) '-';
}

// A size whose chunk (with its pad byte) runs past the end of the file becomes
// the even number of bytes the file holds: the readers step over odd sizes plus
// one, and a step past the end keeps some of their loops turning for ever.
juce::int64 fitSize (Scan& scan, juce::int64 offset, juce::int64 size, bool bigEndian)
{
    const auto rest = scan.fileSize - (offset + 8);

    if (size + (size & 1) <= rest)
        return size;

    const auto fitted = rest - (rest & 1);

    if (bigEndian)
        writeBE (scan.patches, offset + 4, (juce::uint64) fitted, 4);
    else
        writeLE (scan.patches, offset + 4, (juce::uint64) fitted, 4);

    return fitted;
}

// A count above the number of entries that fit is lowered to that number.
void capCount (Scan& scan, juce::int64 at, int numBytes, bool bigEndian, juce::int64 fits)
{
    if ((juce::int64) readAt (scan.in, at, numBytes, bigEndian) <= fits)
        return;

    if (bigEndian)
        writeBE (scan.patches, at, (juce::uint64) fits, numBytes);
    else
        writeLE (scan.patches, at, (juce::uint64) fits, numBytes);
}

// LIST/adtl: a label, note or text sub-chunk shorter than its fixed fields gives
// the reader a negative text length, and it then reads the rest of the file for
// each such sub-chunk. Those are hidden; the walk steps as the reader does, with
// its 32-bit sums.
void fitAdtl (Scan& scan, juce::int64 p, juce::int64 end)
{
    while (p < end && p + 8 <= scan.fileSize)
    {
        const auto sub = chunkHeaderAt (scan.in, p, false);
        const auto length = (juce::uint32) sub.size;
        const juce::uint32 fixedFields = sub.is ("labl") || sub.is ("note") ? 4 : sub.is ("ltxt") ? 20 : 0;

        if (fixedFields > 0 && (juce::uint32) (length - fixedFields) >= 0x80000000u)
            hideChunk (scan, p);

        p += 8 + (juce::int64) (juce::uint32) (length + (length & 1));
    }
}

// The chunks JUCE's WAV reader reads; at an empty chunk of any other name it stops.
bool wavReaderReads (const ChunkHeader& h)
{
    for (auto* id : { "fmt ", "data", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
        if (h.is (id))
            return true;

    return false;
}

// AIFF markers and comments: count entries from the chunk's data + 2, each a fixed
// part and a text whose length the entry gives; entries that do not end inside
// the chunk are not counted.
template <typename EntryEnd>
void fitAiffEntries (Scan& scan, juce::int64 offset, juce::int64 size, EntryEnd entryEnd)
{
    if (size < 2) // no room for the count: the reader would take the next chunk's bytes as one
    {
        hideChunk (scan, offset);
        return;
    }

    const auto count = (juce::int64) be (scan.in, offset + 8, 2);
    const auto end = offset + 8 + size;
    juce::int64 fits = 0;

    for (auto p = offset + 10; fits < count;)
    {
        const auto next = entryEnd (p);

        if (next > end)
            break;

        ++fits;
        p = next;
    }

    capCount (scan, offset + 8, 2, true, fits);
}
} // namespace

juce::int64 fitWavChunk (Scan& scan, juce::int64 offset)
{
    const auto h = chunkHeaderAt (scan.in, offset, false);
    const auto size = fitSize (scan, offset, h.size, false);

    if (h.is ("cue ") && size >= 4)
        capCount (scan, offset + 8, 4, false, (size - 4) / 24); // 4-byte count, 24-byte cue points
    else if (h.is ("smpl") && size >= 32)
        capCount (scan, offset + 8 + 28, 4, false, size >= 36 ? (size - 36) / 24 : 0); // loops after 36 bytes
    else if (h.is ("LIST") && size >= 4 && idAt (scan.in, offset + 8, "adtl"))
        fitAdtl (scan, offset + 12, offset + 8 + size + (size & 1));

    return size;
}

bool wavReaderStopsAt (Scan& scan, juce::int64 offset)
{
    const auto h = chunkHeaderAt (scan.in, offset, false);
    return h.size == 0 && ! wavReaderReads (h);
}

void fitWavChunksFrom (Scan& scan, juce::int64 offset, juce::int64 end)
{
    while (offset < end && offset + 8 <= scan.fileSize)
    {
        if (wavReaderStopsAt (scan, offset))
            return;

        const auto size = fitWavChunk (scan, offset);
        offset += 8 + size + (size & 1);
    }
}

void fitAiffCounts (Scan& scan, juce::int64 offset, juce::int64 size)
{
    auto h = chunkHeaderAt (scan.in, offset, true);
    h.size = size;

    if (h.is ("MARK"))
        // id 2, position 4, then a text of n bytes after its length byte, padded to an even total
        fitAiffEntries (scan, offset, h.size, [&] (juce::int64 p)
        {
            if (p + 7 > offset + 8 + h.size)
                return p + 7;

            const auto n = (juce::int64) readAt (scan.in, p + 6, 1, true);
            return p + 7 + n + ((n & 1) == 0 ? 1 : 0);
        });
    else if (h.is ("COMT"))
        // time 4, marker 2, text length 2, then the text padded to even
        fitAiffEntries (scan, offset, h.size, [&] (juce::int64 p)
        {
            if (p + 8 > offset + 8 + h.size)
                return p + 8;

            const auto n = (juce::int64) be (scan.in, p + 6, 2);
            return p + 8 + n + (n & 1);
        });
    else if (h.is ("cate") && h.size < 4) // the reader's text length would be negative: the rest of the file
        hideChunk (scan, offset);
}

void fitAiffChunksFrom (Scan& scan, juce::int64 offset, juce::int64 end)
{
    while (offset < end && offset + 8 <= scan.fileSize)
    {
        const auto h = chunkHeaderAt (scan.in, offset, true);
        const auto size = fitSize (scan, offset, h.size, true);
        fitAiffCounts (scan, offset, size);
        offset += 8 + size + (size & 1);
    }
}
} // namespace bexmoor::chunkfit
