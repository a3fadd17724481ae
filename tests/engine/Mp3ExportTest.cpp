// MP3 export through LAME, checked with an independent decoder (ffprobe).

#include <gtest/gtest.h>

#include "engine/Analysis.h"
#include "engine/Lame.h"
#include "engine/Render.h"
#include "engine/Texts.h"
#include "support/ExportFixtures.h"
#include "support/FileSizeLimit.h"
#include "support/TestAudio.h"

using namespace bexmoor;
using testaudio::ProgressLog;

namespace
{
// Holds the fields read from ffprobe's first audio stream and its format section; any field
// ffprobe leaves out stays at zero or empty.
struct Probe
{
    double sampleRate = 0;
    int channels = 0;
    juce::int64 bitRate = 0;
    double duration = 0;
    juce::String codec;
};

// Runs ffprobe on the file and parses its JSON. Sample rate, bit rate and duration come back as
// JSON strings, so each is converted from text; channels is read as a number.
Probe probe (const juce::File& file)
{
    const auto json = juce::JSON::parse (testaudio::toolOutput ({ "ffprobe", "-v", "error",
                                                                  "-show_entries", "stream=codec_name,sample_rate,channels,bit_rate:format=duration",
                                                                  "-of", "json", file.getFullPathName() }));
    Probe p;
    const auto stream = json["streams"][0];
    p.codec = stream["codec_name"].toString();
    p.sampleRate = stream["sample_rate"].toString().getDoubleValue();
    p.channels = (int) stream["channels"];
    p.bitRate = stream["bit_rate"].toString().getLargeIntValue();
    p.duration = json["format"]["duration"].toString().getDoubleValue();
    return p;
}

// The ride plan alternates -3 dB and -1 dB by step, so its gain is never flat. The ceiling of -1
// dB is the highest that MP3 export keeps without rebuilding the plan (see the last test), so
// these tests encode exactly this plan.
Plan mp3Plan (const Analysis& analysis)
{
    auto plan = testaudio::ridePlan (analysis, [] (int step) { return step % 2 == 0 ? -3.0f : -1.0f; });
    plan.settings.ceilingDb = -1.0f; // already safe for MP3: used as it is
    return plan;
}

// Writes a 16-bit test signal of rate times seconds frames, for example 44100 * 10 = 441000
// frames.
juce::File writeRecording (const testaudio::TempDir& dir, const juce::String& name, int channels, double rate, double seconds)
{
    const auto file = dir.file (name);
    testaudio::writeWithJuce (file, testaudio::makeSignal (channels, (int) (rate * seconds), rate, 16), rate, 16);
    return file;
}
}

TEST (Mp3Export, RatesChannelsInfoFrameAndNoTag)
{
    ASSERT_TRUE (Lame::get().isLoaded()) << "Debian's libmp3lame0 is needed for this test";
    bx::setLanguage (0);
    testaudio::TempDir dir;

    struct Case
    {
        double rate;
        int channels;
        double outRate;
    };
    // Low rates make LAME resample up: one block then gives far more output than input.
    const Case cases[] = {
        { 44100.0, 2, 44100.0 }, { 96000.0, 2, 48000.0 }, { 88200.0, 1, 44100.0 },
        { 22050.0, 2, 44100.0 }, { 8000.0, 1, 48000.0 }, { 8000.0, 2, 48000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        const double seconds = 10.0;
        const auto recording = writeRecording (dir, "in.wav", c.channels, c.rate, seconds);
        const auto analysis = testaudio::analysisOf (recording);
        const auto target = dir.file ("out.mp3");

        ProgressLog progress;
        // render reports success with an empty string and failure with a message.
        ASSERT_EQ (render (analysis, mp3Plan (analysis), target, progress.callback(), OutputFormat::mp3), "");
        // A finished export must end its progress at exactly 1.0.
        EXPECT_EQ (progress.last, 1.0);

        const auto p = probe (target);
        EXPECT_EQ (p.codec, "mp3");
        EXPECT_EQ (p.sampleRate, c.outRate);
        EXPECT_EQ (p.channels, c.channels);
        // Every case must come out at 320 kb/s constant bit rate, whatever the input rate.
        EXPECT_EQ (p.bitRate, 320000);
        // The 0.06 s tolerance is about two 1152-sample frames at 44.1 kHz.
        EXPECT_NEAR (p.duration, seconds, 0.06);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (target.loadFileAsData (bytes));
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());
        ASSERT_GT (bytes.getSize(), 1000u);
        // Starts with a frame, not an ID3v2 tag, and ends without an ID3v1 tag.
        EXPECT_EQ (b[0], 0xff);
        // 0xff followed by the top three bits of the next byte set is the 11-bit MPEG frame sync.
        EXPECT_EQ (b[1] & 0xe0, 0xe0);
        // An ID3v1 tag would fill the last 128 bytes and begin with "TAG".
        EXPECT_NE (juce::String::fromUTF8 ((const char*) b + bytes.getSize() - 128, 3), "TAG");
        // The first frame is the info frame, filled in at the end: a constant bit rate
        // "Info" header after the side information, with the frame count set.
        const size_t info = c.channels == 1 ? 4 + 17 : 4 + 32;
        // The offset is the 4-byte frame header plus MPEG-1 side information: 17 bytes for mono,
        // 32 for stereo. Every output rate here is 44.1 or 48 kHz, which is MPEG-1, so these sizes
        // hold for all cases.
        EXPECT_EQ (juce::String::fromUTF8 ((const char*) b + info, 4), "Info");
        // In the Info/Xing header, flag bit 0 means the 4-byte frame count follows the flags.
        const auto flags = juce::ByteOrder::bigEndianInt (b + info + 4);
        ASSERT_TRUE ((flags & 1) != 0);
        const auto frames = juce::ByteOrder::bigEndianInt (b + info + 8);
        // Example: 10 s at 48000 Hz gives 10 * 48000 / 1152 = 416.7 frames, and the count must be
        // within 3 of that.
        EXPECT_NEAR ((double) frames, seconds * c.outRate / 1152.0, 3.0);

        target.deleteFile();
        recording.deleteFile();
        // Once the input and output are removed, an empty folder shows that render left no part
        // files behind.
        EXPECT_TRUE (testaudio::fileNamesIn (dir.folder()).isEmpty());
    }
}

TEST (Mp3Export, RefusalsCancelAndFullDisk)
{
    ASSERT_TRUE (Lame::get().isLoaded());
    bx::setLanguage (0);
    testaudio::TempDir dir;

    // Six channels: refused before anything is created.
    const auto surround = writeRecording (dir, "surround.wav", 6, 44100.0, 1.0);
    const auto surroundAnalysis = testaudio::analysisOf (surround);
    EXPECT_EQ (render (surroundAnalysis, mp3Plan (surroundAnalysis), dir.file ("s.mp3"), {}, OutputFormat::mp3),
               "MP3 holds mono or stereo only. Pick WAV, AIFF or FLAC for this file.");
    // Only the input exists, so the refusal came before any output or temporary file was made.
    EXPECT_EQ (testaudio::fileNamesIn (dir.folder()), juce::StringArray { "surround.wav" });
    surround.deleteFile();

    const auto recording = writeRecording (dir, "Set.wav", 2, 44100.0, 5.0);
    const auto analysis = testaudio::analysisOf (recording);
    const auto plan = mp3Plan (analysis);
    const auto target = dir.file ("Set (Leveled).mp3");
    // The target already exists, so each failure below can show that the earlier file survives
    // unchanged.
    ASSERT_TRUE (target.replaceWithText ("earlier"));
    const juce::StringArray untouched { "Set (Leveled).mp3", "Set.wav" };

    // No encoder anywhere: refused with the package to install; other formats still work.
    {
        // While forced is in scope, render's MP3 path uses this instance built from an empty list,
        // and the expectation shows it reports the encoder as missing.
        Lame none (juce::StringArray {});
        Lame::ScopedOverride forced (none);
        EXPECT_EQ (render (analysis, plan, target, {}, OutputFormat::mp3),
                   "The MP3 encoder is missing. Install the libmp3lame0 package, or pick WAV, AIFF or FLAC.");
        EXPECT_EQ (testaudio::fileNamesIn (dir.folder()), untouched);
        // A WAV export must still succeed with no MP3 encoder loaded.
        EXPECT_EQ (render (analysis, plan, dir.file ("fine.wav"), {}, OutputFormat::wav), "");
        dir.file ("fine.wav").deleteFile();
    }

    // The callback stops the export at its first or third call. calls equal to stopAt shows that
    // render does not call again after being told to stop.
    for (int stopAt : { 1, 3 })
    {
        ProgressLog progress;
        progress.stopAtCall = stopAt;
        EXPECT_EQ (render (analysis, plan, target, progress.callback(), OutputFormat::mp3), "Cancelled.");
        EXPECT_EQ (progress.calls, stopAt);
        EXPECT_EQ (target.loadFileAsString(), "earlier");
        EXPECT_EQ (testaudio::fileNamesIn (dir.folder()), untouched);
    }

    const auto reference = dir.file ("reference.mp3");
    ASSERT_EQ (render (analysis, plan, reference, {}, OutputFormat::mp3), "");
    // The size of a clean export sets the limits below. size - 10 fails only at the very end, and
    // size / 2 fails midway.
    const auto size = reference.getSize();
    reference.deleteFile();
    for (auto room : { size - 10, size / 2 })
    {
        juce::String result;
        {
            // The limit applies only inside this block, so the file checks that follow run without
            // it.
            testaudio::FileSizeLimit limit ((rlim_t) room);
            result = render (analysis, plan, target, {}, OutputFormat::mp3);
        }
        EXPECT_EQ (result, "Writing failed. Is the disk full?") << room;
        EXPECT_EQ (target.loadFileAsString(), "earlier");
        EXPECT_EQ (testaudio::fileNamesIn (dir.folder()), untouched);
    }
}

TEST (Mp3Export, Mp3RecordingExportsAsTwentyFourBitWav)
{
    bx::setLanguage (0);
    testaudio::TempDir dir;
    const auto wav = writeRecording (dir, "source.wav", 2, 44100.0, 3.0);
    const auto mp3 = dir.file ("Set.mp3");
    // The lame command-line tool makes the source MP3 independently of the library under test.
    ASSERT_TRUE (testaudio::runTool ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }));

    const auto analysis = testaudio::analysisOf (mp3);
    ASSERT_TRUE (analysis.info.isMp3());
    const auto target = dir.file ("Set (Leveled).wav");
    // With asOriginal, an MP3 source is written as WAV, and the checks below require 24-bit
    // integer samples.
    ASSERT_EQ (render (analysis, testaudio::unityPlan (analysis), target, {}, OutputFormat::asOriginal), "");

    auto written = testaudio::openWritten (target);
    ASSERT_NE (written, nullptr);
    EXPECT_TRUE (written->getFormatName().containsIgnoreCase ("WAV"));
    EXPECT_EQ (written->bitsPerSample, 24u);
    EXPECT_FALSE (written->usesFloatingPointData);
    EXPECT_EQ (written->sampleRate, 44100.0);
    ASSERT_EQ (written->lengthInSamples, analysis.info.numSamples);

    // Gain 1: the decoded samples rounded to 24 bits, no dither.
    auto decoded = bexmoor::createReader (mp3);
    const auto original = testaudio::readAll (*decoded);
    const auto back = testaudio::readAll (*written);
    // One step of a 24-bit sample is 1 / 2^23.
    const double lsb = 1.0 / 8388608.0;
    double worst = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < back.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs ((double) back.getSample (c, i)
                                                 - juce::jlimit (-1.0, 1.0 - lsb, (double) original.getSample (c, i))));
    // Staying within half a step means plain rounding; any dither would exceed this.
    EXPECT_LE (worst, 0.5 * lsb);
}

TEST (Mp3Export, AlwaysWrittenWithACeilingOfMinusOneDbtpAtMost)
{
    ASSERT_TRUE (Lame::get().isLoaded());
    testaudio::TempDir dir;
    const auto recording = writeRecording (dir, "Set.wav", 2, 44100.0, 8.0);
    juce::String error;
    // Calls analyse directly, so a failed analysis stops the test with its error message.
    const auto analysis = analyse (recording, error, {});
    ASSERT_NE (analysis, nullptr) << error;

    // Renders the plan to an MP3 named name and returns the file's bytes for comparison.
    auto bytes = [&] (const Plan& plan, const char* name)
    {
        juce::MemoryBlock block;
        EXPECT_EQ (render (*analysis, plan, dir.file (name), {}, OutputFormat::mp3), "");
        dir.file (name).loadFileAsData (block);
        return block;
    };

    auto safe = testaudio::unityPlan (*analysis);
    safe.settings.ceilingDb = -1.0f;
    // The fades make makePlan's gains differ from unity, so output from safe and output from a
    // rebuilt plan can be told apart.
    safe.settings.fadeInSeconds = 2.0f; // whatever the ride, the plan's gain is not 1
    safe.settings.fadeOutSeconds = 2.0f;
    auto unsafe = safe;
    unsafe.settings.ceilingDb = -0.1f;
    // This plan is built from the analysis with a -1 dB ceiling, the same plan render is expected
    // to rebuild for unsafe.
    const auto planned = makePlan (*analysis, safe.settings);

    const auto fromPlanned = bytes (*planned, "planned.mp3");
    // A plan at -1 dBTP or lower is used as it is...
    EXPECT_NE (bytes (safe, "safe.mp3"), fromPlanned);
    // ...one above it is made again from the analysis with the ceiling at -1 dBTP.
    EXPECT_EQ (bytes (unsafe, "unsafe.mp3"), fromPlanned);
    // Other formats keep the caller's plan.
    EXPECT_EQ (render (*analysis, unsafe, dir.file ("unity.wav"), {}, OutputFormat::wav), "");
    auto written = testaudio::openWritten (dir.file ("unity.wav"));
    auto original = testaudio::openWritten (recording);
    // A difference of zero from the source shows that WAV export applied the unity plan unchanged,
    // despite its -0.1 dB ceiling.
    EXPECT_EQ (testaudio::maxDifference (testaudio::readAll (*written), testaudio::readAll (*original)), 0.0f);
}
