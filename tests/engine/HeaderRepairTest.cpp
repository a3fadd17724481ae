#include <gtest/gtest.h>

#include "engine/Analysis.h"
#include "engine/AudioFile.h"
#include "engine/FlacInputStream.h"
#include "engine/Plan.h"
#include "engine/Render.h"
#include "engine/Texts.h"
#include "engine/HeaderRepair.h"
#include "support/TestAudio.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace testaudio;
using bexmoor::BytePatches;

namespace
{
BytePatches le32At (juce::int64 offset, juce::uint64 value)
{
    BytePatches p;
    for (int i = 0; i < 4; ++i)
        p[offset + i] = (juce::uint8) (value >> (8 * i));
    return p;
}

BytePatches le64At (juce::int64 offset, juce::uint64 value)
{
    BytePatches p;
    for (int i = 0; i < 8; ++i)
        p[offset + i] = (juce::uint8) (value >> (8 * i));
    return p;
}

BytePatches be32At (juce::int64 offset, juce::uint64 value)
{
    BytePatches p;
    for (int i = 0; i < 4; ++i)
        p[offset + i] = (juce::uint8) (value >> (8 * (3 - i)));
    return p;
}

BytePatches merged (std::initializer_list<BytePatches> parts)
{
    BytePatches all;
    for (auto& p : parts)
        all.insert (p.begin(), p.end());
    return all;
}

// The first n frames of a buffer.
juce::AudioBuffer<float> firstFrames (const juce::AudioBuffer<float>& signal, int n)
{
    juce::AudioBuffer<float> part (signal.getNumChannels(), n);
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
        part.copyFrom (ch, 0, signal, ch, 0, n);
    return part;
}

// Opens through createReader and expects exactly these samples, no more, no fewer.
void expectReadsExactly (const juce::File& file, const juce::AudioBuffer<float>& expected)
{
    auto reader = bexmoor::createReader (file);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, expected.getNumSamples());
    ASSERT_EQ ((int) reader->numChannels, expected.getNumChannels());
    EXPECT_EQ (maxDifference (readAll (*reader), expected), 0.0f);
}

juce::MemoryBlock cut (juce::MemoryBlock bytes, size_t newSize)
{
    bytes.setSize (newSize);
    return bytes;
}

void writeAt (const juce::File& file, juce::int64 offset, const void* data, size_t size)
{
    auto* f = std::fopen (file.getFullPathName().toRawUTF8(), "r+b");
    ASSERT_NE (f, nullptr);
    ASSERT_EQ (fseeko (f, (off_t) offset, SEEK_SET), 0);
    ASSERT_EQ (std::fwrite (data, 1, size, f), size);
    std::fclose (f);
}

constexpr size_t wavDataOffset = 36;      // RIFF header 12 + fmt chunk 24
constexpr juce::int64 wavDataSizeAt = 40; // the data chunk's size field
} // namespace

//==============================================================================
// Each broken WAV reads exactly the whole frames the file holds.
TEST (WavRepair, ReadsExactlyTheAudioTheFileHolds)
{
    TempDir dir;
    const int n = 3001;
    const auto stereo24 = makeSignal (2, n, 44100.0, 24);
    const auto mono8 = makeSignal (1, n, 44100.0, 8);
    const auto mono16 = makeSignal (1, n, 44100.0, 16);

    auto layout = [] (int bits, std::optional<juce::uint32> riff, std::optional<juce::uint32> data)
    {
        WavLayout l;
        l.bits = bits;
        l.riffSize = riff;
        l.dataSize = data;
        return l;
    };
    auto withTail = [] (WavLayout l, int bytes)
    {
        l.extraData.setSize ((size_t) bytes, true);
        return l;
    };
    auto withOddChunk = [] (WavLayout l)
    {
        juce::MemoryBlock body ("odd", 3); // padded to 4 in the file
        l.chunksBeforeData.push_back ({ "LIST", body });
        return l;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::AudioBuffer<float> expected;
    };

    const auto full24 = makeWav (layout (24, {}, {}), stereo24);
    const Case cases[] = {
        { "data 0, riff 0, partial frame at the end",
          makeWav (withTail (layout (24, 0u, 0u), 5), stereo24), stereo24 },
        { "data and riff 0xFFFFFFFF", makeWav (layout (24, 0xFFFFFFFFu, 0xFFFFFFFFu), stereo24), stereo24 },
        { "data 0, riff right", makeWav (layout (16, {}, 0u), mono16), mono16 },
        { "riff 0 only", makeWav (layout (16, 0u, {}), mono16), mono16 },
        { "riff far beyond the file", makeWav (layout (16, 0x7FFFFFF0u, {}), mono16), mono16 },
        { "cut short inside a frame", cut (full24, wavDataOffset + 8 + 6 * 1000 + 4), firstFrames (stereo24, 1000) },
        { "cut short on a frame", cut (full24, wavDataOffset + 8 + 6 * 2000), firstFrames (stereo24, 2000) },
        { "odd data size, 8-bit mono, pad byte", makeWav (withTail (layout (8, {}, {}), 1), mono8), mono8 },
        { "odd data size claimed too large", makeWav (layout (8, {}, 5001u), mono8), mono8 },
        { "odd chunk before data, sizes 0", makeWav (withOddChunk (layout (16, 0u, 0u)), mono16), mono16 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file ("repair.wav");
        ASSERT_TRUE (writeBytes (file, c.bytes));
        expectReadsExactly (file, c.expected);
    }
}

TEST (WavRepair, RF64ReadsExactlyTheAudioTheFileHolds)
{
    TempDir dir;
    const int n = 2500;
    const auto signal = makeSignal (2, n, 48000.0, 16);

    auto rf64 = [] (std::optional<juce::uint64> ds64Data, std::optional<juce::uint64> ds64Riff)
    {
        WavLayout l;
        l.rf64 = true;
        l.sampleRate = 48000.0;
        l.ds64DataSize = ds64Data;
        l.ds64RiffSize = ds64Riff;
        return l;
    };

    const auto healthy = makeWav (rf64 ({}, {}), signal);
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::AudioBuffer<float> expected;
    };
    const Case cases[] = {
        { "healthy", healthy, signal },
        { "ds64 data size 0", makeWav (rf64 (0u, 0u), signal), signal },
        { "ds64 data size 0xFFFFFFFF", makeWav (rf64 (0xFFFFFFFFu, {}), signal), signal },
        // A recorder that fills ds64 with all ones until it finishes: the sizes are
        // unsigned, so these are far beyond the file and both must be mended.
        { "ds64 sizes all ones", makeWav (rf64 (~(juce::uint64) 0, ~(juce::uint64) 0), signal), signal },
        { "ds64 sizes beyond 2^63", makeWav (rf64 ((juce::uint64) 1 << 63, 0x7FFFFFFFFFFFFFFFull), signal), signal },
        // a data offset of 12 + 36 (ds64) + 24 (fmt) + 8
        { "cut short", cut (healthy, 80 + 4 * 1234 + 2), firstFrames (signal, 1234) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file ("rf64.wav");
        ASSERT_TRUE (writeBytes (file, c.bytes));
        expectReadsExactly (file, c.expected);
    }
}

// The exact bytes each kind of header gets.
TEST (WavRepair, PatchesOnlyWhatIsWrong)
{
    TempDir dir;
    const auto signal = makeSignal (1, 1000, 44100.0, 16); // 2000 data bytes
    const auto file = dir.file ("scan.wav");
    const juce::int64 fileSize = 44 + 2000;

    auto scan = [&] (const juce::MemoryBlock& bytes)
    {
        EXPECT_TRUE (writeBytes (file, bytes));
        return bexmoor::wavHeaderFixes (file);
    };
    auto riff = [&] (std::optional<juce::uint32> riffSize, std::optional<juce::uint32> dataSize = {})
    {
        WavLayout l;
        l.riffSize = riffSize;
        l.dataSize = dataSize;
        return makeWav (l, signal);
    };

    EXPECT_EQ (scan (riff ({})), BytePatches());
    // A RIFF size from 1 to file size - 7 is left alone.
    EXPECT_EQ (scan (riff (1u)), BytePatches());
    EXPECT_EQ (scan (riff ((juce::uint32) fileSize - 7)), BytePatches());
    EXPECT_EQ (scan (riff ((juce::uint32) fileSize - 6)), le32At (4, fileSize - 8));
    EXPECT_EQ (scan (riff (0u)), le32At (4, fileSize - 8));
    EXPECT_EQ (scan (riff (0u, 0u)), merged ({ le32At (4, fileSize - 8), le32At (wavDataSizeAt, 2000) }));
    EXPECT_EQ (scan (riff ({}, 0xFFFFFFFFu)), merged ({ le32At (4, fileSize - 8), le32At (wavDataSizeAt, 2000) }));
    EXPECT_EQ (scan (riff ({}, 2002u)), merged ({ le32At (4, fileSize - 8), le32At (wavDataSizeAt, 2000) }));

    // RF64 with a correct ds64 and with none: only the data chunk's 32-bit size changes
    // (ds64's data size is rewritten with the value it already holds).
    WavLayout rf64;
    rf64.rf64 = true;
    EXPECT_EQ (scan (makeWav (rf64, signal)), merged ({ le64At (28, 2000), le32At (wavDataSizeAt + 36, 2000) }));
    rf64.ds64DataSize = 0u;
    rf64.ds64RiffSize = 0u;
    EXPECT_EQ (scan (makeWav (rf64, signal)),
               merged ({ le64At (20, fileSize + 36 - 8), le64At (28, 2000), le32At (wavDataSizeAt + 36, 2000) }));
    rf64.ds64DataSize = ~(juce::uint64) 0;
    rf64.ds64RiffSize = ~(juce::uint64) 0;
    EXPECT_EQ (scan (makeWav (rf64, signal)),
               merged ({ le64At (20, fileSize + 36 - 8), le64At (28, 2000), le32At (wavDataSizeAt + 36, 2000) }));
    rf64.ds64 = false;
    EXPECT_EQ (scan (makeWav (rf64, signal)), le32At (wavDataSizeAt, 2000));

    // Headers the scan gives up on.
    WavLayout hugeChunk;
    hugeChunk.dataSize = 0u;
    hugeChunk.chunksBeforeData.push_back ({ "junk", juce::MemoryBlock (8, true) });
    auto bytes = makeWav (hugeChunk, signal);
    putLE (bytes, 40, 0xFFFFFFFFu, 4);
    // ...apart from holding that chunk to the bytes after its header, so the reader never allocates 4 GiB.
    EXPECT_EQ (scan (bytes), le32At (40, (juce::int64) bytes.getSize() - 44));

    auto noData = riff (0u, 0u);
    std::memcpy (static_cast<char*> (noData.getData()) + 36, "dat_", 4);
    EXPECT_EQ (scan (noData), BytePatches());
    EXPECT_EQ (scan (cut (riff (0u, 0u), 40)), BytePatches());

    auto notWave = riff (0u, 0u);
    std::memcpy (static_cast<char*> (notWave.getData()) + 8, "AVI ", 4);
    EXPECT_EQ (scan (notWave), BytePatches());

    // A data chunk header beyond 64 MiB is not looked for (a sparse file keeps this cheap).
    WavLayout far;
    far.dataSize = 0u;
    far.chunksBeforeData.push_back ({ "junk", juce::MemoryBlock (4, true) });
    auto farBytes = makeWav (far, signal);
    const juce::uint32 skip = 0x4000000;
    putLE (farBytes, 40, skip, 4);
    ASSERT_TRUE (writeBytes (file, cut (farBytes, 44)));
    std::filesystem::resize_file (file.getFullPathName().toStdString(), 44 + skip + 8 + 2000);
    writeAt (file, 44 + skip, "data\0\0\0\0", 8);
    EXPECT_EQ (bexmoor::wavHeaderFixes (file), BytePatches());

    EXPECT_EQ (bexmoor::wavHeaderFixes (juce::File()), BytePatches());
    EXPECT_EQ (bexmoor::wavHeaderFixes (dir.file ("missing.wav")), BytePatches());
}

// A RIFF over 4 GiB with an unfinished header reads its first 4 GiB, in whole frames.
TEST (WavRepair, RiffBeyond4GiBReadsTheFirst4GiB)
{
    TempDir dir;
    const auto head = makeSignal (2, 16, 44100.0, 24);
    const auto end = makeSignal (2, 16, 44100.0, 24, 7);
    const int blockAlign = 6;
    const juce::int64 framesThatFit = (0xFFFFFFFFLL - 0xFFFFFFFFLL % blockAlign) / blockAlign;
    const juce::int64 fileSize = (juce::int64) 5 << 30;

    for (juce::uint32 declared : { 0u, 0xFFFFFFFFu })
    {
        SCOPED_TRACE (declared);
        WavLayout l;
        l.bits = 24;
        l.riffSize = declared;
        l.dataSize = declared;
        const auto file = dir.file ("long.wav");
        ASSERT_TRUE (writeBytes (file, makeWav (l, head)));
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) fileSize);
        const auto endBytes = encodePcm (end, 24, false, false);
        writeAt (file, (juce::int64) wavDataOffset + 8 + (framesThatFit - 16) * blockAlign, endBytes.getData(), endBytes.getSize());

        auto reader = bexmoor::createReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, framesThatFit);

        juce::AudioBuffer<float> got (2, 16);
        reader->read (&got, 0, 16, 0, true, true);
        EXPECT_EQ (maxDifference (got, head), 0.0f);
        reader->read (&got, 0, 16, framesThatFit - 16, true, true);
        EXPECT_EQ (maxDifference (got, end), 0.0f);
    }
}

//==============================================================================
TEST (HeaderFixStream, ShowsPatchedBytesWhereverAReadCoversThem)
{
    juce::MemoryBlock original (64);
    for (size_t i = 0; i < original.getSize(); ++i)
        original[i] = (char) i;

    const auto patches = merged ({ le32At (4, 0xA1A2A3A4u), le32At (40, 0xB1B2B3B4u) });
    auto expected = original;
    for (auto& p : patches)
        expected[(size_t) p.first] = (char) p.second;

    bexmoor::HeaderFixStream stream (std::make_unique<juce::MemoryInputStream> (original, false), patches);
    EXPECT_EQ (stream.getTotalLength(), 64);

    // Whole reads, twice, and reads of every start and length.
    for (int round = 0; round < 2; ++round)
    {
        juce::uint8 all[64];
        ASSERT_TRUE (stream.setPosition (0));
        ASSERT_EQ (stream.read (all, 64), 64);
        EXPECT_EQ (std::memcmp (all, expected.getData(), 64), 0);
        EXPECT_TRUE (stream.isExhausted());
    }

    for (int start = 0; start < 64; ++start)
        for (int length = 1; start + length <= 64; length += 3)
        {
            juce::uint8 part[64];
            ASSERT_TRUE (stream.setPosition (start));
            ASSERT_EQ (stream.read (part, length), length);
            EXPECT_EQ (std::memcmp (part, static_cast<const char*> (expected.getData()) + start, (size_t) length), 0)
                << start << " " << length;
            EXPECT_EQ (stream.getPosition(), start + length);
        }

    // Typed reads come from the base class and see the patches too.
    ASSERT_TRUE (stream.setPosition (40));
    EXPECT_EQ ((juce::uint32) stream.readInt(), 0xB1B2B3B4u);

    // A read past the end gives what is there, and nothing after it.
    juce::uint8 tail[16];
    ASSERT_TRUE (stream.setPosition (60));
    EXPECT_EQ (stream.read (tail, 16), 4);
    EXPECT_EQ (stream.read (tail, 16), 0);
}

//==============================================================================
TEST (AiffRepair, ReadsExactlyTheAudioTheFileHolds)
{
    TempDir dir;
    const int n = 2001;
    const auto stereo16 = makeSignal (2, n, 44100.0, 16);
    const auto mono24 = makeSignal (1, n, 44100.0, 24);

    auto layout = [] (bool aifc, int bits, juce::uint32 offset = 0)
    {
        AiffLayout l;
        l.aifc = aifc;
        l.bits = bits;
        l.ssndOffset = offset;
        return l;
    };

    // AIFF header: 12 + COMM 26 + SSND header 16 = 54; AIFC adds FVER 12 and 6 COMM bytes.
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::AudioBuffer<float> expected;
    };
    const Case cases[] = {
        { "healthy", makeAiff (layout (false, 16), stereo16), stereo16 },
        { "cut inside a frame", cut (makeAiff (layout (false, 16), stereo16), 54 + 4 * 1500 + 3), firstFrames (stereo16, 1500) },
        { "cut, 24-bit mono, with an SSND offset", cut (makeAiff (layout (false, 24, 10), mono24), 54 + 10 + 3 * 999 + 1),
          firstFrames (mono24, 999) },
        { "AIFC cut", cut (makeAiff (layout (true, 16), stereo16), 72 + 4 * 777 + 2), firstFrames (stereo16, 777) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file ("repair.aif");
        ASSERT_TRUE (writeBytes (file, c.bytes));
        expectReadsExactly (file, c.expected);
    }
}

TEST (AiffRepair, PatchesAndRefusals)
{
    TempDir dir;
    const auto signal = makeSignal (2, 1000, 44100.0, 16); // 4000 sound bytes
    const auto file = dir.file ("scan.aiff");

    auto scan = [&] (const juce::MemoryBlock& bytes, BytePatches& patches)
    {
        EXPECT_TRUE (writeBytes (file, bytes));
        patches.clear();
        return bexmoor::aiffHeaderFixes (file, patches);
    };

    BytePatches patches;
    AiffLayout healthy;
    ASSERT_TRUE (scan (makeAiff (healthy, signal), patches));
    EXPECT_EQ (patches, BytePatches());

    // Cut short inside SSND: the SSND size is what remains, the frame count what fits.
    const juce::int64 cutSize = 54 + 4 * 600 + 1;
    ASSERT_TRUE (scan (cut (makeAiff (healthy, signal), (size_t) cutSize), patches));
    EXPECT_EQ (patches, merged ({ be32At (42, cutSize - 46), be32At (22, 600), be32At (4, cutSize - 8) }));

    // A FORM size one short of the file (an odd file's pad byte missing) is left alone; others are patched.
    AiffLayout form = healthy;
    form.formSize = (juce::uint32) (54 + 4000 - 9);
    ASSERT_TRUE (scan (makeAiff (form, signal), patches));
    EXPECT_EQ (patches, BytePatches());
    form.formSize = 0u;
    ASSERT_TRUE (scan (makeAiff (form, signal), patches));
    EXPECT_EQ (patches, be32At (4, 54 + 4000 - 8));

    // Refused, and then createReader gives no reader at all.
    AiffLayout shortComm = healthy;
    shortComm.commSize = 16u;
    AiffLayout ssndFirst = healthy;
    ssndFirst.ssndBeforeComm = true;
    auto notForm = makeAiff (healthy, signal);
    std::memcpy (notForm.getData(), "RIFF", 4);
    auto notAiff = makeAiff (healthy, signal);
    std::memcpy (static_cast<char*> (notAiff.getData()) + 8, "WAVE", 4);
    auto commPastEnd = makeAiff (healthy, signal);
    putBE (commPastEnd, 16, 100000, 4);
    auto junkPastEnd = makeAiff (healthy, signal);
    std::memcpy (static_cast<char*> (junkPastEnd.getData()) + 12, "junk", 4);
    putBE (junkPastEnd, 16, 100000, 4);

    const std::pair<const char*, juce::MemoryBlock> refused[] = {
        { "COMM of 16 bytes", makeAiff (shortComm, signal) },
        { "SSND before COMM", makeAiff (ssndFirst, signal) },
        { "fewer than 8 bytes after the SSND header", cut (makeAiff (healthy, signal), 38 + 8 + 7) },
        { "not FORM", notForm },
        { "not AIFF", notAiff },
        { "COMM past the end", commPastEnd },
        { "other chunk past the end", junkPastEnd },
        { "no SSND", cut (makeAiff (healthy, signal), 38) },
    };

    for (auto& r : refused)
    {
        SCOPED_TRACE (r.first);
        EXPECT_FALSE (scan (r.second, patches));
        EXPECT_EQ (bexmoor::createReader (file), nullptr);
    }
}

// The AIFF reader takes sizes as signed 32-bit numbers, so from 2 GiB on nothing is opened.
TEST (AiffRepair, RefusesFilesOf2GiBOrMore)
{
    TempDir dir;
    const auto signal = makeSignal (2, 16, 44100.0, 16);
    const auto file = dir.file ("long.aif");

    for (juce::int64 size : { ((juce::int64) 1 << 31) - 4, (juce::int64) 1 << 31, ((juce::int64) 5 << 30) })
    {
        SCOPED_TRACE (size);
        AiffLayout l;
        l.formSize = (juce::uint32) (size - 8);
        l.ssndSize = (juce::uint32) (size - 46);
        l.numSampleFrames = (juce::uint32) ((size - 54) / 4);
        ASSERT_TRUE (writeBytes (file, makeAiff (l, signal)));
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) size);

        auto reader = bexmoor::createReader (file);

        if (size < ((juce::int64) 1 << 31))
        {
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->lengthInSamples, (size - 54) / 4);
            juce::AudioBuffer<float> got (2, 16);
            reader->read (&got, 0, 16, 0, true, true);
            EXPECT_EQ (maxDifference (got, signal), 0.0f);
        }
        else
        {
            EXPECT_EQ (reader, nullptr);
        }
    }
}

//==============================================================================
namespace
{
// The byte offset of every frame, from the flac tool's own analysis.
std::vector<juce::int64> flacFrameOffsets (const juce::File& flac)
{
    const auto ana = flac.withFileExtension ("ana");
    std::vector<juce::int64> offsets;

    if (! runTool ({ "flac", "-s", "-f", "-a", "-o", ana.getFullPathName(), flac.getFullPathName() }))
        return offsets;

    juce::StringArray lines;
    lines.addLines (ana.loadFileAsString());

    for (auto& line : lines)
        if (line.startsWith ("frame="))
            offsets.push_back (line.fromFirstOccurrenceOf ("offset=", false, false).getLargeIntValue());

    return offsets;
}

bool makeFlac (const juce::File& flac, const juce::AudioBuffer<float>& signal, double rate, int blockSize)
{
    const auto wav = flac.withFileExtension ("src.wav");
    return writeWithJuce (wav, signal, rate, 16)
        && runTool ({ "flac", "-s", "-f", "--blocksize=" + juce::String (blockSize), "-o", flac.getFullPathName(),
                      wav.getFullPathName() });
}

// STREAMINFO's 36-bit total sample count.
void setClaimedLength (juce::MemoryBlock& bytes, juce::uint64 total)
{
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    b[21] = (juce::uint8) ((b[21] & 0xF0) | ((total >> 32) & 0x0F));
    putBE (bytes, 22, total & 0xFFFFFFFF, 4);
}
} // namespace

TEST (FlacLength, CutFileCountsItsLastConfirmedFrame)
{
    TempDir dir;
    const int blockSize = 4096;
    // A quiet sine keeps the frames small and every one longer than a header.
    const auto signal = makeSignal (1, 1001 * blockSize, 8000.0, 16);
    const auto flac = dir.file ("full.flac");
    ASSERT_TRUE (makeFlac (flac, signal, 8000.0, blockSize));

    const auto offsets = flacFrameOffsets (flac);
    ASSERT_EQ (offsets.size(), 1001u);
    EXPECT_EQ (bexmoor::flacSamplesThere (flac), 1001 * blockSize);

    juce::MemoryBlock whole;
    ASSERT_TRUE (flac.loadFileAsData (whole));
    const auto frame999 = offsets[999];
    const auto cutFile = dir.file ("cut.flac");

    struct Case
    {
        juce::int64 cutAt, expected;
    };
    for (auto c : { Case { frame999 + 16, 1000 * blockSize }, Case { frame999 + 15, 999 * blockSize },
                    Case { offsets[1000] - 1, 1000 * blockSize } })
    {
        SCOPED_TRACE (c.cutAt - frame999);
        ASSERT_TRUE (writeBytes (cutFile, cut (whole, (size_t) c.cutAt)));
        EXPECT_EQ (bexmoor::flacSamplesThere (cutFile), c.expected);

        // The reader is shortened to the count, and its complete frames read exactly.
        auto reader = bexmoor::createReader (cutFile);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.expected);
        juce::AudioBuffer<float> got (1, blockSize);
        reader->read (&got, 0, blockSize, 998 * blockSize, true, true);
        juce::AudioBuffer<float> want (1, blockSize);
        want.copyFrom (0, 0, signal, 0, 998 * blockSize, blockSize);
        EXPECT_LE (maxDifference (got, want), 1.0f / 32768.0f);
    }
}

TEST (FlacLength, ClaimedLengthIsKeptWithinATenthOfASecond)
{
    TempDir dir;
    const int n = 48000;
    const auto signal = makeSignal (2, n, 48000.0, 16);
    const auto flac = dir.file ("claim.flac");
    ASSERT_TRUE (makeFlac (flac, signal, 48000.0, 4096));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (flac.loadFileAsData (bytes));

    for (auto [extra, expected] : { std::pair<int, int> { 4800, n + 4800 }, { 4801, n } })
    {
        SCOPED_TRACE (extra);
        setClaimedLength (bytes, (juce::uint64) (n + extra));
        ASSERT_TRUE (writeBytes (flac, bytes));
        auto reader = bexmoor::createReader (flac);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, expected);
    }
}

TEST (FlacLength, UnknownWhenTheFileCannotTell)
{
    TempDir dir;
    const auto signal = makeSignal (1, 8192, 8000.0, 16);
    const auto flac = dir.file ("ok.flac");
    ASSERT_TRUE (makeFlac (flac, signal, 8000.0, 1024));
    juce::MemoryBlock good;
    ASSERT_TRUE (flac.loadFileAsData (good));
    const auto offsets = flacFrameOffsets (flac);
    ASSERT_GE (offsets.size(), 2u);
    const auto audioStart = (size_t) offsets[0];

    auto streamInfoNotFirst = good;
    static_cast<juce::uint8*> (streamInfoNotFirst.getData())[4] |= 4; // claims to be a VORBIS_COMMENT
    auto noSync = good;
    static_cast<juce::uint8*> (noSync.getData())[audioStart] = 0;

    // One real frame header followed by random bytes.
    auto oneFrame = cut (good, audioStart + 64);
    juce::MemoryBlock noise (4000);
    juce::Random (5).fillBitsRandomly (noise.getData(), noise.getSize());
    for (size_t i = 0; i + 1 < noise.getSize(); ++i)
        if (static_cast<juce::uint8*> (noise.getData())[i] == 0xFF)
            static_cast<juce::uint8*> (noise.getData())[i] = 0; // no second sync by chance
    oneFrame.append (noise.getData(), noise.getSize());

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "STREAMINFO not first", streamInfoNotFirst },
        { "no frame sync where the audio starts", noSync },
        { "fewer than 16 bytes of audio", cut (good, audioStart + 15) },
        { "one frame header and noise", oneFrame },
        { "not FLAC", juce::MemoryBlock ("RIFF0000WAVE", 12) },
    };

    const auto file = dir.file ("broken.flac");
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.first);
        ASSERT_TRUE (writeBytes (file, c.second));
        EXPECT_EQ (bexmoor::flacSamplesThere (file), -1);
    }

    EXPECT_EQ (bexmoor::flacSamplesThere (juce::File()), -1);
    EXPECT_EQ (bexmoor::flacSamplesThere (dir.file ("missing.flac")), -1);
}

// A frame whose channel count or sample size differs from the stream's ends the
// audio there: the reader would copy a channel libFLAC never filled for that frame,
// or scale the samples by the wrong size. A stream none of whose frames match it
// holds no audio that can be read, and is refused.
TEST (FlacFrames, AFrameUnlikeTheStreamEndsTheAudio)
{
    TempDir dir;
    const int n = 384;
    const auto stereo = makeSignal (2, n, 8000.0, 16);
    const auto mono = makeSignal (1, n, 8000.0, 16, 5);
    const auto stereoFile = dir.file ("stereo.flac");
    const auto monoFile = dir.file ("mono.flac");
    const auto mono24File = dir.file ("mono24.flac");
    ASSERT_TRUE (makeFlac (stereoFile, stereo, 8000.0, 192));
    ASSERT_TRUE (makeFlac (monoFile, mono, 8000.0, 192));
    ASSERT_TRUE (writeWithJuce (mono24File.withFileExtension ("src24.wav"), mono, 8000.0, 24));
    ASSERT_TRUE (runTool ({ "flac", "-s", "-f", "--blocksize=192", "-o", mono24File.getFullPathName(),
                            mono24File.withFileExtension ("src24.wav").getFullPathName() }));
    const auto monoFrames = flacFrameOffsets (monoFile);
    ASSERT_FALSE (monoFrames.empty());
    auto stereoReader = bexmoor::createReader (stereoFile);
    ASSERT_NE (stereoReader, nullptr);
    const auto stereoAlone = readAll (*stereoReader);

    juce::MemoryBlock stereoBytes, monoBytes, mono24Bytes;
    ASSERT_TRUE (stereoFile.loadFileAsData (stereoBytes));
    ASSERT_TRUE (monoFile.loadFileAsData (monoBytes));
    ASSERT_TRUE (mono24File.loadFileAsData (mono24Bytes));

    // The stereo stream followed by the mono stream's frames, claiming both.
    auto monoAfterStereo = stereoBytes;
    monoAfterStereo.append (static_cast<const char*> (monoBytes.getData()) + monoFrames[0],
                            monoBytes.getSize() - (size_t) monoFrames[0]);
    setClaimedLength (monoAfterStereo, 2 * n);

    // STREAMINFO byte 20 holds the channel count - 1 in bits 1-3 and the top bit of
    // the sample size - 1; byte 21 the rest of it in its top four bits.
    auto claimsStereo = monoBytes;
    static_cast<juce::uint8*> (claimsStereo.getData())[20] |= 0x02;
    auto claims16Bits = mono24Bytes;
    static_cast<juce::uint8*> (claims16Bits.getData())[20] &= 0xFE;
    static_cast<juce::uint8*> (claims16Bits.getData())[21] = (juce::uint8) (0xF0 | (static_cast<juce::uint8*> (claims16Bits.getData())[21] & 0x0F));

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int channels;
        int length;      // -1: refused
        int goodSamples; // read as the stereo stream; every sample after them is silent
    };
    const Case cases[] = {
        { "mono frames after stereo ones", monoAfterStereo, 2, 2 * n, n },
        { "STREAMINFO says stereo, every frame is mono", claimsStereo, 2, -1, 0 },
        { "STREAMINFO says 16 bits, every frame carries 24", claims16Bits, 1, -1, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file ("damaged.flac");
        ASSERT_TRUE (writeBytes (file, c.bytes));

        auto reader = bexmoor::createReader (file);

        if (c.length < 0)
        {
            EXPECT_EQ (reader, nullptr);
            juce::String error;
            EXPECT_EQ (bexmoor::analyse (file, error, {}), nullptr);
            EXPECT_EQ (error, "Bexmoor can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");
            continue;
        }

        ASSERT_NE (reader, nullptr);
        ASSERT_EQ ((int) reader->numChannels, c.channels);
        ASSERT_EQ (reader->lengthInSamples, c.length);

        const auto got = readAll (*reader);
        if (c.goodSamples > 0)
            EXPECT_EQ (maxDifference (firstFrames (got, c.goodSamples), stereoAlone), 0.0f);

        float after = 0.0f;
        for (int ch = 0; ch < got.getNumChannels(); ++ch)
            after = juce::jmax (after, got.getMagnitude (ch, c.goodSamples, got.getNumSamples() - c.goodSamples));
        EXPECT_EQ (after, 0.0f);
    }
}

// The analysis reads a FLAC set whose frames stop matching the stream part-way: the
// set ends where the readable audio ends, that is the length it shows, and the
// export and the player read exactly that audio.
TEST (FlacFrames, ASetEndsWhereItsFramesStopMatchingTheStream)
{
    bx::setLanguage (0);
    TempDir dir;
    const int n = 24000, blockSize = 1024, damaged = 16;
    const auto stereo = makeSignal (2, n, 8000.0, 16);
    const auto mono = makeSignal (1, n, 8000.0, 16, 7);
    const auto stereoFile = dir.file ("stereo.flac");
    const auto monoFile = dir.file ("mono.flac");
    ASSERT_TRUE (makeFlac (stereoFile, stereo, 8000.0, blockSize));
    ASSERT_TRUE (makeFlac (monoFile, mono, 8000.0, blockSize));
    const auto stereoFrames = flacFrameOffsets (stereoFile);
    const auto monoFrames = flacFrameOffsets (monoFile);
    ASSERT_GT (stereoFrames.size(), (size_t) damaged + 1);
    ASSERT_GT (monoFrames.size(), (size_t) damaged + 1);

    // Frame 16 of the stereo stream replaced by frame 16 of the mono one: numbered
    // and checked as it should be, but with one channel.
    juce::MemoryBlock stereoBytes, monoBytes;
    ASSERT_TRUE (stereoFile.loadFileAsData (stereoBytes));
    ASSERT_TRUE (monoFile.loadFileAsData (monoBytes));
    auto spliced = cut (stereoBytes, (size_t) stereoFrames[damaged]);
    spliced.append (static_cast<const char*> (monoBytes.getData()) + monoFrames[damaged],
                    (size_t) (monoFrames[damaged + 1] - monoFrames[damaged]));
    spliced.append (static_cast<const char*> (stereoBytes.getData()) + stereoFrames[damaged + 1],
                    stereoBytes.getSize() - (size_t) stereoFrames[damaged + 1]);
    const auto file = dir.file ("spliced.flac");
    ASSERT_TRUE (writeBytes (file, spliced));

    // Opening cannot tell without decoding it all: the file claims its full length.
    auto opened = bexmoor::createReader (file);
    ASSERT_NE (opened, nullptr);
    EXPECT_EQ (opened->lengthInSamples, n);

    const int readable = damaged * blockSize;
    juce::String error;
    auto analysis = bexmoor::analyse (file, error, {}, {}, 4);
    ASSERT_NE (analysis, nullptr) << error;
    EXPECT_EQ (analysis->info.numSamples, readable);
    EXPECT_EQ (analysis->info.fileLength, readable);
    EXPECT_EQ (analysis->blockPower.size(), (size_t) (readable + 799) / 800);

    // The same measurement as the stream's first 16 frames on their own.
    const auto head = dir.file ("head.flac");
    ASSERT_TRUE (makeFlac (head, firstFrames (stereo, readable), 8000.0, blockSize));
    auto reference = bexmoor::analyse (head, error, {}, {}, 4);
    ASSERT_NE (reference, nullptr);
    EXPECT_EQ (analysis->blockPower, reference->blockPower);
    EXPECT_EQ (analysis->peakEnvelope, reference->peakEnvelope);

    // The player's and the export's reader ends there, and the export goes through.
    auto ranged = bexmoor::readerForRange (bexmoor::createReader (file), analysis->info);
    ASSERT_NE (ranged, nullptr);
    EXPECT_EQ (ranged->lengthInSamples, readable);
    EXPECT_LE (maxDifference (readAll (*ranged), firstFrames (stereo, readable)), 1.0f / 32768.0f);

    bexmoor::Settings settings;
    auto plan = bexmoor::makePlan (*analysis, settings);
    ASSERT_NE (plan, nullptr);
    EXPECT_EQ (bexmoor::render (*analysis, *plan, dir.file ("out.wav"), {}, bexmoor::OutputFormat::wav), "");
    auto written = bexmoor::createReader (dir.file ("out.wav"));
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->lengthInSamples, readable);
}

namespace
{
// A FLAC file of nothing but a STREAMINFO block (42 bytes) with these claims.
juce::MemoryBlock streamInfoOnly (int rate, int channels, int bits, juce::uint64 total)
{
    juce::MemoryBlock b (42, true);
    auto* d = static_cast<juce::uint8*> (b.getData());
    std::memcpy (d, "fLaC", 4);
    d[4] = 0x80; // last metadata block, STREAMINFO
    d[7] = 34;
    putBE (b, 8, 4096, 2);
    putBE (b, 10, 4096, 2);
    d[18] = (juce::uint8) (rate >> 12);
    d[19] = (juce::uint8) (rate >> 4);
    d[20] = (juce::uint8) (((rate & 0x0F) << 4) | ((channels - 1) << 1) | ((bits - 1) >> 4));
    d[21] = (juce::uint8) ((((bits - 1) & 0x0F) << 4) | ((total >> 32) & 0x0F));
    putBE (b, 22, total & 0xFFFFFFFF, 4);
    return b;
}
} // namespace

// A FLAC's length is what its frames can give: a STREAMINFO's claim is never believed
// beyond what the frame bytes can hold (a frame takes at least 8 bytes and a byte per
// channel, and holds at most the largest block size), a stream with no frame at all is
// refused, and a claim beyond 32 bits is read in full. Each length is bounded by the
// file's size, so the analysis's memory is too.
TEST (FlacLength, AClaimIsHeldToWhatTheFramesCanHold)
{
    TempDir dir;
    const auto file = dir.file ("claims.flac");
    const juce::uint64 huge = 4026531840; // 25 hours at 44.1 kHz

    for (auto [channels, rate] : { std::pair { 1, 44100 }, std::pair { 8, 4000 } })
    {
        SCOPED_TRACE (channels);
        ASSERT_TRUE (writeBytes (file, streamInfoOnly (rate, channels, 16, huge)));
        EXPECT_EQ (bexmoor::createReader (file), nullptr);
    }

    // One real frame of 4096 samples, claiming 25 hours.
    const auto one = dir.file ("one.flac");
    ASSERT_TRUE (makeFlac (one, makeSignal (1, 4096, 8000.0, 16), 8000.0, 4096));
    const auto frames = flacFrameOffsets (one);
    ASSERT_EQ (frames.size(), 1u);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (one.loadFileAsData (bytes));
    setClaimedLength (bytes, huge);
    ASSERT_TRUE (writeBytes (file, bytes));
    auto reader = bexmoor::createReader (file);
    ASSERT_NE (reader, nullptr);
    const auto atMost = ((juce::int64) bytes.getSize() - frames[0]) / (8 + 1) * 4096;
    EXPECT_EQ (reader->lengthInSamples, atMost);

    // 8192 samples in 8 frames, claiming 2^32 + 100: JUCE keeps the low 32 bits (100).
    const auto eight = dir.file ("eight.flac");
    ASSERT_TRUE (makeFlac (eight, makeSignal (1, 8192, 8000.0, 16), 8000.0, 1024));
    juce::MemoryBlock eightBytes;
    ASSERT_TRUE (eight.loadFileAsData (eightBytes));
    setClaimedLength (eightBytes, ((juce::uint64) 1 << 32) + 100);
    ASSERT_TRUE (writeBytes (file, eightBytes));
    reader = bexmoor::createReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 8192);
}

//==============================================================================
namespace
{
// A FLAC whose audio frames start beyond `before` bytes: padding blocks (holes in a
// sparse file) are put after the file's own metadata.
bool makeFlacWithAudioBeyond (const juce::File& target, const juce::File& small, juce::int64 before)
{
    juce::MemoryBlock bytes;
    if (! small.loadFileAsData (bytes))
        return false;

    auto* b = static_cast<juce::uint8*> (bytes.getData());
    size_t p = 4;
    for (;;)
    {
        const bool last = (b[p] & 0x80) != 0;
        const size_t length = ((size_t) b[p + 1] << 16) | ((size_t) b[p + 2] << 8) | b[p + 3];
        if (last)
        {
            b[p] &= 0x7F;
            p += 4 + length;
            break;
        }
        p += 4 + length;
    }

    const juce::int64 padding = 0xFFFFFF;
    const auto blocks = (before - (juce::int64) p) / (padding + 4) + 1;

    auto* f = std::fopen (target.getFullPathName().toRawUTF8(), "wb");
    if (f == nullptr)
        return false;

    bool ok = std::fwrite (b, 1, p, f) == p;
    juce::int64 at = (juce::int64) p;
    for (juce::int64 i = 0; i < blocks; ++i)
    {
        const juce::uint8 header[4] = { (juce::uint8) (i + 1 == blocks ? 0x81 : 0x01), 0xFF, 0xFF, 0xFF };
        ok = ok && fseeko (f, (off_t) at, SEEK_SET) == 0 && std::fwrite (header, 1, 4, f) == 4;
        at += 4 + padding;
    }
    ok = ok && fseeko (f, (off_t) at, SEEK_SET) == 0
         && std::fwrite (b + p, 1, bytes.getSize() - p, f) == bytes.getSize() - p;
    return std::fclose (f) == 0 && ok;
}
} // namespace

// JUCE's FLAC reader passes seek offsets through an int; seeks past 2 GiB must still land right.
TEST (FlacLength, SeeksBeyond2GiB)
{
    TempDir dir;
    const int n = 44100 * 20;
    const auto signal = makeSignal (2, n, 44100.0, 16);
    const auto small = dir.file ("small.flac"), big = dir.file ("big.flac");
    const auto wav = dir.file ("src.wav");
    ASSERT_TRUE (writeWithJuce (wav, signal, 44100.0, 16));
    ASSERT_TRUE (runTool ({ "flac", "-s", "-f", "--no-padding", "-o", small.getFullPathName(), wav.getFullPathName() }));
    ASSERT_TRUE (makeFlacWithAudioBeyond (big, small, ((juce::int64) 1 << 31) + 4096));

    // A failure here would be an endless loop in the decoder: run it aside and give up after a while.
    struct Result
    {
        std::atomic<bool> done { false };
        juce::int64 length = -1;
        float differenceMiddle = 1.0f, differenceEnd = 1.0f;
    };
    auto result = std::make_shared<Result>();

    std::thread ([result, big, signal, n]
    {
        if (auto reader = bexmoor::createReader (big))
        {
            result->length = reader->lengthInSamples;
            juce::AudioBuffer<float> got (2, 4096), want (2, 4096);

            for (auto [start, difference] : { std::pair<int, float*> { n / 2 + 123, &result->differenceMiddle },
                                              { n - 4096, &result->differenceEnd } })
            {
                reader->read (&got, 0, 4096, start, true, true);
                for (int ch = 0; ch < 2; ++ch)
                    want.copyFrom (ch, 0, signal, ch, start, 4096);
                *difference = maxDifference (got, want);
            }
        }
        result->done = true;
    }).detach();

    // Reading 2 GiB of a sparse file takes tens of seconds on a busy machine; only a reader
    // that never finishes runs into this.
    for (int i = 0; i < 8000 && ! result->done; ++i)
        juce::Thread::sleep (50);

    ASSERT_TRUE (result->done) << "reading a FLAC beyond 2 GiB did not finish";
    EXPECT_EQ (result->length, n);
    EXPECT_LE (result->differenceMiddle, 1.0f / 32768.0f);
    EXPECT_LE (result->differenceEnd, 1.0f / 32768.0f);

    // From 4 GiB on the offsets cannot be told apart any more, so the file is not opened.
    const auto huge = dir.file ("huge.flac");
    ASSERT_TRUE (makeFlacWithAudioBeyond (huge, small, (juce::int64) 1 << 32));
    EXPECT_EQ (bexmoor::createReader (huge), nullptr);
}

TEST (FlacInputStream, RestoresSeekOffsetsCutToInt)
{
    struct Source : juce::InputStream
    {
        juce::int64 position = 0;
        juce::int64 getTotalLength() override { return 0xF0000000LL; }
        bool isExhausted() override { return position >= getTotalLength(); }
        int read (void*, int) override { return 0; }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 p) override { position = p; return true; }
    };

    bexmoor::FlacInputStream flac (std::make_unique<Source>());

    for (juce::int64 offset : { 0LL, 1000LL, 0x7FFFFFFFLL, 0x80000000LL, 0xEFFFFFFFLL })
    {
        EXPECT_TRUE (flac.setPosition ((int) offset)); // as JUCE's FLAC reader passes it
        EXPECT_EQ (flac.getPosition(), offset);
    }

    flac.setPosition ((int) 0xF0000010LL); // beyond the end reads as the end
    EXPECT_EQ (flac.getPosition(), 0xF0000000LL);
    EXPECT_TRUE (flac.isExhausted());
}
