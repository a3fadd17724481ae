// Export to WAV, AIFF and FLAC: round trips, exactness, refusals, metadata, cancel
// and the full disk.

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include "engine/AudioFile.h"
#include "engine/Render.h"
#include "engine/Texts.h"
#include "support/ExportFixtures.h"
#include "support/FileSizeLimit.h"
#include "support/TestAudio.h"

using namespace bexmoor;
using testaudio::ProgressLog;

namespace
{
constexpr int block = 65536;

float rideDb (int step)
{
    // Boosts past full scale, cuts, and steps of exactly 0 dB.
    const float pattern[] = { 0.0f, 3.0f, -6.0f, 0.0f, 1.5f, -2.0f, 4.0f };
    return pattern[step % 7];
}

// The recording's own samples times the plan's gains, as export should write them.
juce::AudioBuffer<float> expectedOutput (const Analysis& analysis, const Plan& plan)
{
    const auto& info = analysis.info;
    auto reader = testaudio::openWritten (info.file);
    juce::AudioBuffer<float> out (info.numChannels, (int) info.numSamples);
    reader->read (out.getArrayOfWritePointers(), info.numChannels, info.startSample, (int) info.numSamples);
    if (info.isFloat || info.isMp3())
        cleanSamples (out.getArrayOfWritePointers(), info.numChannels, 0, (int) info.numSamples);
    std::vector<float> gains ((size_t) info.numSamples);
    plan.gains (gains.data(), (int) info.numSamples, 0);
    for (int c = 0; c < info.numChannels; ++c)
        juce::FloatVectorOperations::multiply (out.getWritePointer (c), gains.data(), (int) info.numSamples);
    return out;
}

std::vector<std::vector<int>> integerSamples (juce::AudioFormatReader& reader)
{
    const auto n = (int) reader.lengthInSamples;
    std::vector<std::vector<int>> data (reader.numChannels, std::vector<int> ((size_t) n));
    std::vector<int*> pointers;
    for (auto& d : data)
        pointers.push_back (d.data());
    reader.read (pointers.data(), (int) reader.numChannels, 0, n, false);
    return data;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

struct EnglishTexts
{
    EnglishTexts() { bx::setLanguage (0); }
};
}

TEST (Render, RoundTripsEveryContainerAndDepth)
{
    EnglishTexts english;
    testaudio::TempDir dir;
    const int length = 3 * block + 1234;
    const double rate = 44100.0;

    // Recordings: integer ones at their depth, a float one with overshoot and broken samples.
    auto floatSignal = testaudio::makeSignal (2, length, rate, 0, 7);
    floatSignal.setSample (0, 100, 1.7f);
    floatSignal.setSample (1, 200, std::numeric_limits<float>::quiet_NaN());
    floatSignal.setSample (0, 300, 20000.0f);
    floatSignal.setSample (1, 400, -std::numeric_limits<float>::infinity());
    ASSERT_TRUE (testaudio::writeWithJuce (dir.file ("f32.wav"), floatSignal, rate, 32));
    for (int bits : { 8, 16, 24 })
        ASSERT_TRUE (testaudio::writeWithJuce (dir.file ("s" + juce::String (bits) + ".wav"),
                                               testaudio::makeSignal (2, length, rate, bits, bits), rate, bits));
    ASSERT_TRUE (testaudio::writeWithJuce (dir.file ("s24.aif"), testaudio::makeSignal (2, length, rate, 24, 3), rate, 24));
    ASSERT_TRUE (testaudio::writeWithJuce (dir.file ("s16.flac"), testaudio::makeSignal (1, length, rate, 16, 4), rate, 16));
    testaudio::WavLayout int32;
    int32.bits = 32;
    ASSERT_TRUE (testaudio::writeBytes (dir.file ("i32.wav"), testaudio::makeWav (int32, testaudio::makeSignal (2, length, rate, 24, 5))));

    struct Case
    {
        const char* source;
        OutputFormat choice;
        const char* container;
        int bits;
        bool isFloat;
    };
    const Case cases[] = {
        { "s16.wav", OutputFormat::asOriginal, "WAV", 16, false },
        { "s16.wav", OutputFormat::aiff, "AIFF", 16, false },
        { "s16.wav", OutputFormat::flac, "FLAC", 16, false },
        { "s24.wav", OutputFormat::asOriginal, "WAV", 24, false },
        { "s24.wav", OutputFormat::aiff, "AIFF", 24, false },
        { "s24.wav", OutputFormat::flac, "FLAC", 24, false },
        { "s8.wav", OutputFormat::wav, "WAV", 8, false },
        { "s8.wav", OutputFormat::aiff, "AIFF", 8, false },
        { "s8.wav", OutputFormat::flac, "FLAC", 16, false },
        { "f32.wav", OutputFormat::asOriginal, "WAV", 32, true },
        { "f32.wav", OutputFormat::aiff, "AIFF", 24, false },
        { "f32.wav", OutputFormat::flac, "FLAC", 24, false },
        { "i32.wav", OutputFormat::wav, "WAV", 32, false },
        { "s24.aif", OutputFormat::asOriginal, "AIFF", 24, false },
        { "s16.flac", OutputFormat::asOriginal, "FLAC", 16, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.source) + " as " + c.container + " " + juce::String (c.bits));
        const auto analysis = testaudio::analysisOf (dir.file (c.source));
        ASSERT_EQ (analysis.info.numSamples, length);
        const auto plan = testaudio::ridePlan (analysis, rideDb);
        const auto target = dir.file (juce::String ("out.") + juce::String (c.container).toLowerCase());

        ProgressLog progress;
        ASSERT_EQ (render (analysis, plan, target, progress.callback(), c.choice), "");
        EXPECT_EQ (progress.calls, 4);
        EXPECT_EQ (progress.last, 1.0);

        auto reader = testaudio::openWritten (target);
        ASSERT_NE (reader, nullptr);
        EXPECT_TRUE (reader->getFormatName().containsIgnoreCase (c.container)) << reader->getFormatName();
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
        EXPECT_EQ (reader->usesFloatingPointData, c.isFloat);
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ ((int) reader->numChannels, analysis.info.numChannels);
        ASSERT_EQ (reader->lengthInSamples, length);

        const auto expected = expectedOutput (analysis, plan);
        const auto written = testaudio::readAll (*reader);
        // Half an LSB of rounding plus one of dither; reading a 32-bit integer back
        // into float keeps 24 bits.
        const double lsb = std::ldexp (1.0, 1 - c.bits);
        const double tolerance = c.isFloat ? 0.0 : juce::jmax (1.5 * lsb, std::ldexp (1.0, -23));
        double worst = 0.0;
        for (int ch = 0; ch < written.getNumChannels(); ++ch)
            for (int i = 0; i < length; ++i)
            {
                double want = expected.getSample (ch, i);
                if (! c.isFloat)
                    want = juce::jlimit (-1.0, 1.0 - lsb, want);
                worst = juce::jmax (worst, std::abs (written.getSample (ch, i) - want));
            }
        EXPECT_LE (worst, tolerance);
        target.deleteFile();
    }
    EXPECT_EQ (testaudio::fileNamesIn (dir.folder()).size(), 7) << "no temporary file left";
}

TEST (Render, UnityGainIsBitExactAndExportsAreRepeatable)
{
    EnglishTexts english;
    testaudio::TempDir dir;
    const int length = 2 * block + 99;
    ASSERT_TRUE (testaudio::writeWithJuce (dir.file ("s24.wav"), testaudio::makeSignal (2, length, 48000.0, 24, 9), 48000.0, 24));
    ASSERT_TRUE (testaudio::writeWithJuce (dir.file ("s16.flac"), testaudio::makeSignal (2, length, 48000.0, 16, 10), 48000.0, 16));

    for (auto [source, choice] : { std::pair { "s24.wav", OutputFormat::wav }, std::pair { "s16.flac", OutputFormat::flac },
                                   std::pair { "s16.flac", OutputFormat::aiff } })
    {
        SCOPED_TRACE (source);
        const auto analysis = testaudio::analysisOf (dir.file (source));
        const auto target = dir.file (choice == OutputFormat::wav ? "unity.wav" : choice == OutputFormat::aiff ? "unity.aiff" : "unity.flac");
        ASSERT_EQ (render (analysis, testaudio::unityPlan (analysis), target, {}, choice), "");
        auto original = testaudio::openWritten (dir.file (source));
        auto written = testaudio::openWritten (target);
        ASSERT_NE (written, nullptr);
        EXPECT_EQ (integerSamples (*written), integerSamples (*original));
        target.deleteFile();
    }

    // With dither at work, the same export twice gives the same bytes.
    const auto analysis = testaudio::analysisOf (dir.file ("s24.wav"));
    const auto plan = testaudio::ridePlan (analysis, rideDb);
    for (auto choice : { OutputFormat::wav, OutputFormat::aiff, OutputFormat::flac })
    {
        ASSERT_EQ (render (analysis, plan, dir.file ("a"), {}, choice), "");
        ASSERT_EQ (render (analysis, plan, dir.file ("b"), {}, choice), "");
        EXPECT_EQ (bytesOf (dir.file ("a")), bytesOf (dir.file ("b"))) << (int) choice;
    }
}

TEST (Render, RefusesWithItsMessageAndWritesNothing)
{
    EnglishTexts english;
    testaudio::TempDir dir;
    const auto recording = dir.file ("Set.wav");
    ASSERT_TRUE (testaudio::writeWithJuce (recording, testaudio::makeSignal (2, 5000, 44100.0, 16), 44100.0, 16));
    const auto analysis = testaudio::analysisOf (recording);
    const auto plan = testaudio::unityPlan (analysis);

    ASSERT_TRUE (recording.createSymbolicLink (dir.file ("link.wav"), true));
    ASSERT_EQ (::link (recording.getFullPathName().toRawUTF8(), dir.file ("hard.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (dir.file ("folder.wav").createDirectory());
    const auto linkedRecording = dir.file ("LinkedSet.wav");
    ASSERT_TRUE (dir.file ("target.wav").createSymbolicLink (linkedRecording, true));
    auto analysisThroughLink = analysis;
    analysisThroughLink.info.file = linkedRecording;

    const juce::String never = "Pick another name: Bexmoor never overwrites the original recording.";
    struct Case
    {
        const char* what;
        const Analysis& analysis;
        juce::File target;
        juce::String message;
    };
    const Case cases[] = {
        { "same path", analysis, recording, never },
        { "other case", analysis, dir.file ("SET.WAV"), never },
        { "link to the recording", analysis, dir.file ("link.wav"), never },
        { "hard link", analysis, dir.file ("hard.wav"), never },
        { "recording is a link to the target", analysisThroughLink, dir.file ("target.wav"), never },
        { "folder", analysis, dir.file ("folder.wav"), "Can't replace " + dir.file ("folder.wav").getFullPathName() + "." },
        { "no folder", analysis, dir.file ("missing/out.wav"), "Can't write to " + dir.file ("missing").getFullPathName() + "." },
    };
    const auto before = testaudio::fileNamesIn (dir.folder());
    for (const auto& c : cases)
    {
        EXPECT_EQ (render (c.analysis, plan, c.target, {}, OutputFormat::wav), c.message) << c.what;
        EXPECT_EQ (testaudio::fileNamesIn (dir.folder()), before) << c.what;
    }
    EXPECT_TRUE (dir.file ("folder.wav").isDirectory());

    // The plan was made for another part of the set.
    auto shortPlan = plan;
    shortPlan.numSamples -= 1;
    EXPECT_EQ (render (analysis, shortPlan, dir.file ("out.wav"), {}, OutputFormat::wav),
               "The leveling doesn't match this part of the set. Try again in a moment.");

    // The recording changed since it was analysed: shorter, longer, gone.
    const auto changing = dir.file ("Changing.wav");
    ASSERT_TRUE (testaudio::writeWithJuce (changing, testaudio::makeSignal (2, 5000, 44100.0, 16), 44100.0, 16));
    const auto changingAnalysis = testaudio::analysisOf (changing);
    const auto changingPlan = testaudio::unityPlan (changingAnalysis);
    for (int newLength : { 4000, 6000 })
    {
        ASSERT_TRUE (testaudio::writeWithJuce (changing, testaudio::makeSignal (2, newLength, 44100.0, 16), 44100.0, 16));
        EXPECT_EQ (render (changingAnalysis, changingPlan, dir.file ("out.wav"), {}, OutputFormat::wav),
                   "Changing.wav has changed since it was analysed. Load it again.");
    }
    ASSERT_TRUE (changing.deleteFile());
    EXPECT_EQ (render (changingAnalysis, changingPlan, dir.file ("out.wav"), {}, OutputFormat::wav),
               "Can't open Changing.wav any more. Was it moved?");

    EXPECT_FALSE (dir.file ("out.wav").exists());
    EXPECT_EQ (testaudio::fileNamesIn (dir.folder()).size(), before.size());
}

TEST (Render, FlacLimitsOnChannelsAndRate)
{
    EnglishTexts english;
    testaudio::TempDir dir;

    struct Case
    {
        int channels;
        double rate;
        bool flacWritten;
    };
    const Case cases[] = {
        { 9, 44100.0, false }, { 8, 44100.0, true },
        { 2, 48000.0, true }, { 2, 96000.0, true }, { 2, 192000.0, true },
        { 2, 65535.0, true }, { 2, 655350.0, true },
        { 2, 65537.0, false }, { 2, 705600.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels at " + juce::String (c.rate));
        testaudio::WavLayout layout;
        layout.sampleRate = c.rate;
        const auto recording = dir.file ("in.wav");
        ASSERT_TRUE (testaudio::writeBytes (recording, testaudio::makeWav (layout, testaudio::makeSignal (c.channels, 3000, c.rate, 16))));
        const auto analysis = testaudio::analysisOf (recording);
        ASSERT_EQ (analysis.info.numChannels, c.channels);
        const auto plan = testaudio::unityPlan (analysis);
        const auto target = dir.file ("out.flac");

        const auto result = render (analysis, plan, target, {}, OutputFormat::flac);
        if (c.flacWritten)
        {
            EXPECT_EQ (result, "");
            auto reader = testaudio::openWritten (target);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ ((int) reader->numChannels, c.channels);
            EXPECT_EQ (reader->lengthInSamples, 3000);
        }
        else
        {
            EXPECT_EQ (result, c.channels >= 9 ? juce::String ("FLAC holds up to 8 channels. Pick WAV or AIFF for this file.")
                                                : "Can't write a FLAC with these settings (" + analysis.info.describe() + ").");
            EXPECT_FALSE (target.exists());
            // WAV and AIFF take what FLAC cannot.
            EXPECT_EQ (render (analysis, plan, dir.file ("out.wav"), {}, OutputFormat::wav), "");
            if (c.channels >= 9)
            {
                EXPECT_EQ (render (analysis, plan, dir.file ("out.aif"), {}, OutputFormat::aiff), "");
            }
        }
        target.deleteFile();
        EXPECT_EQ (testaudio::fileNamesIn (dir.folder()).size(), c.flacWritten ? 1 : (c.channels >= 9 ? 3 : 2));
        dir.file ("out.wav").deleteFile();
        dir.file ("out.aif").deleteFile();
    }
}

TEST (Render, AiffPastTwoGigabytesIsRefusedBeforeWriting)
{
    EnglishTexts english;
    testaudio::TempDir dir;
    // A sparse WAV of 540 million stereo 16-bit frames: 2.16 GB that take no disk.
    const juce::int64 frames = 540000000;
    testaudio::WavLayout layout;
    layout.dataSize = (juce::uint32) (frames * 4);
    layout.riffSize = (juce::uint32) (frames * 4 + 36);
    const auto recording = dir.file ("long.wav");
    ASSERT_TRUE (testaudio::writeBytes (recording, testaudio::makeWav (layout, juce::AudioBuffer<float> (2, 0))));
    ASSERT_EQ (::truncate (recording.getFullPathName().toRawUTF8(), 44 + frames * 4), 0);

    const auto analysis = testaudio::analysisOf (recording);
    ASSERT_EQ (analysis.info.numSamples, frames);
    ProgressLog progress;
    EXPECT_EQ (render (analysis, testaudio::unityPlan (analysis), dir.file ("out.aif"), progress.callback(), OutputFormat::aiff),
               "AIFF holds up to 2 GB. Pick WAV or FLAC for this file.");
    EXPECT_EQ (progress.calls, 0);
    EXPECT_EQ (testaudio::fileNamesIn (dir.folder()), juce::StringArray { "long.wav" });
}

TEST (Render, MetadataKeptWithinTheContainerAndPositionsDroppedOnACut)
{
    EnglishTexts english;
    testaudio::TempDir dir;
    juce::StringPairArray metadata;
    metadata.set ("bwav description", "Friday set");
    metadata.set ("bwav originator", "Desk");
    metadata.set ("bwav time reference", "123456789");
    metadata.set ("INAM", "Warehouse");
    metadata.set ("NumCuePoints", "1");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "3000");
    metadata.set ("NumSampleLoops", "1");
    metadata.set ("Loop0Identifier", "1");
    metadata.set ("Loop0Start", "100");
    metadata.set ("Loop0End", "9000");
    const auto recording = dir.file ("Set.wav");
    ASSERT_TRUE (testaudio::writeWithJuce (recording, testaudio::makeSignal (2, 20000, 44100.0, 16), 44100.0, 16, metadata));

    auto metadataOf = [] (const juce::File& file) { return testaudio::openWritten (file)->metadataValues; };
    ASSERT_EQ (metadataOf (recording)["bwav time reference"], "123456789");

    // Whole file, same container: everything stays.
    const auto whole = testaudio::analysisOf (recording);
    ASSERT_EQ (render (whole, testaudio::unityPlan (whole), dir.file ("whole.wav"), {}, OutputFormat::asOriginal), "");
    auto kept = metadataOf (dir.file ("whole.wav"));
    for (auto key : { "bwav description", "bwav time reference", "INAM", "Cue0Offset", "Loop0Start", "Loop0End" })
        EXPECT_EQ (kept[key], metadata[key]) << key;

    // A cut: markers, loops and the time reference go, the rest stays.
    const auto cut = testaudio::analysisOf (recording, { 1000, 15000 });
    ASSERT_EQ (render (cut, testaudio::unityPlan (cut), dir.file ("cut.wav"), {}, OutputFormat::wav), "");
    auto trimmed = metadataOf (dir.file ("cut.wav"));
    EXPECT_EQ (trimmed["bwav description"], "Friday set");
    EXPECT_EQ (trimmed["bwav originator"], "Desk");
    EXPECT_EQ (trimmed["INAM"], "Warehouse");
    EXPECT_EQ (trimmed.getValue ("bwav time reference", "0"), "0");
    EXPECT_EQ (trimmed.getValue ("NumCuePoints", "0"), "0");
    EXPECT_EQ (trimmed.getValue ("NumSampleLoops", "0"), "0");
    for (auto key : { "Cue0Offset", "Cue0Identifier", "Loop0Start", "Loop0End" })
        EXPECT_FALSE (trimmed.containsKey (key)) << key;

    // Another container carries nothing over.
    for (auto [name, choice] : { std::pair { "other.aif", OutputFormat::aiff }, std::pair { "other.flac", OutputFormat::flac } })
    {
        ASSERT_EQ (render (whole, testaudio::unityPlan (whole), dir.file (name), {}, choice), "");
        const auto carried = metadataOf (dir.file (name));
        for (auto key : { "NumCuePoints", "Cue0Offset", "INAM", "bwav description", "NumSampleLoops" })
            EXPECT_FALSE (carried.containsKey (key)) << name << " " << key;
    }
}

// JUCE's WAV reader reads an INFO item for exactly its length, without its pad byte,
// and does not step over an item it does not know: everything after an odd-length
// item or an unknown one was lost (the artist after an odd title). Every item the
// reader knows reaches the export.
TEST (Render, EveryInfoItemOfTheRecordingReachesTheExport)
{
    EnglishTexts english;
    testaudio::TempDir dir;

    juce::MemoryOutputStream info;
    info << "INFO";
    const auto item = [&] (const char* id, const std::string& value)
    {
        info << id;
        info.writeInt ((int) value.size());
        info.write (value.data(), value.size());
        if (value.size() % 2 == 1)
            info.writeByte (0);
    };
    item ("INAM", "Night"); // odd: a pad byte follows
    item ("IART", std::string ("DJ Test\0", 8));
    item ("IXYZ", std::string ("not known\0", 10));
    item ("ICMT", "Live!");
    item ("icrd", std::string ("2026\0", 5));

    testaudio::WavLayout layout;
    layout.chunksBeforeData.emplace_back ("LIST", info.getMemoryBlock());
    const auto recording = dir.file ("Set.wav");
    ASSERT_TRUE (testaudio::writeBytes (recording, testaudio::makeWav (layout, testaudio::makeSignal (2, 50000, 44100.0, 16))));

    const auto whole = testaudio::analysisOf (recording);
    const std::pair<const char*, const char*> expected[] = {
        { "INAM", "Night" }, { "IART", "DJ Test" }, { "ICMT", "Live!" }, { "ICRD", "2026" },
    };
    for (auto [key, value] : expected)
        EXPECT_EQ (whole.info.metadata[key], value) << key;

    ASSERT_EQ (render (whole, testaudio::unityPlan (whole), dir.file ("out.wav"), {}, OutputFormat::asOriginal), "");
    const auto exported = testaudio::openWritten (dir.file ("out.wav"))->metadataValues;
    for (auto [key, value] : expected)
        EXPECT_EQ (exported[key], value) << key;
}

TEST (Render, BlocksProgressAndCancel)
{
    EnglishTexts english;
    testaudio::TempDir dir;
    for (int length : { block, block + 1 })
    {
        const auto recording = dir.file ("r" + juce::String (length) + ".wav");
        ASSERT_TRUE (testaudio::writeWithJuce (recording, testaudio::makeSignal (1, length, 44100.0, 16), 44100.0, 16));
        const auto analysis = testaudio::analysisOf (recording);
        std::vector<double> reports;
        const auto result = render (analysis, testaudio::ridePlan (analysis, rideDb), dir.file ("o.wav"),
                                    [&] (double f) { reports.push_back (f); return true; }, OutputFormat::wav);
        ASSERT_EQ (result, "");
        ASSERT_EQ ((int) reports.size(), length == block ? 1 : 2);
        if (length > block)
        {
            EXPECT_DOUBLE_EQ (reports[0], (double) block / length);
        }
        EXPECT_EQ (reports.back(), 1.0);
        EXPECT_EQ (testaudio::openWritten (dir.file ("o.wav"))->lengthInSamples, length);
        dir.file ("o.wav").deleteFile();
        recording.deleteFile();
    }

    // Cancelling on the first and on a late block leaves an existing target as it was.
    const auto recording = dir.file ("Set.wav");
    ASSERT_TRUE (testaudio::writeWithJuce (recording, testaudio::makeSignal (2, 4 * block, 44100.0, 24), 44100.0, 24));
    const auto analysis = testaudio::analysisOf (recording);
    const auto plan = testaudio::ridePlan (analysis, rideDb);
    for (auto choice : { OutputFormat::wav, OutputFormat::aiff, OutputFormat::flac })
        for (int stopAt : { 1, 3 })
        {
            const auto target = dir.file ("Set (Leveled).out");
            ASSERT_TRUE (target.replaceWithText ("the user's earlier export"));
            ProgressLog progress;
            progress.stopAtCall = stopAt;
            EXPECT_EQ (render (analysis, plan, target, progress.callback(), choice), "Cancelled.");
            EXPECT_EQ (progress.calls, stopAt);
            EXPECT_EQ (target.loadFileAsString(), "the user's earlier export");
            EXPECT_EQ (testaudio::fileNamesIn (dir.folder()), juce::StringArray ({ "Set (Leveled).out", "Set.wav" }));
        }

    // Spanish messages, the cancel literal untranslated.
    bx::setLanguage (1);
    ProgressLog stop;
    stop.stopAtCall = 1;
    EXPECT_EQ (render (analysis, plan, dir.file ("x.wav"), stop.callback(), OutputFormat::wav), "Cancelled.");
    EXPECT_NE (render (analysis, plan, recording, {}, OutputFormat::wav), "Pick another name: Bexmoor never overwrites the original recording.");
    bx::setLanguage (0);
}

namespace
{
// A recording of `minutes`: ten seconds of music-like signal written over and over.
bool writeLong (const juce::File& file, double minutes, double rate, int channels)
{
    const auto stretch = testaudio::makeSignal (channels, (int) (10.0 * rate), rate, 16);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::AudioFormat& format = file.hasFileExtension ("flac") ? (juce::AudioFormat&) flac
                              : file.hasFileExtension ("aif")  ? (juce::AudioFormat&) aiff
                                                               : (juce::AudioFormat&) wav;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned) channels, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();

    for (int i = 0; i < (int) (minutes * 6.0); ++i)
        if (! writer->writeFromAudioSampleBuffer (stretch, 0, stretch.getNumSamples()))
            return false;
    return true;
}
} // namespace

// A recording cut short while it is exported (a recorder's file truncated, a drive pulled):
// JUCE's readers fill what the file no longer holds with silence and report success. The
// export fails as a failed read instead, leaves no temporary file, puts nothing under the
// target's name and leaves a file already there as it was.
TEST (Render, ARecordingCutShortWhileItIsExportedFailsAsAFailedRead)
{
    EnglishTexts english;
    testaudio::TempDir dir;
    const double rate = 22050.0;

    struct Case
    {
        const char* name;
        double minutes;
    };

    const Case cases[] = { { "Set.wav", 20.0 }, { "Set.aif", 20.0 }, { "Set.flac", 20.0 }, { "Set.mp3", 1.0 } };

    for (const auto& k : cases)
    {
        const auto recording = dir.file (k.name);
        const auto original = dir.file ("original");
        if (recording.hasFileExtension ("mp3"))
        {
            const auto wav = dir.file ("for-lame.wav");
            ASSERT_TRUE (writeLong (wav, k.minutes, rate, 1));
            ASSERT_TRUE (testaudio::runTool ({ "lame", "--quiet", wav.getFullPathName(), original.getFullPathName() }));
            wav.deleteFile();
        }
        else
        {
            ASSERT_TRUE (writeLong (recording, k.minutes, rate, 1));
            ASSERT_TRUE (recording.moveFileTo (original));
        }

        for (bool targetThere : { false, true })
        {
            SCOPED_TRACE (juce::String (k.name) + (targetThere ? ", a target already there" : ", no target yet"));
            ASSERT_TRUE (original.copyFileTo (recording));
            const auto analysis = testaudio::analysisOf (recording);
            ASSERT_GT (analysis.info.numSamples, (juce::int64) (k.minutes * 60.0 * rate) - 4096);
            const auto target = dir.file ("Set (Leveled).wav");
            if (targetThere)
            {
                ASSERT_TRUE (target.replaceWithText ("the user's earlier export"));
            }
            const auto before = testaudio::fileNamesIn (dir.folder());

            int calls = 0;
            const auto size = recording.getSize();
            const auto result = render (analysis, testaudio::unityPlan (analysis), target,
                                        [&] (double)
                                        {
                                            if (++calls == 1)
                                                EXPECT_EQ (::truncate (recording.getFullPathName().toRawUTF8(), (off_t) (size / 4)), 0);
                                            return true;
                                        },
                                        OutputFormat::asOriginal);

            EXPECT_EQ (result, "Reading " + recording.getFileName() + " failed.");
            EXPECT_EQ (testaudio::fileNamesIn (dir.folder()), before) << "no temporary file, nothing new";
            if (targetThere)
            {
                EXPECT_EQ (target.loadFileAsString(), "the user's earlier export");
            }
            target.deleteFile();
        }

        recording.deleteFile();
        original.deleteFile();
    }
}

TEST (Render, FullDiskAtTheLastWriteIsAFailureNotASuccess)
{
    EnglishTexts english;
    testaudio::TempDir dir;
    const auto recording = dir.file ("Set.wav");
    // The last block is small, so it sits in the stream's buffer until the header is written.
    ASSERT_TRUE (testaudio::writeWithJuce (recording, testaudio::makeSignal (2, block + 1000, 44100.0, 16), 44100.0, 16));
    const auto analysis = testaudio::analysisOf (recording);
    const auto plan = testaudio::ridePlan (analysis, rideDb);

    for (auto choice : { OutputFormat::wav, OutputFormat::aiff, OutputFormat::flac })
    {
        SCOPED_TRACE ((int) choice);
        const auto reference = dir.file ("reference");
        ASSERT_EQ (render (analysis, plan, reference, {}, choice), "");
        const auto size = reference.getSize();
        reference.deleteFile();

        const auto target = dir.file ("Set (Leveled)");
        ASSERT_TRUE (target.replaceWithText ("earlier"));
        for (auto room : { size - 100, size / 2, (juce::int64) 10 })
        {
            juce::String result;
            {
                testaudio::FileSizeLimit limit ((rlim_t) room);
                result = render (analysis, plan, target, {}, choice);
            }
            EXPECT_EQ (result, "Writing failed. Is the disk full?") << room;
            EXPECT_EQ (target.loadFileAsString(), "earlier");
            EXPECT_EQ (testaudio::fileNamesIn (dir.folder()), juce::StringArray ({ "Set (Leveled)", "Set.wav" }));
        }
        target.deleteFile();
    }
}
