#pragma once

#include <cstring>

#include "HeaderRepair.h"

// Byte-level reading and patch writing shared by the header scans.
namespace bexmoor::headerbytes
{
// What the file system reports; 0 for an empty path or a failed query, so every scan gives up.
inline juce::int64 sizeOnDisk (const juce::File& file)
{
    return file.getFullPathName().isEmpty() ? 0 : file.getSize();
}

// Reads numBytes (at most 8) at offset; a short read gives 0.
inline juce::uint64 readAt (juce::InputStream& in, juce::int64 offset, int numBytes, bool bigEndian)
{
    juce::uint8 bytes[8] {};

    if (! in.setPosition (offset) || in.read (bytes, numBytes) != numBytes)
        return 0;

    juce::uint64 value = 0;

    for (int i = 0; i < numBytes; ++i)
        value |= (juce::uint64) bytes[bigEndian ? numBytes - 1 - i : i] << (8 * i);

    return value;
}

inline juce::uint64 le (juce::InputStream& in, juce::int64 offset, int numBytes) { return readAt (in, offset, numBytes, false); }
inline juce::uint64 be (juce::InputStream& in, juce::int64 offset, int numBytes) { return readAt (in, offset, numBytes, true); }

inline bool idAt (juce::InputStream& in, juce::int64 offset, const char* id)
{
    char bytes[4] {};
    return in.setPosition (offset) && in.read (bytes, 4) == 4 && std::memcmp (bytes, id, 4) == 0;
}

// A chunk header: a 4-byte id and a 32-bit size, read in one go.
struct ChunkHeader
{
    char id[4] {};
    juce::int64 size = 0;

    bool is (const char* other) const { return std::memcmp (id, other, 4) == 0; }
};

// The header at offset; a short read gives an empty id and size 0.
inline ChunkHeader chunkHeaderAt (juce::InputStream& in, juce::int64 offset, bool bigEndian)
{
    juce::uint8 bytes[8] {};
    ChunkHeader header;

    if (! in.setPosition (offset) || in.read (bytes, 8) != 8)
        return header;

    std::memcpy (header.id, bytes, 4);
    header.size = bigEndian ? (juce::int64) juce::ByteOrder::bigEndianInt (bytes + 4)
                            : (juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4);
    return header;
}

// A later write to the same offset replaces the earlier one.
inline void writeLE (BytePatches& patches, juce::int64 offset, juce::uint64 value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        patches[offset + i] = (juce::uint8) (value >> (8 * i));
}

inline void writeBE (BytePatches& patches, juce::int64 offset, juce::uint64 value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        patches[offset + i] = (juce::uint8) (value >> (8 * (numBytes - 1 - i)));
}

inline void writeBE32 (BytePatches& patches, juce::int64 offset, juce::uint64 value) { writeBE (patches, offset, value, 4); }

// numBytes at offset as a reader sees them through the patches.
inline juce::uint64 seenAt (juce::InputStream& in, const BytePatches& patches, juce::int64 offset, int numBytes,
                            bool bigEndian)
{
    juce::uint64 value = 0;

    for (int i = 0; i < numBytes; ++i)
    {
        const auto at = offset + (bigEndian ? i : numBytes - 1 - i);
        const auto patched = patches.find (at);
        value = (value << 8) | (patched != patches.end() ? patched->second : readAt (in, at, 1, false));
    }

    return value;
}
} // namespace bexmoor::headerbytes
