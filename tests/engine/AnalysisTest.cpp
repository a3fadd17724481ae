#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/Analysis.h"
#include "engine/OutputFormat.h"
#include "engine/Texts.h"
#include "support/TestAudio.h"
#include "support/ThreadCounter.h"

using bexmoor::Analysis;
using bexmoor::Range;

namespace
{
const char* const tooShort = "This file is too short (or empty) to level.";
const char* const cannotRead = "Bexmoor can't read this file. Use a WAV, AIFF, FLAC or MP3 file.";

// Threads of this process right now (Linux).
int threadsNow()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

// A joined thread can linger in /proc for a moment after join returns; one that is
// still running never leaves. Waits up to two seconds for the count to come back.
int threadsAfterSettling (int expected)
{
    for (int i = 0; i < 200 && threadsNow() != expected; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return threadsNow();
}

std::unique_ptr<Analysis> run (const juce::File& file, juce::String& error, Range range = {}, int hardwareThreads = 0,
                               const bexmoor::Progress& progress = {})
{
    return bexmoor::analyse (file, error, progress, range, hardwareThreads);
}

// WAV files are built byte by byte (any rate; 32 bits means float), others with JUCE's writers.
juce::File writeBuffer (const testaudio::TempDir& dir, const juce::String& name, const juce::AudioBuffer<float>& samples,
                        double rate, int bits)
{
    const auto file = dir.file (name);

    if (file.hasFileExtension ("wav"))
    {
        testaudio::WavLayout layout;
        layout.sampleRate = rate;
        layout.bits = bits;
        layout.isFloat = bits == 32;
        EXPECT_TRUE (testaudio::writeBytes (file, testaudio::makeWav (layout, samples)));
    }
    else
    {
        EXPECT_TRUE (testaudio::writeWithJuce (file, samples, rate, bits));
    }

    return file;
}

juce::File writeSignal (const testaudio::TempDir& dir, const juce::String& name, int channels, double rate,
                        double seconds, int bits, juce::int64 seed = 7)
{
    const auto samples = testaudio::makeSignal (channels, (int) std::llround (seconds * rate), rate, bits == 32 ? 0 : bits, seed);
    return writeBuffer (dir, name, samples, rate, bits);
}

juce::AudioBuffer<float> sine (int channels, int numSamples, double rate, double frequency, double amplitude, double phase)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate + phase)));
    return buffer;
}

struct Measured
{
    std::vector<float> blockPower, peakEnvelope, powerEnvelope;
};

// The measurement written out literally, one chunk in one buffer, scalar sums: what the
// threaded, piecewise, vectorised analysis must reproduce bit for bit.
Measured literalAnalysis (const juce::File& file, Range range)
{
    Measured out;
    auto reader = bexmoor::createReader (file);
    if (reader == nullptr)
        return out;

    bexmoor::AudioInfo info;
    info.file = file;
    info.readerFormatName = reader->getFormatName();
    info.sampleRate = reader->sampleRate;
    info.numChannels = (int) reader->numChannels;
    info.isFloat = reader->usesFloatingPointData;
    info.fileLength = reader->lengthInSamples;
    info.startSample = juce::jlimit ((juce::int64) 0, info.fileLength, range.start);
    const auto rest = info.fileLength - info.startSample;
    const auto n = range.length < 0 ? rest : std::min (rest, range.length);
    info.numSamples = n;
    reader = bexmoor::readerForRange (std::move (reader), info);

    const int channels = info.numChannels;
    const int blockSize = std::max (1, (int) std::round (info.sampleRate * 0.1));
    const int chunkLength = 256 * blockSize;
    const int preroll = (int) std::round (info.sampleRate);
    const auto& taps = bexmoor::getTruePeakTaps();
    const auto f = bexmoor::kWeightingFor (info.sampleRate);
    const bool clean = info.isFloat || info.readerFormatName.containsIgnoreCase ("MP3");

    out.blockPower.assign ((size_t) ((n + blockSize - 1) / blockSize), 0.0f);
    out.peakEnvelope.assign ((size_t) ((n + 31) / 32), 0.0f);
    out.powerEnvelope.assign (out.peakEnvelope.size(), 0.0f);

    for (juce::int64 s0 = 0; s0 < n; s0 += chunkLength)
    {
        const auto s1 = std::min (s0 + chunkLength, n);
        const int count = (int) (s1 - s0);
        const int pre = (int) std::min (s0, (juce::int64) preroll);
        // As long as the chunk needs (not a whole chunk's length), which holds the same zeros.
        juce::AudioBuffer<float> buffer (channels, pre + count + 34);
        buffer.clear();

        const int toRead = (int) (std::min (s1 + 17, n) - (s0 - pre));
        std::vector<float*> dest;
        for (int ch = 0; ch < channels; ++ch)
            dest.push_back (buffer.getWritePointer (ch, 17));
        EXPECT_TRUE (reader->read (dest.data(), channels, s0 - pre, toRead));
        if (clean)
            bexmoor::cleanSamples (dest.data(), channels, 0, toRead);

        std::vector<double> blockSums (256, 0.0), slotPowers ((size_t) chunkLength / 32, 0.0);
        std::vector<float> slotPeaks ((size_t) chunkLength / 32, 0.0f);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = buffer.getReadPointer (ch, 17);
            double s1f = 0, s2f = 0, s3f = 0, s4f = 0;

            for (int i = 0; i < pre + count; ++i)
            {
                const double in = x[i];
                const double y1 = f.b0 * in + s1f;
                s1f = s2f + f.b1 * in - f.a1 * y1;
                s2f = f.b2 * in - f.a2 * y1;
                const double y = y1 + s3f;
                s3f = s4f - 2.0 * y1 - f.highPassA1 * y;
                s4f = y1 - f.highPassA2 * y;

                if (i >= pre)
                    blockSums[(size_t) ((i - pre) / blockSize)] += y * y;
            }
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = buffer.getReadPointer (ch);

            for (int i = 0; i < count; ++i)
            {
                const int p = 17 + pre + i;
                float peak = std::abs (x[p]);

                for (int k = 0; k < 7; ++k)
                {
                    float sum = 0.0f;
                    for (int m = 0; m < 32; ++m)
                        sum += x[p - 15 + m] * taps[(size_t) k][(size_t) m];
                    peak = std::max (peak, std::abs (sum));
                }

                slotPeaks[(size_t) i / 32] = std::max (slotPeaks[(size_t) i / 32], peak);
                slotPowers[(size_t) i / 32] += (double) x[p] * x[p];
            }
        }

        for (int b = 0; b * blockSize < count; ++b)
            out.blockPower[(size_t) (s0 / blockSize + b)] = (float) (blockSums[(size_t) b] / std::min (count - b * blockSize, blockSize));

        for (int j = 0; j * 32 < count; ++j)
        {
            out.peakEnvelope[(size_t) (s0 / 32 + j)] = slotPeaks[(size_t) j];
            out.powerEnvelope[(size_t) (s0 / 32 + j)] = (float) (slotPowers[(size_t) j] / (double) (std::min (count - 32 * j, 32) * channels));
        }
    }

    return out;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

void expectSameMeasurements (const Analysis& a, const Analysis& b)
{
    EXPECT_EQ (a.blockSize, b.blockSize);
    EXPECT_TRUE (sameBits (a.blockPower, b.blockPower));
    EXPECT_TRUE (sameBits (a.peakEnvelope, b.peakEnvelope));
    EXPECT_TRUE (sameBits (a.powerEnvelope, b.powerEnvelope));
}

float highestPeak (const Analysis& a, size_t firstSlot = 0, size_t endSlot = SIZE_MAX)
{
    float peak = 0.0f;
    for (size_t j = firstSlot; j < std::min (endSlot, a.peakEnvelope.size()); ++j)
        peak = std::max (peak, a.peakEnvelope[j]);
    return peak;
}
}

TEST (KWeighting, GivesThePublishedCoefficientsAt48kHz)
{
    const auto f = bexmoor::kWeightingFor (48000.0);
    EXPECT_NEAR (f.b0, 1.53512486, 1e-8);
    EXPECT_NEAR (f.b1, -2.69169619, 1e-8);
    EXPECT_NEAR (f.b2, 1.19839281, 1e-8);
    EXPECT_NEAR (f.a1, -1.69065929, 1e-8);
    EXPECT_NEAR (f.a2, 0.73248077, 1e-8);
    EXPECT_NEAR (f.highPassA1, -1.99004745, 1e-8);
    EXPECT_NEAR (f.highPassA2, 0.99007225, 1e-8);
}

TEST (TruePeakTaps, MatchTheCheckValuesAndEachPhaseSumsToOne)
{
    const auto& taps = bexmoor::getTruePeakTaps();
    EXPECT_NEAR (taps[3][15], 0.633994f, 1e-6f);
    EXPECT_NEAR (taps[3][16], 0.633994f, 1e-6f);
    EXPECT_NEAR (taps[0][15], 0.974249f, 1e-6f);

    for (size_t k = 0; k < 7; ++k)
    {
        double sum = 0.0;
        for (size_t m = 0; m < 32; ++m)
        {
            sum += taps[k][m];
            // Phase k/8 after a sample mirrors phase (8 - k)/8.
            EXPECT_EQ (taps[k][m], taps[6 - k][31 - m]) << "phase " << k + 1 << " tap " << m;
        }
        EXPECT_NEAR (sum, 1.0, 1e-6) << "phase " << k + 1;
    }
}

TEST (AnalysisThreads, OneFewerThanTheHardwareAtMostSixteenNeverMoreThanChunks)
{
    struct Case { juce::int64 chunks; int hardware; int expected; };
    const Case cases[] = {
        { 100, 64, 16 }, { 100, 8, 7 }, { 3, 8, 3 }, { 1, 8, 1 }, { 100, 2, 1 }, { 100, 1, 1 }, { 100, 0, 1 }, { 16, 17, 16 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bexmoor::analysisThreadCount (c.chunks, c.hardware), c.expected) << c.chunks << " chunks, " << c.hardware << " hardware threads";
}

// The analysis reads pieces of each chunk into a small buffer, computes true peaks in
// tiles and runs on several threads; none of that may change a single bit.
TEST (Analysis, MatchesTheMeasurementWrittenOutLiterally)
{
    testaudio::TempDir dir;
    struct Case
    {
        const char* name;
        int channels;
        double rate;
        double seconds;
        int bits;
        Range range;
    };
    const Case cases[] = {
        { "mono-4k.wav", 1, 4000.0, 70.3, 16, {} },                        // three chunks, ragged last block and slot
        { "stereo-odd.wav", 2, 12345.0, 60.0, 32, { 4321, 40 * 12345 + 77 } }, // odd block size: pieces split slots
        { "stereo-44k.wav", 2, 44100.0, 30.0, 24, {} },
        { "five-48k.flac", 5, 48000.0, 27.1, 24, { -50, -1 } },
        { "tail.wav", 1, 4000.0, 80.0, 16, { 240000, 5000000 } },           // a later range, cut at the end
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeSignal (dir, c.name, c.channels, c.rate, c.seconds, c.bits);
        juce::String error;
        const auto analysis = run (file, error, c.range, 8);
        ASSERT_NE (analysis, nullptr) << error;
        EXPECT_TRUE (error.isEmpty());

        const auto literal = literalAnalysis (file, c.range);
        EXPECT_TRUE (sameBits (analysis->blockPower, literal.blockPower));
        EXPECT_TRUE (sameBits (analysis->peakEnvelope, literal.peakEnvelope));
        EXPECT_TRUE (sameBits (analysis->powerEnvelope, literal.powerEnvelope));
    }
}

TEST (Analysis, FillsTheInfoFromTheReaderAndTheRange)
{
    testaudio::TempDir dir;
    const auto file = writeSignal (dir, "info.wav", 2, 48000.0, 3.0, 24);
    juce::String error;
    const auto analysis = run (file, error, { 12000, 60000 });
    ASSERT_NE (analysis, nullptr) << error;

    const auto& info = analysis->info;
    EXPECT_EQ (info.file, file);
    EXPECT_EQ (info.readerFormatName, "WAV file");
    EXPECT_EQ (info.sampleRate, 48000.0);
    EXPECT_EQ (info.numChannels, 2);
    EXPECT_EQ (info.bitsPerSample, 24);
    EXPECT_FALSE (info.isFloat);
    EXPECT_EQ (info.numSamples, 60000);
    EXPECT_EQ (info.startSample, 12000);
    EXPECT_EQ (info.fileLength, 144000);
    EXPECT_EQ (analysis->blockSize, 4800);
    EXPECT_EQ (analysis->blockPower.size(), 13u);
    EXPECT_EQ (analysis->peakEnvelope.size(), 1875u);
    EXPECT_EQ (analysis->powerEnvelope.size(), 1875u);
}

TEST (Analysis, RangesAreClampedAndLessThanASecondIsRefused)
{
    testaudio::TempDir dir;
    const auto file = writeSignal (dir, "range.wav", 1, 8000.0, 2.0, 16); // 16000 samples

    struct Case { Range range; juce::int64 expectedStart, expectedLength; };
    const Case cases[] = {
        { { 0, -1 }, 0, 16000 },
        { { -500, -1 }, 0, 16000 },           // a negative start counts as 0
        { { 8000, 100000 }, 8000, 8000 },     // a length beyond the end is cut
        { { 8000, -7 }, 8000, 8000 },         // a negative length means to the end
        { { 7000, 8000 }, 7000, 8000 },       // exactly one second
        { { 8001, -1 }, 0, -1 },              // one sample short of a second
        { { 7000, 7999 }, 0, -1 },
        { { 16000, -1 }, 0, -1 },             // start at the end: nothing left
        { { 99999, 10 }, 0, -1 },             // start beyond the end
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.range.start) + " " + juce::String (c.range.length));
        juce::String error = "stale";
        const auto analysis = run (file, error, c.range);

        if (c.expectedLength < 0)
        {
            EXPECT_EQ (analysis, nullptr);
            EXPECT_EQ (error, tooShort);
            continue;
        }

        ASSERT_NE (analysis, nullptr) << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (analysis->info.startSample, c.expectedStart);
        EXPECT_EQ (analysis->info.numSamples, c.expectedLength);
    }
}

TEST (Analysis, FilesItCannotOpenAreRefusedWithTheTranslatedMessage)
{
    testaudio::TempDir dir;
    const auto text = dir.file ("notes.wav");
    text.replaceWithText ("not audio at all");

    for (const auto& file : { dir.file ("missing.wav"), text })
    {
        juce::String error;
        EXPECT_EQ (run (file, error), nullptr);
        EXPECT_EQ (error, cannotRead);
    }

    bx::setLanguage (1);
    juce::String error;
    EXPECT_EQ (run (dir.file ("missing.wav"), error), nullptr);
    EXPECT_EQ (error, bx::tr (cannotRead));
    const auto shortFile = writeSignal (dir, "short.wav", 1, 8000.0, 0.5, 16);
    EXPECT_EQ (run (shortFile, error), nullptr);
    EXPECT_EQ (error, bx::tr (tooShort));
    bx::setLanguage (0);
}

TEST (Analysis, IdenticalBitsForAnyNumberOfThreads)
{
    testaudio::TempDir dir;
    // 100 chunks at 4 kHz, and a 44.1 kHz stereo recording of three chunks.
    const auto many = writeSignal (dir, "many.wav", 1, 4000.0, 2560.0, 16);
    const auto stereo = writeSignal (dir, "stereo.wav", 2, 44100.0, 60.0, 16);

    for (const auto& file : { many, stereo })
    {
        juce::String error;
        const auto one = run (file, error, {}, 1);
        ASSERT_NE (one, nullptr) << error;

        for (int hardware : { 2, 7, 16, 64 })
        {
            SCOPED_TRACE (hardware);
            const auto other = run (file, error, {}, hardware);
            ASSERT_NE (other, nullptr) << error;
            expectSameMeasurements (*one, *other);
            EXPECT_EQ (one->integratedLoudness(), other->integratedLoudness());
        }
    }
}

#if JUCE_LINUX
TEST (Analysis, StartsTheExpectedChunkThreadsAndLeavesNoneBehind)
{
    testaudio::TempDir dir;
    const auto many = writeSignal (dir, "many.wav", 1, 4000.0, 2560.0, 16); // 100 chunks
    const auto single = writeSignal (dir, "single.wav", 2, 4000.0, 20.0, 16); // 1 chunk

    struct Case { juce::File file; int hardware; int expected; };
    const Case cases[] = { { many, 64, 16 }, { many, 1, 1 }, { many, 4, 3 }, { single, 64, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hardware);
        const int before = threadsNow();
        juce::String error;
        std::unique_ptr<Analysis> analysis;
        int started = 0, most = 0;
        {
            // Counted as they start, not sampled: a fast machine may finish every chunk
            // before the first look.
            testthreads::Counting counting;
            analysis = run (c.file, error, {}, c.hardware);
            started = counting.started();
            most = counting.mostAlive();
        }
        ASSERT_NE (analysis, nullptr) << error;

        if (testthreads::available())
        {
            EXPECT_EQ (started, c.expected);
            EXPECT_LE (most, c.expected);
        }

        EXPECT_EQ (threadsAfterSettling (before), before);
    }
}

TEST (Analysis, CancellingStopsEveryThreadAndReturnsNothing)
{
    testaudio::TempDir dir;
    const auto file = writeSignal (dir, "long.wav", 2, 8000.0, 1200.0, 16); // 47 chunks

    // Cancelled on the first poll with many threads, and on the second with one thread
    // that is surely still busy 30 ms in.
    struct Case { int stopAt, hardware; };
    for (const auto [stopAt, hardware] : { Case { 1, 8 }, Case { 2, 2 } })
    {
        const int before = threadsNow();
        int calls = 0;
        juce::String error;
        bx::setLanguage (1); // "Cancelled." is never translated
        const auto analysis = run (file, error, {}, hardware, [&] (double) { return ++calls < stopAt; });
        bx::setLanguage (0);

        EXPECT_EQ (analysis, nullptr);
        EXPECT_EQ (error, "Cancelled.");
        EXPECT_EQ (calls, stopAt);
        EXPECT_EQ (threadsAfterSettling (before), before);
    }
}
#endif

// JUCE's readers fill what a file no longer holds with zeros and report success: a
// recording cut while it is analysed (a copy still running, a network share) must
// fail as read part-way, not be measured as silence. The file is cut to a quarter
// at the first progress report, while its one chunk thread has most of it to read.
TEST (Analysis, AFileCutWhileItIsReadFailsAsReadPartWay)
{
    bx::setLanguage (0);
    testaudio::TempDir dir;
    const auto file = writeSignal (dir, "copying.wav", 2, 8000.0, 1200.0, 16); // 20 minutes, 47 chunks
    const auto quarter = file.getSize() / 4;

    int calls = 0;
    bool cut = false;
    juce::String error;
    const auto analysis = run (file, error, {}, 2, [&] (double done)
    {
        if (++calls == 1 && done < 1.0)
            cut = truncate (file.getFullPathName().toRawUTF8(), (off_t) quarter) == 0;
        return true;
    });

    ASSERT_TRUE (cut);
    EXPECT_EQ (analysis, nullptr);
    EXPECT_EQ (error, "Reading the file failed part-way. Is it complete?");
}

TEST (Analysis, ReportsProgressFromZeroToOneOnTheCallingThread)
{
    testaudio::TempDir dir;
    const auto file = writeSignal (dir, "progress.wav", 2, 8000.0, 300.0, 16);
    const auto caller = std::this_thread::get_id();
    std::vector<double> seen;
    bool onCaller = true;
    juce::String error;

    const auto analysis = run (file, error, {}, 4, [&] (double fraction)
    {
        onCaller = onCaller && std::this_thread::get_id() == caller;
        seen.push_back (fraction);
        return true;
    });

    // How many polls come before the chunks are done depends on the scheduler: on a busy
    // machine the chunk threads may finish before the first one. What holds every time:
    // fractions of the work, rising, all on the caller, and the last one whole.
    ASSERT_NE (analysis, nullptr) << error;
    ASSERT_FALSE (seen.empty());
    EXPECT_TRUE (onCaller);
    EXPECT_GE (seen.front(), 0.0);
    EXPECT_EQ (seen.back(), 1.0);
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
}

TEST (Analysis, WholeMp3FilesAreReadToTheirEnd)
{
    testaudio::TempDir dir;
    const auto wav = writeBuffer (dir, "tone.wav", sine (2, 44100 * 30, 44100.0, 440.0, 0.5, 0.0), 44100.0, 16);

    for (const auto& mode : { juce::StringArray { "-b", "320" }, juce::StringArray { "-V", "2" } })
    {
        SCOPED_TRACE (mode.joinIntoString (" "));
        const auto mp3 = dir.file ("tone.mp3");
        juce::StringArray args { "lame", "--quiet" };
        args.addArray (mode);
        args.addArray ({ wav.getFullPathName(), mp3.getFullPathName() });
        ASSERT_TRUE (testaudio::runTool (args));

        juce::String error;
        const auto analysis = run (mp3, error, {}, 8);
        ASSERT_NE (analysis, nullptr) << error;
        EXPECT_EQ (analysis->info.readerFormatName, "MP3 file");
        EXPECT_GE (analysis->info.numSamples, 44100 * 30);
        EXPECT_NEAR (analysis->integratedLoudness(), -0.691 + 10.0 * std::log10 (2 * 0.125), 1.0);
    }
}

TEST (Analysis, ACutShortMp3IsAnalysedAsFarAsItGoes)
{
    // An MP3 whose Xing frame counts more frames than the file still holds (an unfinished
    // download): its length is what the frames give, and the chunk threads read all of it.
    testaudio::TempDir dir;
    const auto wav = writeBuffer (dir, "tone.wav", sine (2, 44100 * 20, 44100.0, 440.0, 0.5, 0.0), 44100.0, 16);
    const auto mp3 = dir.file ("tone.mp3");
    ASSERT_TRUE (testaudio::runTool ({ "lame", "--quiet", "-V", "2", wav.getFullPathName(), mp3.getFullPathName() }));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (mp3.loadFileAsData (bytes));
    bytes.setSize (bytes.getSize() / 2);
    const auto cut = dir.file ("cut.mp3");
    ASSERT_TRUE (testaudio::writeBytes (cut, bytes));

    const int before = threadsNow();
    juce::String error;
    const auto analysis = run (cut, error, {}, 8);
    ASSERT_NE (analysis, nullptr) << error;
    EXPECT_GT (analysis->info.numSamples, 44100 * 8);
    EXPECT_LT (analysis->info.numSamples, 44100 * 12);
    EXPECT_EQ (analysis->info.fileLength, analysis->info.numSamples);
    EXPECT_NEAR (analysis->integratedLoudness(), -0.691 + 10.0 * std::log10 (2 * 0.125), 1.0);
    EXPECT_EQ (threadsAfterSettling (before), before);
}

TEST (Analysis, FloatingPointSamplesAreCleanedBeforeMeasuring)
{
    testaudio::TempDir dir;
    juce::AudioBuffer<float> samples (1, 8000);
    samples.clear();
    samples.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    samples.setSample (0, 2000, std::numeric_limits<float>::infinity());
    samples.setSample (0, 3000, 20000.0f);
    samples.setSample (0, 4000, -20000.0f);
    const auto file = writeBuffer (dir, "dirty.wav", samples, 8000.0, 32);

    juce::String error;
    const auto analysis = run (file, error);
    ASSERT_NE (analysis, nullptr) << error;
    ASSERT_TRUE (analysis->info.isFloat);

    for (int position : { 1000, 2000 })
    {
        EXPECT_EQ (analysis->peakEnvelope[(size_t) position / 32], 0.0f) << position;
        EXPECT_EQ (analysis->powerEnvelope[(size_t) position / 32], 0.0f) << position;
    }
    for (int position : { 3000, 4000 })
    {
        EXPECT_EQ (analysis->peakEnvelope[(size_t) position / 32], 10000.0f) << position;
        EXPECT_EQ (analysis->powerEnvelope[(size_t) position / 32], 1.0e8f / 32.0f) << position;
    }
    for (auto p : analysis->blockPower)
        EXPECT_TRUE (std::isfinite (p));
}

TEST (Analysis, TrueSinePeaksBetweenSamplesAreFound)
{
    // The classic meter checks: -6 dBFS sines at fs/4 (phases 0 and 45 degrees), fs/6 and fs/8.
    testaudio::TempDir dir;
    const double rate = 48000.0, amplitude = std::pow (10.0, -6.0 / 20.0);
    const double pi = juce::MathConstants<double>::pi;
    struct Case { double divisor, phase; };
    const Case cases[] = { { 4, 0 }, { 4, pi / 4 }, { 6, 0 }, { 6, pi / 4 }, { 8, 0 }, { 8, pi / 8 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.divisor) + " " + juce::String (c.phase));
        const auto samples = sine (1, 48000 * 2, rate, rate / c.divisor, amplitude, c.phase);
        const auto file = writeBuffer (dir, "sine.wav", samples, rate, 32);
        juce::String error;
        const auto analysis = run (file, error);
        ASSERT_NE (analysis, nullptr) << error;

        // The steady middle: the abrupt start and end ring like any band-limited edge.
        const size_t margin = 4800 / 32;
        const auto truePeak = highestPeak (*analysis, margin, analysis->peakEnvelope.size() - margin);
        const auto samplePeak = samples.getMagnitude (0, 4800, 48000 * 2 - 9600);
        const auto error_dB = 20.0 * std::log10 (truePeak / amplitude);
        EXPECT_LE (error_dB, 0.2);
        EXPECT_GE (error_dB, -0.4);
        EXPECT_GE (truePeak, samplePeak);
    }

    // Full scale at fs/4 and 45 degrees: samples of about 0.707, a true peak close to 1.
    const auto samples = sine (1, 48000, rate, rate / 4, 1.0, pi / 4);
    const auto file = writeBuffer (dir, "full.wav", samples, rate, 32);
    juce::String error;
    const auto analysis = run (file, error);
    ASSERT_NE (analysis, nullptr) << error;
    EXPECT_NEAR (samples.getMagnitude (0, 48000), 0.7071f, 1e-3f);
    EXPECT_NEAR (highestPeak (*analysis, 100, 1400), 1.0f, 0.03f);
}

TEST (Analysis, StereoOfOneSignalIsThreeDecibelsLouderThanMono)
{
    testaudio::TempDir dir;
    const auto mono = testaudio::makeSignal (1, 48000 * 10, 48000.0, 0, 3);
    juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
    stereo.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    stereo.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());

    juce::String error;
    const auto a = run (writeBuffer (dir, "mono.wav", mono, 48000.0, 32), error);
    const auto b = run (writeBuffer (dir, "stereo.wav", stereo, 48000.0, 32), error);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_NEAR (b->integratedLoudness() - a->integratedLoudness(), 10.0 * std::log10 (2.0), 1e-4);
    EXPECT_EQ (a->peakEnvelope, b->peakEnvelope);
    EXPECT_EQ (a->powerEnvelope, b->powerEnvelope); // the mean over samples and channels
}

TEST (IntegratedLoudness, GatesAsTheLoudnessRecommendationSays)
{
    Analysis a;
    const float loud = 0.01f, quiet = 1e-9f; // -20.7 and -90.7 LUFS blocks

    a.blockPower = { loud, loud, loud };
    EXPECT_EQ (a.integratedLoudness(), -120.0f); // fewer than four blocks

    a.blockPower.assign (50, 0.0f);
    EXPECT_EQ (a.integratedLoudness(), -120.0f); // digital silence

    a.blockPower.assign (40, loud);
    const float level = a.integratedLoudness();
    EXPECT_NEAR (level, -0.691 + 10.0 * std::log10 (loud), 1e-5);

    const std::vector<float> zero (40, 0.0f), two (40, 2.0f);
    EXPECT_EQ (a.integratedLoudness (&zero), -120.0f);
    EXPECT_NEAR (a.integratedLoudness (&two) - level, 10.0 * std::log10 (2.0), 1e-4);

    // Windows below the absolute gate (-70) or 10 LU under the mean of the rest do not
    // count; the three windows across the step from loud to quiet do.
    const auto expected = [&] (float quietBlock)
    {
        double sum = 37.0 * loud;
        for (int louds = 3; louds >= 1; --louds)
            sum += ((double) loud * louds + (double) quietBlock * (4 - louds)) / 4.0;
        return -0.691 + 10.0 * std::log10 (sum / 40.0);
    };

    for (float quietBlock : { quiet, loud / 100.0f }) // -90.7 and -40.7 LUFS
    {
        a.blockPower.assign (40, loud);
        a.blockPower.insert (a.blockPower.end(), 40, quietBlock);
        EXPECT_NEAR (a.integratedLoudness(), expected (quietBlock), 1e-4) << quietBlock;
    }
}

TEST (Analysis, SixtyFourChannelsAtAHighRateKeepsMemorySmall)
{
    // One block of all channels is larger than a thread's piece here: a buffer for a
    // whole chunk would take gigabytes per thread.
    testaudio::TempDir dir;
    const double rate = 400000.0;
    const auto file = writeSignal (dir, "wide.wav", 64, rate, 1.05, 16);

    rusage before {};
    getrusage (RUSAGE_SELF, &before);
    juce::String error;
    const auto analysis = run (file, error, {}, 64);
    rusage after {};
    getrusage (RUSAGE_SELF, &after);
    ASSERT_NE (analysis, nullptr) << error;
    EXPECT_LT (after.ru_maxrss - before.ru_maxrss, 256 * 1024); // KiB

    // Pieces split blocks here, so only the block sums may differ in their last bits.
    const auto literal = literalAnalysis (file, {});
    EXPECT_TRUE (sameBits (analysis->peakEnvelope, literal.peakEnvelope));
    EXPECT_TRUE (sameBits (analysis->powerEnvelope, literal.powerEnvelope));
    ASSERT_EQ (analysis->blockPower.size(), literal.blockPower.size());
    for (size_t b = 0; b < literal.blockPower.size(); ++b)
        EXPECT_NEAR (analysis->blockPower[b], literal.blockPower[b], literal.blockPower[b] * 1e-6f) << b;
}
