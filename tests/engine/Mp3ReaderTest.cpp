// MP3 reading: any position gives exactly what reading from the top gives, the length
// counts the frames that are there, and odd files (tags, cuts, garbage) read safely.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <unistd.h>

#include "engine/Analysis.h"
#include "engine/AudioFile.h"
#include "support/ExportFixtures.h"
#include "support/TestAudio.h"

#if BEXMOOR_HAVE_EBUR128
 #include <ebur128.h>
#endif

using testaudio::TempDir;

namespace
{
// MP3 frames as an independent demuxer counts them (the Info frame is not one).
juce::int64 framesCountedByFfprobe (const juce::File& mp3)
{
    return testaudio::toolOutput ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-count_packets", "-show_entries",
                         "stream=nb_read_packets", "-of", "csv=p=0", mp3.getFullPathName() })
        .trim()
        .getLargeIntValue();
}

// Encodes a test signal with lame and the given options.
juce::File encode (const TempDir& dir, const juce::String& name, int channels, double rate, double seconds,
                   const juce::StringArray& lameOptions)
{
    const auto wav = dir.file (name + ".wav");
    const auto mp3 = dir.file (name + ".mp3");
    const auto signal = testaudio::makeSignal (channels, (int) (rate * seconds), rate, 16, 7);
    EXPECT_TRUE (testaudio::writeWithJuce (wav, signal, rate, 16));

    juce::StringArray args { "lame", "--quiet" };
    args.addArray (lameOptions);
    args.addArray ({ wav.getFullPathName(), mp3.getFullPathName() });
    EXPECT_TRUE (testaudio::runTool (args));
    return mp3;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    return bytes;
}

juce::MemoryBlock join (const juce::MemoryBlock& a, size_t aEnd, const juce::MemoryBlock& middle,
                        const juce::MemoryBlock& b, size_t bStart)
{
    juce::MemoryBlock out (a.getData(), aEnd);
    out.append (middle.getData(), middle.getSize());
    out.append (static_cast<const char*> (b.getData()) + bStart, b.getSize() - bStart);
    return out;
}

// A small APEv2 tag (header, one item, footer), as taggers put before an ID3v1 tag.
juce::MemoryBlock apeTag()
{
    juce::MemoryBlock item;
    const char value[] = "A set";
    juce::MemoryBlock field (8);
    testaudio::putLE (field, 0, sizeof (value) - 1, 4);
    item.append (field.getData(), 8);
    item.append ("Title", 6);
    item.append (value, sizeof (value) - 1);

    const auto part = [&] (bool header)
    {
        juce::MemoryBlock p (32, true);
        std::memcpy (p.getData(), "APETAGEX", 8);
        testaudio::putLE (p, 8, 2000, 4);
        testaudio::putLE (p, 12, item.getSize() + 32, 4);
        testaudio::putLE (p, 16, 1, 4);
        testaudio::putLE (p, 20, header ? 0xa0000000u : 0x80000000u, 4);
        return p;
    };

    auto tag = part (true);
    tag.append (item.getData(), item.getSize());
    const auto footer = part (false);
    tag.append (footer.getData(), footer.getSize());
    return tag;
}

// The offset of a frame header at or after from that looks like the first one found.
size_t frameStartFrom (const juce::MemoryBlock& bytes, size_t from)
{
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    size_t first = 0;
    while (! (b[first] == 0xff && (b[first + 1] & 0xe0) == 0xe0))
        ++first;
    for (size_t i = from; i + 4 < bytes.getSize(); ++i)
        if (b[i] == b[first] && b[i + 1] == b[first + 1] && (b[i + 2] & 0xfc) == (b[first + 2] & 0xfc))
            return i;
    return bytes.getSize();
}

juce::AudioBuffer<float> readAt (juce::AudioFormatReader& reader, juce::int64 start, int count, bool& ok)
{
    juce::AudioBuffer<float> out ((int) reader.numChannels, count);
    ok = reader.read (&out, 0, count, start, true, true);
    return out;
}

// True when every sample is the same bit pattern as reference's from start on.
::testing::AssertionResult sameBits (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& reference,
                                     juce::int64 start)
{
    for (int ch = 0; ch < got.getNumChannels(); ++ch)
        for (int i = 0; i < got.getNumSamples(); ++i)
        {
            const float a = got.getSample (ch, i), b = reference.getSample (ch, (int) start + i);
            if (std::memcmp (&a, &b, sizeof (float)) != 0)
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << start + i << ": " << a
                                                     << " instead of " << b;
        }
    return ::testing::AssertionSuccess();
}

struct Fixture
{
    const char* name;
    juce::File file;
    double rate;
    int channels;
    bool countFrames;           // an independent frame count applies (no cut, no garbage)
    juce::int64 atLeast = 0;    // samples the file must hold at least
};

std::vector<Fixture> fixtures (const TempDir& dir)
{
    std::vector<Fixture> list;
    const auto add = [&] (const char* name, juce::File file, double rate, int channels, bool countFrames,
                          juce::int64 atLeast = 0)
    { list.push_back ({ name, file, rate, channels, countFrames, atLeast }); };

    add ("CBR 320 kb/s", encode (dir, "cbr", 2, 44100, 12, { "-b", "320" }), 44100, 2, true);
    add ("VBR with a Xing frame", encode (dir, "vbr", 2, 44100, 12, { "-V", "2" }), 44100, 2, true);
    add ("MPEG-2 at 22.05 kHz", encode (dir, "m2", 2, 22050, 40, { "-b", "40", "--resample", "22.05" }), 22050, 2, true);
    add ("MPEG-2.5 at 8 kHz, mono", encode (dir, "m25", 1, 8000, 90, { "-b", "8" }), 8000, 1, true);
    add ("ID3v2 tag at the start",
         encode (dir, "id3", 2, 44100, 8, { "-b", "128", "--id3v2-only", "--pad-id3v2-size", "3000", "--tt", "A set" }),
         44100, 2, true);

    {
        const auto plain = bytesOf (encode (dir, "tagged", 2, 44100, 8, { "-b", "128", "--id3v1-only", "--tt", "A set" }));
        const auto id3v1At = plain.getSize() - 128;
        const auto file = dir.file ("ape.mp3");
        EXPECT_TRUE (testaudio::writeBytes (file, join (plain, id3v1At, apeTag(), plain, id3v1At)));
        add ("APE and ID3v1 tags at the end", file, 44100, 2, true);
    }

    const auto wholeFile = encode (dir, "whole", 2, 44100, 8, { "-b", "128" });
    const auto whole = bytesOf (wholeFile);
    {
        const auto file = dir.file ("cut.mp3");
        EXPECT_TRUE (testaudio::writeBytes (file, juce::MemoryBlock (whole.getData(), whole.getSize() * 3 / 5 + 211)));
        add ("cut in the middle of a frame", file, 44100, 2, false);
    }
    {
        juce::MemoryBlock garbage (2500);
        std::mt19937 random (5);
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = (char) (random() % 0xff);
        const auto at = frameStartFrom (whole, whole.getSize() / 2);
        const auto file = dir.file ("garbage.mp3");
        EXPECT_TRUE (testaudio::writeBytes (file, join (whole, at, garbage, whole, at)));
        // Every frame after the garbage is still there.
        add ("garbage between frames", file, 44100, 2, false, bexmoor::createReader (wholeFile)->lengthInSamples);
    }

    return list;
}
} // namespace

TEST (Mp3Reader, EveryPositionReadsWhatReadingFromTheTopGives)
{
    TempDir dir;

    for (const auto& f : fixtures (dir))
    {
        SCOPED_TRACE (f.name);
        auto reader = bexmoor::createReader (f.file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "MP3 file");
        EXPECT_EQ (reader->sampleRate, f.rate);
        EXPECT_EQ ((int) reader->numChannels, f.channels);
        EXPECT_TRUE (reader->usesFloatingPointData);

        const auto length = reader->lengthInSamples;
        const int frame = f.rate >= 32000 ? 1152 : 576;
        if (f.countFrames)
        {
            EXPECT_EQ (length, framesCountedByFfprobe (f.file) * frame);
        }
        ASSERT_GT (length, 20 * frame);
        EXPECT_GE (length, f.atLeast);

        const auto reference = testaudio::readAll (*reader);
        EXPECT_GT (reference.getMagnitude (0, (int) length - 2 * frame, frame), 0.01f) << "the last frames hold sound";

        // Positions near the start, at and around frame boundaries (also every 128th frame,
        // where decoding starts afresh), the last frames, and random ones; visited out of
        // order by one reader, and each by a new reader too.
        std::vector<juce::int64> positions { 0, 1, 17, 528, 529, 575, 576, 577, 1151, 1152, 1153, 2 * frame + 5 };
        for (juce::int64 k : { 1, 2, 127, 128, 129, 255, 256, 257 })
            for (juce::int64 d : { -1, 0, 1 })
                if (k * frame + d < length)
                    positions.push_back (k * frame + d);
        for (juce::int64 back : { 1, 2, frame - 1, frame, frame + 1, 2 * frame })
            positions.push_back (length - back);
        std::mt19937 random (11);
        for (int i = 0; i < 40; ++i)
            positions.push_back ((juce::int64) (random() % (juce::uint32) length));

        auto jumping = bexmoor::createReader (f.file);
        ASSERT_NE (jumping, nullptr);

        for (auto position : positions)
        {
            SCOPED_TRACE (position);
            const int count = (int) std::min<juce::int64> (2500, length - position);
            bool ok = false;
            const auto fromJump = readAt (*jumping, position, count, ok);
            EXPECT_TRUE (ok);
            EXPECT_TRUE (sameBits (fromJump, reference, position));

            auto fresh = bexmoor::createReader (f.file);
            const auto fromFresh = readAt (*fresh, position, count, ok);
            EXPECT_TRUE (ok);
            EXPECT_TRUE (sameBits (fromFresh, reference, position));
        }

        // Reading on in small odd blocks from a jump gives the same as one long read.
        const auto start = length / 3 + 7;
        for (auto position = start; position < std::min (length, start + 200 * frame); position += 999)
        {
            bool ok = false;
            const auto block = readAt (*jumping, position, (int) std::min<juce::int64> (999, length - position), ok);
            ASSERT_TRUE (ok);
            ASSERT_TRUE (sameBits (block, reference, position));
        }

        // Past the end there is silence, as with the other formats.
        bool ok = false;
        auto tail = readAt (*jumping, length - 10, 100, ok);
        EXPECT_TRUE (ok);
        EXPECT_TRUE (sameBits (juce::AudioBuffer<float> (tail.getArrayOfWritePointers(), tail.getNumChannels(), 10),
                               reference, length - 10));
        EXPECT_EQ (tail.getMagnitude (10, 90), 0.0f);
    }
}

// The samples sit where JUCE's own MP3 reader put them (the encoder delay is kept), and
// the two decoders differ only in rounding.
TEST (Mp3Reader, PositionsAndLengthAreThoseOfJucesReader)
{
    TempDir dir;
    const auto mp3 = encode (dir, "set", 2, 44100, 5, { "-b", "192" });
    auto ours = bexmoor::createReader (mp3);
    auto juces = testaudio::openWritten (mp3);
    ASSERT_NE (ours, nullptr);
    ASSERT_NE (juces, nullptr);
    ASSERT_EQ (ours->lengthInSamples, juces->lengthInSamples);
    EXPECT_LT (testaudio::maxDifference (testaudio::readAll (*ours), testaudio::readAll (*juces)), 1.0e-5f);
}

// A file that ends early (an unfinished download) reads as far as it goes: its frames are
// counted, not taken from the Xing frame, and what is there is the whole file's beginning.
TEST (Mp3Reader, ACutFileIsAsLongAsTheFramesItHolds)
{
    TempDir dir;
    const auto whole = encode (dir, "whole", 2, 44100, 20, { "-V", "2" });
    const auto bytes = bytesOf (whole);
    const auto cut = dir.file ("cut.mp3");
    ASSERT_TRUE (testaudio::writeBytes (cut, juce::MemoryBlock (bytes.getData(), bytes.getSize() / 2)));

    auto wholeReader = bexmoor::createReader (whole);
    auto cutReader = bexmoor::createReader (cut);
    ASSERT_NE (wholeReader, nullptr);
    ASSERT_NE (cutReader, nullptr);

    const auto length = cutReader->lengthInSamples;
    EXPECT_GT (length, wholeReader->lengthInSamples / 3);
    EXPECT_LT (length, wholeReader->lengthInSamples * 2 / 3);

    juce::AudioBuffer<float> samples (2, (int) length);
    ASSERT_TRUE (cutReader->read (&samples, 0, (int) length, 0, true, true));
    EXPECT_TRUE (sameBits (samples, testaudio::readAll (*wholeReader), 0));
}

// A file cut short under an open reader: reading where the frames are gone fails, and
// says so, rather than giving silence as if it were the recording.
TEST (Mp3Reader, ReadingPastWhatTheFileStillHoldsFails)
{
    TempDir dir;
    const auto mp3 = encode (dir, "set", 2, 44100, 10, { "-b", "192" });
    auto reader = bexmoor::createReader (mp3);
    ASSERT_NE (reader, nullptr);
    const auto length = reader->lengthInSamples;

    ASSERT_EQ (truncate (mp3.getFullPathName().toRawUTF8(), (off_t) mp3.getSize() / 2), 0);

    bool ok = true;
    const auto early = readAt (*reader, 1000, 4096, ok);
    EXPECT_TRUE (ok);
    readAt (*reader, length - 5000, 4096, ok);
    EXPECT_FALSE (ok);
    EXPECT_GT (early.getMagnitude (0, 4096), 0.0f);
}

// The frame positions are kept between openings only while the file stays the same.
TEST (Mp3Reader, AFileReplacedUnderTheSameNameIsIndexedAgain)
{
    TempDir dir;
    const auto shortSet = encode (dir, "short", 2, 44100, 3, { "-b", "192" });
    const auto longSet = encode (dir, "long", 1, 22050, 7, { "-b", "64" });
    const auto file = dir.file ("set.mp3");

    ASSERT_TRUE (shortSet.copyFileTo (file));
    auto first = bexmoor::createReader (file);
    ASSERT_NE (first, nullptr);

    ASSERT_TRUE (longSet.copyFileTo (file));
    auto second = bexmoor::createReader (file);
    auto expected = bexmoor::createReader (longSet);
    ASSERT_NE (second, nullptr);
    ASSERT_NE (expected, nullptr);

    EXPECT_EQ (second->sampleRate, 22050.0);
    EXPECT_EQ (second->numChannels, 1u);
    EXPECT_EQ (second->lengthInSamples, expected->lengthInSamples);
    EXPECT_TRUE (sameBits (testaudio::readAll (*second), testaudio::readAll (*expected), 0));
    // A reader opened before the change still reads its own version to the end or fails; it never crashes.
    juce::AudioBuffer<float> old (2, (int) first->lengthInSamples);
    first->read (&old, 0, old.getNumSamples(), 0, true, true);
}

TEST (Mp3Reader, FilesWithoutMpegFramesGiveNoReader)
{
    TempDir dir;
    juce::MemoryBlock text;
    text.append ("These are only words, not audio.\n", 33);
    juce::MemoryBlock zeros (20000, true);

    for (const auto& [name, bytes] : { std::pair { "empty.mp3", juce::MemoryBlock() },
                                       std::pair { "text.mp3", text },
                                       std::pair { "zeros.mp3", zeros } })
    {
        SCOPED_TRACE (name);
        const auto file = dir.file (name);
        ASSERT_TRUE (testaudio::writeBytes (file, bytes));
        EXPECT_EQ (bexmoor::createReader (file), nullptr);
    }
}

// The analysis splits the file among its chunk threads; each reads its own stretch with
// its own reader, and the result is the same to the bit whatever the split.
TEST (Mp3Reader, AnalysisIsTheSameForAnyNumberOfThreads)
{
    TempDir dir;
    const auto mp3 = encode (dir, "set", 2, 44100, 80, { "-b", "160" });

    juce::String error;
    const auto one = bexmoor::analyse (mp3, error, {}, {}, 1);
    ASSERT_NE (one, nullptr) << error;
    ASSERT_GE (one->blockPower.size() / 256, 3u) << "several chunks";

    for (int threads : { 2, 7, 16 })
    {
        SCOPED_TRACE (threads);
        const auto other = bexmoor::analyse (mp3, error, {}, {}, threads);
        ASSERT_NE (other, nullptr) << error;
        EXPECT_EQ (other->info.numSamples, one->info.numSamples);
        EXPECT_TRUE (other->blockPower == one->blockPower);
        EXPECT_TRUE (other->peakEnvelope == one->peakEnvelope);
        EXPECT_TRUE (other->powerEnvelope == one->powerEnvelope);
    }
}

#if BEXMOOR_HAVE_EBUR128
// The loudness of an MP3 agrees with an independent meter fed by an independent decoder.
TEST (Mp3Reader, LoudnessAgreesWithLibebur128OnFfmpegsDecode)
{
    TempDir dir;
    const double rate = 44100;
    juce::AudioBuffer<float> signal (2, (int) rate * 40);
    juce::Random random (3);
    const float levelsDb[] = { -12.0f, -20.0f, -8.0f, -40.0f, -15.0f };
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const float gain = juce::Decibels::decibelsToGain (levelsDb[i / (int) (rate * 8)]);
        for (int ch = 0; ch < 2; ++ch)
            signal.setSample (ch, i, gain * (random.nextFloat() * 2.0f - 1.0f));
    }

    const auto wav = dir.file ("set.wav"), mp3 = dir.file ("set.mp3"), raw = dir.file ("set.f32");
    ASSERT_TRUE (testaudio::writeWithJuce (wav, signal, rate, 24));
    ASSERT_TRUE (testaudio::runTool ({ "lame", "--quiet", "-b", "256", wav.getFullPathName(), mp3.getFullPathName() }));
    ASSERT_TRUE (testaudio::runTool ({ "ffmpeg", "-v", "error", "-y", "-i", mp3.getFullPathName(), "-f", "f32le", "-c:a",
                                       "pcm_f32le", raw.getFullPathName() }));

    const auto decoded = bytesOf (raw);
    auto* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I);
    ASSERT_NE (state, nullptr);
    ebur128_add_frames_float (state, static_cast<const float*> (decoded.getData()), decoded.getSize() / 8);
    double reference = 0.0;
    ebur128_loudness_global (state, &reference);
    ebur128_destroy (&state);

    juce::String error;
    const auto analysis = bexmoor::analyse (mp3, error, {});
    ASSERT_NE (analysis, nullptr) << error;
    EXPECT_NEAR (analysis->integratedLoudness(), reference, 0.05);
}
#endif
