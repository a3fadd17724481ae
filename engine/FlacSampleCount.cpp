#include "HeaderRepair.h"
#include "RecordingInputStream.h"

#include <vector>

namespace bexmoor
{
namespace
{
// Frame headers are looked for only in the last stretch of the file: it holds the
// last frames of any realistic stream, and the cost stays fixed.
constexpr int tailBytes = 131072;
constexpr int longestHeader = 16; // 4 fixed + 7 number + 2 block size + 2 rate + CRC

juce::uint8 crc8 (const juce::uint8* data, int length)
{
    juce::uint8 crc = 0;

    for (int i = 0; i < length; ++i)
    {
        crc ^= data[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }

    return crc;
}

struct Frame
{
    juce::int64 number = 0;      // frame or sample number coded in the header
    juce::int64 firstSample = 0;
    int samples = 0;             // block size
};

// A frame header at h (at least longestHeader bytes readable) that matches the
// stream's first frame in rate and sample size, with a good CRC.
bool parseFrameHeader (const juce::uint8* h, bool fixedBlockSize, juce::uint8 first2, juce::uint8 first3, Frame& frame)
{
    if (h[0] != 0xFF || (h[1] != 0xF8 && h[1] != 0xF9))
        return false;

    if ((h[1] & 1) != (fixedBlockSize ? 0 : 1))
        return false;

    if (h[2] < 0x10 || (h[2] & 0x0F) != (first2 & 0x0F))
        return false;

    if (h[3] > 0xAF || (h[3] & 0x0F) != (first3 & 0x0F))
        return false;

    // The UTF-8-like coded number.
    int length = 4;
    const auto lead = h[length];
    int more = 0;
    juce::int64 number = 0;

    if ((lead & 0x80) == 0)         { number = lead; }
    else if ((lead & 0xE0) == 0xC0) { number = lead & 0x1F; more = 1; }
    else if ((lead & 0xF0) == 0xE0) { number = lead & 0x0F; more = 2; }
    else if ((lead & 0xF8) == 0xF0) { number = lead & 0x07; more = 3; }
    else if ((lead & 0xFC) == 0xF8) { number = lead & 0x03; more = 4; }
    else if ((lead & 0xFE) == 0xFC) { number = lead & 0x01; more = 5; }
    else if (lead == 0xFE)          { number = 0; more = 6; }
    else                            return false;

    ++length;

    for (int i = 0; i < more; ++i, ++length)
    {
        if ((h[length] & 0xC0) != 0x80)
            return false;

        number = (number << 6) | (h[length] & 0x3F);
    }

    const int sizeCode = h[2] >> 4;
    int blockSize = 0;

    if (sizeCode == 1)
        blockSize = 192;
    else if (sizeCode <= 5)
        blockSize = 576 << (sizeCode - 2);
    else if (sizeCode == 6)
        blockSize = h[length++] + 1;
    else if (sizeCode == 7)
    {
        blockSize = ((h[length] << 8) | h[length + 1]) + 1;
        length += 2;
    }
    else
        blockSize = 256 << (sizeCode - 8);

    const int rateCode = h[2] & 0x0F;
    length += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;

    if (crc8 (h, length) != h[length])
        return false;

    frame.number = number;
    frame.samples = blockSize;
    return true;
}

// The first 42 bytes (the STREAMINFO block) and where the frames begin, after the
// metadata block headers; false when the file is no FLAC stream that starts so.
bool readStreamHead (juce::InputStream& in, juce::uint8 (&head)[42], juce::int64& audioStart)
{
    if (in.read (head, 42) != 42 || std::memcmp (head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0)
        return false;

    audioStart = 4;

    for (int i = 0; i < 1000; ++i)
    {
        juce::uint8 block[4];

        if (! in.setPosition (audioStart) || in.read (block, 4) != 4)
            return false;

        audioStart += 4 + ((block[1] << 16) | (block[2] << 8) | block[3]);

        if ((block[0] & 0x80) != 0)
            break;
    }

    return true;
}
} // namespace

FlacClaims flacClaims (const juce::File& file)
{
    const auto fileSize = file.getFullPathName().isEmpty() ? 0 : file.getSize();
    RecordingInputStream in (file);
    juce::uint8 head[42] {};
    juce::int64 audioStart = 0;

    if (in.failedToOpen() || ! readStreamHead (in, head, audioStart))
        return {};

    // STREAMINFO from byte 8: min and max block size (16 bits each), min and max frame
    // size (24 bits each), then 20 bits of rate, 3 of channels - 1, 5 of bits - 1 and
    // 36 of total samples.
    const auto maxBlock = (juce::int64) ((head[10] << 8) | head[11]);
    const auto channels = (juce::int64) ((head[20] >> 1) & 7) + 1;
    const auto total = ((juce::int64) (head[21] & 0x0F) << 32) | (juce::int64) juce::ByteOrder::bigEndianInt (head + 22);

    // A frame takes at least 6 header bytes, a byte per channel and a 2-byte CRC, and
    // holds at most the largest block size (the frame check refuses longer frames).
    const auto frames = juce::jmax ((juce::int64) 0, fileSize - audioStart) / (8 + channels);

    FlacClaims claims;
    claims.totalSamples = total;
    claims.samplesAtMost = frames * maxBlock;
    return claims;
}

juce::int64 flacSamplesThere (const juce::File& file)
{
    const auto fileSize = file.getFullPathName().isEmpty() ? 0 : file.getSize();
    RecordingInputStream in (file);
    juce::uint8 head[42] {};
    juce::int64 audioStart = 0;

    if (in.failedToOpen() || ! readStreamHead (in, head, audioStart))
        return -1;

    const int minBlock = (head[8] << 8) | head[9];
    const int maxBlock = (head[10] << 8) | head[11];
    const bool fixedBlockSize = minBlock != 0 && minBlock == maxBlock;

    juce::uint8 firstFrame[4];

    if (! in.setPosition (audioStart) || in.read (firstFrame, 4) != 4
        || firstFrame[0] != 0xFF || (firstFrame[1] != 0xF8 && firstFrame[1] != 0xF9))
        return -1;

    const auto window = (int) juce::jmin (fileSize - audioStart, (juce::int64) tailBytes);

    if (window < longestHeader)
        return -1;

    std::vector<juce::uint8> tail ((size_t) window);

    if (! in.setPosition (fileSize - window) || in.read (tail.data(), window) != window)
        return -1;

    const juce::int64 blockUnit = fixedBlockSize ? minBlock : 1;
    std::vector<Frame> frames;

    // Every position is tried, also inside a header already taken: a false match is
    // weeded out below by needing a frame that continues an earlier one.
    for (int i = 0; i <= window - longestHeader; ++i)
    {
        Frame frame;

        if (parseFrameHeader (tail.data() + i, fixedBlockSize, firstFrame[2], firstFrame[3], frame))
        {
            frame.firstSample = frame.number * blockUnit;
            frames.push_back (frame);
        }
    }

    if (frames.size() < 2)
        return -1;

    for (auto j = frames.size() - 1; j >= 1; --j)
    {
        const auto& frame = frames[j];

        for (size_t back = 1; back <= 7 && back <= j; ++back)
        {
            const auto& before = frames[j - back];
            const bool continues = fixedBlockSize ? before.number + 1 == frame.number
                                                  : before.firstSample + before.samples == frame.firstSample;

            if (continues)
                return frame.firstSample + frame.samples;
        }
    }

    return -1;
}
} // namespace bexmoor
