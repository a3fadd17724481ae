/*
 * Tests for bexmoor::createReader and its helpers. Each test builds audio in a temporary folder,
 * either from raw bytes (makeWav, makeAiff), through JUCE's writers, or with the external flac and
 * lame tools. It then opens the file and checks the reader's properties and samples against the
 * written signal with maxDifference. Further tests cover AudioInfo::describe, case-free metadata
 * keys, readerForRange, readers of files cut or not regular, and many threads opening the same
 * files at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "engine/Analysis.h"
#include "engine/AudioFile.h"
#include "engine/Texts.h"
#include "support/NotRecordings.h"
#include "support/TestAudio.h"

using namespace testaudio;

namespace
{
// Keeps the reader next to the samples it produced, so a test can check the reader's rate, depth
// and length after reading.
struct Opened
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> samples;
};

// When createReader refuses the file, the result holds a null reader and an empty buffer, so
// callers assert the reader before they trust the samples.
Opened openAndRead (const juce::File& file)
{
    Opened result;
    result.reader = bexmoor::createReader (file);

    if (result.reader != nullptr)
        result.samples = readAll (*result.reader);

    return result;
}

// Builds WAV bytes in memory; the channel count reaches only the signal, not the layout. For float
// data, 0 goes to makeSignal in place of the depth, as elsewhere in these tests. The default 4410
// samples is a tenth of a second at 44.1 kHz.
juce::MemoryBlock wavWith (double rate, int channels, int bits, bool isFloat = false, int numSamples = 4410)
{
    WavLayout layout;
    layout.sampleRate = rate;
    layout.bits = bits;
    layout.isFloat = isFloat;
    return makeWav (layout, makeSignal (channels, numSamples, rate, isFloat ? 0 : bits));
}
} // namespace

// Each accepted container opens with its reader's name and gives back exactly the samples written.
TEST (CreateReader, OpensEveryAcceptedFormatWithItsSamples)
{
    TempDir dir;
    const double rate = 48000.0;
    const int n = 9600;

    // One accepted container: the file name, whose extension picks the format, plus the depth and
    // float flag the reader must report, its format name, and the function that writes the file.
    struct Case
    {
        const char* name;
        int bits;
        bool isFloat;
        const char* formatName;
        std::function<bool (const juce::File&, const juce::AudioBuffer<float>&)> write;
    };

    // Binds the rate and a depth into a writer that goes through writeWithJuce.
    auto juceWriter = [rate] (int bits)
    {
        return [rate, bits] (const juce::File& f, const juce::AudioBuffer<float>& s) { return writeWithJuce (f, s, rate, bits); };
    };
    // Writes hand-laid WAV bytes from makeWav, so 32-bit integer, 8-bit and RF64 layouts come from
    // this test's own byte builder.
    auto rawWav = [rate] (int bits, bool isFloat, bool rf64)
    {
        return [=] (const juce::File& f, const juce::AudioBuffer<float>& s)
        {
            WavLayout layout;
            layout.sampleRate = rate;
            layout.bits = bits;
            layout.isFloat = isFloat;
            layout.rf64 = rf64;
            return writeBytes (f, makeWav (layout, s));
        };
    };
    auto rawAiff = [rate] (int bits, bool aifc)
    {
        return [=] (const juce::File& f, const juce::AudioBuffer<float>& s)
        {
            AiffLayout layout;
            layout.sampleRate = rate;
            layout.bits = bits;
            layout.aifc = aifc;
            return writeBytes (f, makeAiff (layout, s));
        };
    };
    // Writes a 16-bit WAV beside the target and encodes it with the flac tool (-f overwrites, -s
    // is silent); for "tool.flac" the source is "tool.src.wav".
    auto flacTool = [rate] (const juce::File& f, const juce::AudioBuffer<float>& s)
    {
        const auto wav = f.withFileExtension ("src.wav");
        return writeWithJuce (wav, s, rate, 16)
            && runTool ({ "flac", "-s", "-f", "-o", f.getFullPathName(), wav.getFullPathName() });
    };

    // The .wave and .bwf names must also open as WAV, and both AIFF spellings plus AIFC must
    // report "AIFF file".
    const Case cases[] = {
        { "16.wav", 16, false, "WAV file", juceWriter (16) },
        { "24.wav", 24, false, "WAV file", juceWriter (24) },
        { "32int.wav", 32, false, "WAV file", rawWav (32, false, false) },
        { "32float.wav", 32, true, "WAV file", juceWriter (32) },
        { "8.wav", 8, false, "WAV file", rawWav (8, false, false) },
        { "rf64.wav", 24, false, "WAV file", rawWav (24, false, true) },
        { "healthy.wave", 16, false, "WAV file", juceWriter (16) },
        { "healthy.bwf", 16, false, "WAV file", juceWriter (16) },
        { "24.aif", 24, false, "AIFF file", juceWriter (24) },
        { "16.aiff", 16, false, "AIFF file", rawAiff (16, false) },
        { "16.aifc", 16, false, "AIFF file", rawAiff (16, true) },
        { "24.flac", 24, false, "FLAC file", juceWriter (24) },
        { "tool.flac", 16, false, "FLAC file", flacTool },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto signal = makeSignal (2, n, rate, c.isFloat ? 0 : c.bits);
        const auto file = dir.file (c.name);
        ASSERT_TRUE (c.write (file, signal));

        auto opened = openAndRead (file);
        ASSERT_NE (opened.reader, nullptr);
        EXPECT_EQ (opened.reader->getFormatName(), c.formatName);
        EXPECT_EQ (opened.reader->sampleRate, rate);
        EXPECT_EQ (opened.reader->numChannels, 2u);
        EXPECT_EQ ((int) opened.reader->bitsPerSample, c.bits);
        EXPECT_EQ (opened.reader->usesFloatingPointData, c.isFloat);
        EXPECT_EQ (opened.reader->lengthInSamples, n);
        // JUCE's writers may round a sample to its neighbour; one step is the most allowed.
        const float step = c.isFloat ? 0.0f : (float) std::ldexp (1.0, -(juce::jmin (c.bits, 24) - 1));
        EXPECT_LE (maxDifference (opened.samples, signal), step);
    }
}

TEST (CreateReader, OpensAnMp3MadeByLame)
{
    TempDir dir;
    const auto signal = makeSignal (2, 44100, 44100.0, 16);
    const auto wav = dir.file ("src.wav"), mp3 = dir.file ("set.mp3");
    ASSERT_TRUE (writeWithJuce (wav, signal, 44100.0, 16));
    ASSERT_TRUE (runTool ({ "lame", "--quiet", "-b", "320", wav.getFullPathName(), mp3.getFullPathName() }));

    auto opened = openAndRead (mp3);
    ASSERT_NE (opened.reader, nullptr);
    EXPECT_EQ (opened.reader->getFormatName(), "MP3 file");
    EXPECT_EQ (opened.reader->sampleRate, 44100.0);
    EXPECT_EQ (opened.reader->numChannels, 2u);
    // The decoder keeps the encoder delay, so the length is the input's and a bit more.
    EXPECT_GE (opened.reader->lengthInSamples, 44100);
    // The upper bound leaves room for at most four 1152-sample MP3 frames past the input.
    EXPECT_LT (opened.reader->lengthInSamples, 44100 + 4 * 1152);
    // Checks that the decoded audio carries the signal, not zeros.
    EXPECT_GT (opened.samples.getMagnitude (0, opened.samples.getNumSamples()), 0.5f);
}

// Only the formats that take a file's extension are tried.
TEST (CreateReader, RefusesWhatItCannotOrMustNotRead)
{
    TempDir dir;
    const auto signal = makeSignal (2, 4410, 44100.0, 16);

    const auto mp3 = dir.file ("real.mp3");
    const auto wav = dir.file ("src.wav");
    ASSERT_TRUE (writeWithJuce (wav, signal, 44100.0, 16));
    ASSERT_TRUE (runTool ({ "lame", "--quiet", wav.getFullPathName(), mp3.getFullPathName() }));

    // MP3 bytes under a .wav name are refused, since only the WAV reader is tried and it cannot
    // parse them.
    const auto mp3AsWav = dir.file ("mp3.wav");
    ASSERT_TRUE (mp3.copyFileTo (mp3AsWav));
    EXPECT_EQ (bexmoor::createReader (mp3AsWav), nullptr);

    // Valid WAV bytes under .txt or .ogg find no accepted format for the extension.
    const auto wavAsTxt = dir.file ("audio.txt");
    ASSERT_TRUE (wav.copyFileTo (wavAsTxt));
    EXPECT_EQ (bexmoor::createReader (wavAsTxt), nullptr);

    const auto wavAsOgg = dir.file ("audio.ogg");
    ASSERT_TRUE (wav.copyFileTo (wavAsOgg));
    EXPECT_EQ (bexmoor::createReader (wavAsOgg), nullptr);

    // A missing file, a default juce::File and a folder all yield null rather than a reader.
    EXPECT_EQ (bexmoor::createReader (dir.file ("missing.wav")), nullptr);
    EXPECT_EQ (bexmoor::createReader (juce::File()), nullptr);
    EXPECT_EQ (bexmoor::createReader (dir.folder()), nullptr);

    // A zero-byte file with an accepted extension is still refused.
    const auto empty = dir.file ("empty.flac");
    ASSERT_TRUE (empty.create());
    EXPECT_EQ (bexmoor::createReader (empty), nullptr);

    const auto noise = dir.file ("noise.aif");
    // The fixed seed 3 makes the junk bytes the same on every run.
    juce::MemoryBlock junk (5000);
    juce::Random (3).fillBitsRandomly (junk.getData(), junk.getSize());
    ASSERT_TRUE (writeBytes (noise, junk));
    EXPECT_EQ (bexmoor::createReader (noise), nullptr);
}

TEST (CreateReader, AcceptanceLimits)
{
    TempDir dir;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool accepted;
    };

    // A plain PCM header claiming an odd depth.
    auto oddDepth = [] (int channels, int bits)
    {
        // Starts from a valid 16-bit header and overwrites the 2-byte little-endian field at
        // offset 34, where a canonical header keeps bits per sample; the sample data stays 16-bit.
        auto bytes = wavWith (44100, channels, 16);
        putLE (bytes, 34, (juce::uint64) bits, 2);
        return bytes;
    };

    // The container holds `container` bits per sample, while validBits declares how many of them
    // count. Twenty valid bits in 24 is accepted below, though a plain 20-bit header is refused.
    auto extensible = [] (int validBits, int container)
    {
        WavLayout layout;
        layout.bits = container;
        layout.validBits = validBits;
        return makeWav (layout, makeSignal (1, 4410, 44100.0, validBits));
    };

    // Bounds under test: rates from 4000 to 1000000 Hz inclusive, at most 64 channels, no 64-bit
    // float, and no 12 or 20-bit depth in a plain header. The channel cases use 100 samples to
    // keep files small: 65 ch × 100 × 2 bytes = 13000 bytes of data instead of 573300.
    const Case cases[] = {
        // Below 4 kHz the K-weighting cannot be applied, so the floor is 4000 Hz.
        { "3999.wav", wavWith (3999, 1, 16), false },
        { "4000.wav", wavWith (4000, 1, 16), true },
        { "1000.wav", wavWith (1000, 1, 16), false },
        { "1000000.wav", wavWith (1000000, 1, 16), true },
        { "1000001.wav", wavWith (1000001, 1, 16), false },
        { "64ch.wav", wavWith (48000, 64, 16, false, 100), true },
        { "65ch.wav", wavWith (48000, 65, 16, false, 100), false },
        { "64float.wav", wavWith (48000, 1, 64, true), false },
        { "12bit.wav", oddDepth (2, 12), false },
        { "20bit.wav", oddDepth (1, 20), false },
        { "20in24.wav", extensible (20, 24), true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.name);
        ASSERT_TRUE (writeBytes (file, c.bytes));
        EXPECT_EQ (bexmoor::createReader (file) != nullptr, c.accepted);
    }

    // Odd integer depths are fine in FLAC.
    for (int bits : { 12, 20 })
    {
        SCOPED_TRACE (bits);
        const auto wav = dir.file ("src" + juce::String (bits) + ".wav");
        const auto flac = wav.withFileExtension ("flac");
        ASSERT_TRUE (writeBytes (wav, extensible (bits, bits == 12 ? 16 : 24)));
        ASSERT_TRUE (runTool ({ "flac", "-s", "-f", "-o", flac.getFullPathName(), wav.getFullPathName() }));

        auto reader = bexmoor::createReader (flac);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->bitsPerSample, bits);

        // The reference is read straight through JUCE's WAV reader, not createReader. The stream
        // is handed over for deletion, and the raw reader is wrapped in a unique_ptr only after
        // the null check.
        auto fromWav = juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (wav), true);
        ASSERT_NE (fromWav, nullptr);
        std::unique_ptr<juce::AudioFormatReader> owner (fromWav);
        // The FLAC decode must match the WAV source exactly, with no tolerance.
        EXPECT_EQ (maxDifference (readAll (*reader), readAll (*fromWav)), 0.0f);
    }
}

// A reader of a file that is cut after it was opened knows that it read zeros in
// place of bytes the file held: JUCE's readers report success all the same.
TEST (CreateReader, AReaderKnowsWhenItsFileWasCutUnderIt)
{
    TempDir dir;
    const int n = 48000;
    for (auto* name : { "cut.wav", "cut.aif", "cut.flac" })
    {
        SCOPED_TRACE (name);
        const auto file = dir.file (name);
        ASSERT_TRUE (writeWithJuce (file, makeSignal (2, n, 48000.0, 16), 48000.0, 16));
        auto reader = bexmoor::createReader (file);
        ASSERT_NE (reader, nullptr);

        // The first read, of the file's start, happens while it is whole, so the shrink flag must
        // still be false.
        juce::AudioBuffer<float> buffer (2, 1000);
        reader->read (&buffer, 0, 1000, 0, true, true);
        EXPECT_FALSE (bexmoor::fileShrankWhileRead (*reader));

        // POSIX truncate cuts the file to half its size on disk, so the last 1000 frames, from
        // frame 47000, now lie past its end.
        ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) (file.getSize() / 2)), 0);
        reader->read (&buffer, 0, 1000, n - 1000, true, true);
        EXPECT_TRUE (bexmoor::fileShrankWhileRead (*reader));
    }
}

// Only a regular file is read: a named pipe, a link to /dev/zero, a folder or a socket
// under a recording's name is refused at once, by the opening and so by the analysis,
// which gives its "can't read" message. A link to a recording, and a recording still
// being written, open as ever.
TEST (CreateReader, OnlyARegularFileIsReadAndAnythingElseIsRefusedAtOnce)
{
    // Fixes the text language so the refusal message below matches its expected wording.
    bx::setLanguage (0);
    TempDir dir;
    NotRecordings things (dir.folder());
    // The count guards that the loop really covers all ten kinds of thing.
    ASSERT_EQ (things.all.size(), 10u);

    for (const auto& thing : things.all)
    {
        SCOPED_TRACE (thing.kind + " " + thing.file.getFileName());
        const auto file = thing.file;

        // resultWithin gives an empty optional when the call does not return, so an opening that
        // blocks fails the test instead of hanging it.
        const auto refused = resultWithin ([file] { return bexmoor::createReader (file) == nullptr; });
        ASSERT_TRUE (refused.has_value()) << "the opening did not return";
        EXPECT_TRUE (*refused);

        // The lambda shares ownership of the message string rather than pointing at a local.
        const auto message = std::make_shared<juce::String>();
        const auto failed = resultWithin ([file, message]
                                          {
                                              return bexmoor::analyse (file, *message, {}, {}) == nullptr;
                                          });
        ASSERT_TRUE (failed.has_value()) << "the analysis did not return";
        EXPECT_TRUE (*failed);
        EXPECT_EQ (*message, "Bexmoor can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");
    }

    const int n = 48000;
    const auto signal = makeSignal (2, n, 48000.0, 16);
    const auto recording = dir.file ("recording.wav");
    ASSERT_TRUE (writeWithJuce (recording, signal, 48000.0, 16));
    const auto link = dir.file ("link.wav");
    ASSERT_TRUE (recording.createSymbolicLink (link, false));

    // A recorder still at work: the header's sizes are still 0 and the file is open for writing.
    WavLayout layout;
    layout.sampleRate = 48000.0;
    // Zero RIFF and data sizes mimic a header not yet finalised; the reader must still find all
    // 48000 frames.
    layout.riffSize = 0;
    layout.dataSize = 0;
    const auto growing = dir.file ("growing.wav");
    ASSERT_TRUE (writeBytes (growing, makeWav (layout, signal)));
    // Keeps a write descriptor open on the file through the reads below, as a recorder would.
    const int recorder = ::open (growing.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE (recorder, 0);

    // The link is compared with a direct read of its target, while the growing file is compared
    // with the signal itself; both must match exactly.
    const auto direct = openAndRead (recording);
    ASSERT_NE (direct.reader, nullptr);

    for (const auto& [file, expected] : { std::pair (link, &direct.samples), std::pair (growing, &signal) })
    {
        SCOPED_TRACE (file.getFileName());
        const auto opened = openAndRead (file);
        ASSERT_NE (opened.reader, nullptr);
        EXPECT_EQ (opened.samples.getNumSamples(), n);
        EXPECT_EQ (maxDifference (opened.samples, *expected), 0.0f);
    }

    ::close (recorder);
}

TEST (AudioInfo, Describe)
{
    bx::setLanguage (0);

    auto info = [] (double rate, int bits, bool isFloat, int channels, const char* format)
    {
        bexmoor::AudioInfo i;
        i.sampleRate = rate;
        i.bitsPerSample = bits;
        i.isFloat = isFloat;
        i.numChannels = channels;
        i.readerFormatName = format;
        return i;
    };

    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    auto joined = [&] (std::initializer_list<const char*> parts)
    {
        juce::StringArray a;
        for (auto* p : parts)
            a.add (juce::String (juce::CharPointer_UTF8 (p)));
        return a.joinIntoString (dot);
    };

    // Worked rules: 44100 reads "44.1 kHz", 22050 "22.05 kHz" and 100000 "100 kHz". Float adds
    // "float" after the depth, and MP3 shows no depth. One channel reads "mono", two "stereo",
    // others "N ch". The format word drops " file", and a bare "WAV" stays as it is.
    EXPECT_EQ (info (44100, 24, false, 2, "WAV file").describe(), joined ({ "44.1 kHz", "24-bit", "stereo", "WAV" }));
    EXPECT_EQ (info (48000, 32, true, 2, "WAV file").describe(), joined ({ "48 kHz", "32-bit float", "stereo", "WAV" }));
    EXPECT_EQ (info (96000, 16, false, 6, "FLAC file").describe(), joined ({ "96 kHz", "16-bit", "6 ch", "FLAC" }));
    EXPECT_EQ (info (44100, 32, true, 2, "MP3 file").describe(), joined ({ "44.1 kHz", "stereo", "MP3" }));
    EXPECT_EQ (info (44100, 32, true, 1, "MP3 file").describe(), joined ({ "44.1 kHz", "mono", "MP3" }));
    EXPECT_EQ (info (22050, 16, false, 1, "AIFF file").describe(), joined ({ "22.05 kHz", "16-bit", "mono", "AIFF" }));
    EXPECT_EQ (info (100000, 24, false, 2, "WAV file").describe(), joined ({ "100 kHz", "24-bit", "stereo", "WAV" }));
    EXPECT_EQ (info (8000, 8, false, 2, "WAV").describe(), joined ({ "8 kHz", "8-bit", "stereo", "WAV" }));

    // A default one ends with the separator and an empty format word.
    EXPECT_EQ (bexmoor::AudioInfo().describe(), joined ({ "44.1 kHz", "24-bit", "stereo", "" }));
}

// Readers name the same field in different cases ("bwav description", "BWAV Description"),
// so metadata keys compare ignoring case, also after the reader's values are copied in.
TEST (AudioInfo, MetadataKeysIgnoreCase)
{
    bexmoor::AudioInfo info;
    info.metadata.set ("bwav description", "Friday set");
    EXPECT_EQ (info.metadata.getValue ("BWAV Description", "none"), "Friday set");

    juce::StringPairArray fromReader;
    fromReader.set ("INAM", "Warehouse");
    bexmoor::AudioInfo copied;
    // Assigning a plain StringPairArray replaces the contents; lookups must still ignore case
    // afterwards.
    copied.metadata = fromReader;
    EXPECT_TRUE (copied.metadata.containsKey ("inam"));
}

// The range rule: the reader itself for the whole file, else a subsection counting from 0.
TEST (ReaderForRange, DirectOrSubsection)
{
    TempDir dir;
    const auto signal = makeSignal (2, 10000, 44100.0, 16);
    const auto file = dir.file ("range.wav");
    ASSERT_TRUE (writeWithJuce (file, signal, 44100.0, 16));

    // Every range lies in a 10000-sample file; only the start and the count vary.
    auto rangeInfo = [] (juce::int64 start, juce::int64 count)
    {
        bexmoor::AudioInfo info;
        info.fileLength = 10000;
        info.startSample = start;
        info.numSamples = count;
        return info;
    };

    {
        // For the whole file, readerForRange must hand back the very reader it was given, so the
        // raw pointers are compared.
        auto reader = bexmoor::createReader (file);
        auto* raw = reader.get();
        auto whole = bexmoor::readerForRange (std::move (reader), rangeInfo (0, 10000));
        EXPECT_EQ (whole.get(), raw);
    }

    struct Case
    {
        juce::int64 start, count, expectedLength;
    };

    // A range from 9000 of 5000 is clipped to the 1000 samples left. A start of 12000, past the
    // end, still gives a subsection, of length 0, and is not read.
    for (auto c : { Case { 0, 4000, 4000 }, Case { 2500, 5000, 5000 }, Case { 9000, 5000, 1000 }, Case { 12000, 10, 0 } })
    {
        SCOPED_TRACE (c.start);
        auto ranged = bexmoor::readerForRange (bexmoor::createReader (file), rangeInfo (c.start, c.count));
        ASSERT_NE (dynamic_cast<juce::AudioSubsectionReader*> (ranged.get()), nullptr);
        EXPECT_EQ (ranged->lengthInSamples, c.expectedLength);

        if (c.expectedLength > 0)
        {
            juce::AudioBuffer<float> part (2, (int) c.expectedLength);
            ranged->read (&part, 0, part.getNumSamples(), 0, true, true);
            juce::AudioBuffer<float> expected (2, (int) c.expectedLength);
            for (int ch = 0; ch < 2; ++ch)
                expected.copyFrom (ch, 0, signal, ch, (int) c.start, (int) c.expectedLength);
            // The tolerance is one 16-bit step, 1/32768.
            EXPECT_LE (maxDifference (part, expected), 1.0f / 32768.0f);
        }
    }

    // A null reader in gives a null reader out, whatever the range.
    EXPECT_EQ (bexmoor::readerForRange (nullptr, rangeInfo (0, 10)), nullptr);
}

// The analysis opens the same recording from many threads at once, each with its own manager.
TEST (CreateReader, OpensFromManyThreadsAtOnce)
{
    TempDir dir;
    const auto signal = makeSignal (2, 20000, 44100.0, 16);
    WavLayout broken;
    broken.dataSize = 0u; // goes through the repair as well
    const auto wav = dir.file ("shared.wav"), flac = dir.file ("shared.flac");
    ASSERT_TRUE (writeBytes (wav, makeWav (broken, signal)));
    ASSERT_TRUE (writeWithJuce (flac, signal, 44100.0, 16));

    // Atomic because all eight threads count into it at once.
    std::atomic<int> good { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t]
        {
            for (int round = 0; round < 10; ++round)
            {
                // (t + round) % 2 alternates the formats, so each thread opens the broken WAV five
                // times and the FLAC five times.
                auto reader = bexmoor::createReader ((t + round) % 2 == 0 ? wav : flac);

                if (reader != nullptr && reader->lengthInSamples == 20000
                    && maxDifference (readAll (*reader), signal) <= 1.0f / 32768.0f)
                    ++good;
            }
        });

    for (auto& t : threads)
        t.join();

    // 8 threads × 10 rounds = 80, so every single opening must succeed with full length and
    // matching samples.
    EXPECT_EQ (good.load(), 80);
}
