/*
 * Checks how the engine picks an output file for a recording and how it scrubs broken samples. A
 * table of cases feeds `recording` and a user choice into `outputSpec` and compares the container,
 * depth, float flag, rate and `describe()` label of the result. Further tests check that
 * `containerOf` and `isMp3` map reader names, including the names JUCE's own format classes
 * report. They also check that `formatName` is translated only for the as-original choice, with
 * `LanguageScope` restoring the language. The last two tests check that `cleanSamples` changes
 * only broken samples, and only inside the channels and sample range it is given.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/OutputFormat.h"
#include "engine/Texts.h"

using bexmoor::OutputFormat;

namespace
{
// Saves the current language before switching and puts it back on destruction, so a test that
// fails midway still leaves later tests in the language they expect.
struct LanguageScope
{
    explicit LanguageScope (int language) : previous (bx::language()) { bx::setLanguage (language); }
    ~LanguageScope() { bx::setLanguage (previous); }
    int previous;
};

// Fills only the four fields the format decision reads; every other `AudioInfo` field keeps its
// default.
bexmoor::AudioInfo recording (const char* readerName, double rate, int bits, bool isFloat)
{
    bexmoor::AudioInfo info;
    info.readerFormatName = readerName;
    info.sampleRate = rate;
    info.bitsPerSample = bits;
    info.isFloat = isFloat;
    return info;
}

// Gives enum values readable names so failed comparisons and traces print words; any value outside
// the enum prints "?".
const char* nameOf (OutputFormat f)
{
    switch (f)
    {
        case OutputFormat::asOriginal: return "asOriginal";
        case OutputFormat::wav:        return "wav";
        case OutputFormat::aiff:       return "aiff";
        case OutputFormat::flac:       return "flac";
        case OutputFormat::mp3:        return "mp3";
    }
    return "?";
}

// Short aliases keep each row of the decision table on one line.
constexpr auto asOriginal = OutputFormat::asOriginal;
constexpr auto wav = OutputFormat::wav;
constexpr auto aiff = OutputFormat::aiff;
constexpr auto flac = OutputFormat::flac;
constexpr auto mp3 = OutputFormat::mp3;
} // namespace

TEST (OutputFormat, DecisionTable)
{
    struct Case
    {
        const char* reader;
        double rate;
        int bits;
        bool isFloat;
        // The format the user asks for, which may be `asOriginal`; the three fields after `format`
        // are what `outputSpec` must resolve it to.
        OutputFormat choice;
        OutputFormat format;
        // MP3 rows expect 0 here, since the MP3 label gives a bit rate rather than a depth.
        int outBits;
        bool outFloat;
        // For MP3 the rows expect only 44100 or 48000. The 44100.4 and 44100.6 rows pin where the
        // 44.1 kHz family ends.
        double outRate;
        const char* label; // UTF-8
    };

    // The rows show the depth rules: WAV keeps 8 and 32-bit integer; AIFF and FLAC stop at 24;
    // FLAC lifts 8 to 16; odd depths round up to the next column (9 to 16, 17 to 24, 25 to 32).
    const Case cases[] = {
        // Integer WAV: the nearest WAV depth at or above, up to 32-bit integer.
        { "WAV file", 44100, 24, false, asOriginal, wav, 24, false, 44100, "WAV \xc2\xb7 24-bit" },
        { "WAV file", 44100, 24, false, wav, wav, 24, false, 44100, "WAV \xc2\xb7 24-bit" },
        { "WAV file", 44100, 8, false, wav, wav, 8, false, 44100, "WAV \xc2\xb7 8-bit" },
        { "WAV file", 44100, 8, false, aiff, aiff, 8, false, 44100, "AIFF \xc2\xb7 8-bit" },
        { "WAV file", 44100, 8, false, flac, flac, 16, false, 44100, "FLAC \xc2\xb7 16-bit" },
        { "WAV file", 48000, 16, false, asOriginal, wav, 16, false, 48000, "WAV \xc2\xb7 16-bit" },
        { "WAV file", 48000, 32, false, asOriginal, wav, 32, false, 48000, "WAV \xc2\xb7 32-bit" },
        { "WAV file", 48000, 32, false, wav, wav, 32, false, 48000, "WAV \xc2\xb7 32-bit" },
        { "WAV file", 48000, 32, false, aiff, aiff, 24, false, 48000, "AIFF \xc2\xb7 24-bit" },
        { "WAV file", 48000, 32, false, flac, flac, 24, false, 48000, "FLAC \xc2\xb7 24-bit" },

        // Float WAV stays float only in WAV.
        { "WAV file", 96000, 32, true, asOriginal, wav, 32, true, 96000, "WAV \xc2\xb7 32-bit float" },
        { "WAV file", 96000, 32, true, wav, wav, 32, true, 96000, "WAV \xc2\xb7 32-bit float" },
        { "WAV file", 96000, 32, true, aiff, aiff, 24, false, 96000, "AIFF \xc2\xb7 24-bit" },
        { "WAV file", 96000, 32, true, flac, flac, 24, false, 96000, "FLAC \xc2\xb7 24-bit" },
        { "WAV file", 96000, 64, true, wav, wav, 32, true, 96000, "WAV \xc2\xb7 32-bit float" },

        // Boundaries of the integer columns.
        { "WAV file", 44100, 9, false, wav, wav, 16, false, 44100, "WAV \xc2\xb7 16-bit" },
        { "WAV file", 44100, 17, false, wav, wav, 24, false, 44100, "WAV \xc2\xb7 24-bit" },
        { "WAV file", 44100, 25, false, wav, wav, 32, false, 44100, "WAV \xc2\xb7 32-bit" },
        { "WAV file", 44100, 9, false, aiff, aiff, 16, false, 44100, "AIFF \xc2\xb7 16-bit" },
        { "WAV file", 44100, 17, false, aiff, aiff, 24, false, 44100, "AIFF \xc2\xb7 24-bit" },
        { "WAV file", 44100, 17, false, flac, flac, 24, false, 44100, "FLAC \xc2\xb7 24-bit" },

        // 16-bit AIFF: every container but MP3 keeps 16 bits.
        { "AIFF file", 44100, 16, false, asOriginal, aiff, 16, false, 44100, "AIFF \xc2\xb7 16-bit" },
        { "AIFF file", 44100, 16, false, wav, wav, 16, false, 44100, "WAV \xc2\xb7 16-bit" },
        { "AIFF file", 44100, 16, false, aiff, aiff, 16, false, 44100, "AIFF \xc2\xb7 16-bit" },
        { "AIFF file", 44100, 16, false, flac, flac, 16, false, 44100, "FLAC \xc2\xb7 16-bit" },
        { "AIFF file", 44100, 16, false, mp3, mp3, 0, false, 44100, "MP3 \xc2\xb7 320 kb/s" },
        // A float AIFC is read by the AIFF reader and stays AIFF, at 24 bits.
        { "AIFF file", 48000, 32, true, asOriginal, aiff, 24, false, 48000, "AIFF \xc2\xb7 24-bit" },
        { "AIFF file", 48000, 32, true, wav, wav, 32, true, 48000, "WAV \xc2\xb7 32-bit float" },

        // FLAC at odd depths.
        { "FLAC file", 44100, 12, false, flac, flac, 16, false, 44100, "FLAC \xc2\xb7 16-bit" },
        { "FLAC file", 44100, 12, false, wav, wav, 16, false, 44100, "WAV \xc2\xb7 16-bit" },
        { "FLAC file", 44100, 12, false, asOriginal, flac, 16, false, 44100, "FLAC \xc2\xb7 16-bit" },
        { "FLAC file", 44100, 20, false, asOriginal, flac, 24, false, 44100, "FLAC \xc2\xb7 24-bit" },
        { "FLAC file", 44100, 20, false, wav, wav, 24, false, 44100, "WAV \xc2\xb7 24-bit" },
        { "FLAC file", 44100, 20, false, aiff, aiff, 24, false, 44100, "AIFF \xc2\xb7 24-bit" },

        // An MP3 recording: never float, 24 bits, its own rate; as original gives WAV.
        { "MP3 file", 48000, 32, true, asOriginal, wav, 24, false, 48000, "WAV \xc2\xb7 24-bit" },
        { "MP3 file", 48000, 32, true, wav, wav, 24, false, 48000, "WAV \xc2\xb7 24-bit" },
        { "MP3 file", 32000, 32, true, aiff, aiff, 24, false, 32000, "AIFF \xc2\xb7 24-bit" },
        { "MP3 file", 22050, 16, false, flac, flac, 24, false, 22050, "FLAC \xc2\xb7 24-bit" },
        { "MP3 file", 44100, 32, true, mp3, mp3, 0, false, 44100, "MP3 \xc2\xb7 320 kb/s" },

        // The MP3 choice picks the 44.1 or 48 kHz family.
        { "WAV file", 44100, 24, false, mp3, mp3, 0, false, 44100, "MP3 \xc2\xb7 320 kb/s" },
        { "WAV file", 22050, 24, false, mp3, mp3, 0, false, 44100, "MP3 \xc2\xb7 320 kb/s" },
        { "WAV file", 88200, 24, false, mp3, mp3, 0, false, 44100, "MP3 \xc2\xb7 320 kb/s" },
        { "WAV file", 176400, 32, true, mp3, mp3, 0, false, 44100, "MP3 \xc2\xb7 320 kb/s" },
        { "WAV file", 11025, 16, false, mp3, mp3, 0, false, 44100, "MP3 \xc2\xb7 320 kb/s" },
        { "WAV file", 44100.4, 16, false, mp3, mp3, 0, false, 44100, "MP3 \xc2\xb7 320 kb/s" },
        { "WAV file", 44100.6, 16, false, mp3, mp3, 0, false, 48000, "MP3 \xc2\xb7 320 kb/s" },
        { "WAV file", 48000, 24, false, mp3, mp3, 0, false, 48000, "MP3 \xc2\xb7 320 kb/s" },
        { "WAV file", 32000, 24, false, mp3, mp3, 0, false, 48000, "MP3 \xc2\xb7 320 kb/s" },
        { "WAV file", 96000, 24, false, mp3, mp3, 0, false, 48000, "MP3 \xc2\xb7 320 kb/s" },
        { "WAV file", 8000, 16, false, mp3, mp3, 0, false, 48000, "MP3 \xc2\xb7 320 kb/s" },
        { "FLAC file", 192000, 24, false, mp3, mp3, 0, false, 48000, "MP3 \xc2\xb7 320 kb/s" },

        // Reader names are matched without case; anything unknown counts as WAV.
        { "aiff file", 44100, 24, false, asOriginal, aiff, 24, false, 44100, "AIFF \xc2\xb7 24-bit" },
        { "flac", 44100, 24, false, asOriginal, flac, 24, false, 44100, "FLAC \xc2\xb7 24-bit" },
        { "Mp3 File", 44100, 32, true, asOriginal, wav, 24, false, 44100, "WAV \xc2\xb7 24-bit" },
        { "", 44100, 24, false, asOriginal, wav, 24, false, 44100, "WAV \xc2\xb7 24-bit" },
    };

    for (const auto& c : cases)
    {
        // Names the failing row, e.g. "WAV file 44100 Hz 24-bit -> wav", since the rows carry no
        // index.
        SCOPED_TRACE (juce::String (c.reader) + " " + juce::String (c.rate) + " Hz " + juce::String (c.bits)
                      + (c.isFloat ? "-bit float -> " : "-bit -> ") + nameOf (c.choice));
        const auto spec = bexmoor::outputSpec (recording (c.reader, c.rate, c.bits, c.isFloat), c.choice);
        // Compares names rather than enum values so a mismatch prints both formats by name.
        EXPECT_EQ (nameOf (spec.format), std::string (nameOf (c.format)));
        EXPECT_EQ (spec.bitsPerSample, c.outBits);
        EXPECT_EQ (spec.isFloat, c.outFloat);
        EXPECT_EQ (spec.sampleRate, c.outRate);
        // The label is compared byte for byte as UTF-8, separator included.
        EXPECT_EQ (spec.describe().toStdString(), std::string (c.label));
    }
}

TEST (OutputFormat, ContainerAndMp3Test)
{
    // Reader names are mapped to the container they came from; these four are the exact spellings
    // the table uses.
    EXPECT_EQ (bexmoor::containerOf (recording ("WAV file", 44100, 24, false)), wav);
    EXPECT_EQ (bexmoor::containerOf (recording ("AIFF file", 44100, 24, false)), aiff);
    EXPECT_EQ (bexmoor::containerOf (recording ("FLAC file", 44100, 24, false)), flac);
    EXPECT_EQ (bexmoor::containerOf (recording ("MP3 file", 44100, 32, true)), mp3);

    // The names JUCE's own readers report.
    const auto named = [] (const juce::AudioFormat& f) { return recording (f.getFormatName().toRawUTF8(), 44100, 16, false); };
    // Builds a recording from each JUCE format's own reported name, so a change in JUCE's spelling
    // shows up here.
    EXPECT_EQ (bexmoor::containerOf (named (juce::WavAudioFormat())), wav);
    EXPECT_EQ (bexmoor::containerOf (named (juce::AiffAudioFormat())), aiff);
    EXPECT_EQ (bexmoor::containerOf (named (juce::FlacAudioFormat())), flac);
    EXPECT_EQ (bexmoor::containerOf (named (juce::MP3AudioFormat())), mp3);
    EXPECT_TRUE (named (juce::MP3AudioFormat()).isMp3());

    EXPECT_TRUE (recording ("MP3 file", 44100, 32, true).isMp3());
    // Lower case must match too, as the table's reader-name rows also require.
    EXPECT_TRUE (recording ("mp3 file", 44100, 32, true).isMp3());
    EXPECT_FALSE (recording ("WAV file", 44100, 32, true).isMp3());
    EXPECT_FALSE (recording ("AIFF file", 44100, 16, false).isMp3());
}

TEST (OutputFormat, FormatNames)
{
    // Container names come out the same in both languages.
    for (int language : { 0, 1 })
    {
        LanguageScope scope (language);
        EXPECT_EQ (bexmoor::formatName (wav), "WAV");
        EXPECT_EQ (bexmoor::formatName (aiff), "AIFF");
        EXPECT_EQ (bexmoor::formatName (flac), "FLAC");
        EXPECT_EQ (bexmoor::formatName (mp3), "MP3");
    }

    // This scope captures the language from before the test, so the direct `setLanguage (1)` below
    // is still undone when the test ends.
    LanguageScope english (0);
    EXPECT_EQ (bexmoor::formatName (asOriginal), "AS ORIGINAL");
    bx::setLanguage (1);
    // Language 1 is still active here, yet the resolved label stays in English.
    EXPECT_EQ (bexmoor::formatName (asOriginal), "COMO ORIGINAL");
    // Labels of resolved specs are never translated.
    EXPECT_EQ (bexmoor::outputSpec (recording ("WAV file", 44100, 24, false), asOriginal).describe().toStdString(),
               std::string ("WAV \xc2\xb7 24-bit"));
}

TEST (OutputFormat, CleanSamplesReplacesOnlyBrokenSamplesInRange)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // The largest float below 10000; it must pass through unchanged, while its neighbour above is
    // clamped.
    const float justUnder = std::nextafter (10000.0f, 0.0f);
    const float justOver = std::nextafter (10000.0f, 20000.0f);

    struct Case
    {
        float in, out;
    };
    // Each pair is input and expected output. Magnitudes over 10000 clamp to ±10000 with their
    // sign kept; NaN and both infinities become positive zero. Anything up to 10000, the denormal
    // included, is kept.
    const std::vector<Case> cases = {
        { 12000.0f, 10000.0f }, { -12000.0f, -10000.0f }, { -1e30f, -10000.0f }, { 1e30f, 10000.0f },
        { std::numeric_limits<float>::max(), 10000.0f }, { -std::numeric_limits<float>::max(), -10000.0f },
        { justOver, 10000.0f }, { -justOver, -10000.0f },
        { nan, 0.0f }, { -nan, 0.0f }, { inf, 0.0f }, { -inf, 0.0f },
        { 10000.0f, 10000.0f }, { -10000.0f, -10000.0f }, { justUnder, justUnder }, { -justUnder, -justUnder },
        { 0.5f, 0.5f }, { -1.0f, -1.0f }, { 0.0f, 0.0f }, { 1.5f, 1.5f },
        { std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min() },
    };

    // Three channels, each with a guard of broken samples before and after the range; only
    // the first two channels are cleaned. The range is long enough for the vector loop and
    // starts off any alignment.
    constexpr int before = 3, after = 5;
    // Three passes over the 21 cases give 63 samples per channel.
    const int count = (int) cases.size() * 3;
    // Every slot starts as NaN, so any write outside the range shows up as a guard sample that is
    // no longer NaN.
    std::vector<std::vector<float>> data (3, std::vector<float> ((size_t) (before + count + after), nan));
    for (auto& channel : data)
        for (int i = 0; i < count; ++i)
            channel[(size_t) (before + i)] = cases[(size_t) i % cases.size()].in;

    float* pointers[] = { data[0].data(), data[1].data(), data[2].data() };
    // Arguments are the channel pointers, the number of channels to clean, the first index and the
    // sample count; the third channel is left out on purpose.
    bexmoor::cleanSamples (pointers, 2, before, count);

    for (int ch = 0; ch < 3; ++ch)
    {
        for (int i = 0; i < before + count + after; ++i)
        {
            const float value = data[(size_t) ch][(size_t) i];
            // A sample should change only in the first two channels and only between `before` and
            // `before + count`.
            const bool inRange = ch < 2 && i >= before && i < before + count;
            SCOPED_TRACE ("channel " + std::to_string (ch) + " index " + std::to_string (i));
            if (! inRange)
            {
                // Guards must still be NaN; the third channel's range must keep its inputs bit for
                // bit.
                if (i < before || i >= before + count)
                    EXPECT_TRUE (std::isnan (value)) << "guard sample outside the range was touched";
                else
                    EXPECT_EQ (std::memcmp (&value, &cases[(size_t) (i - before) % cases.size()].in, sizeof value), 0);
                continue;
            }
            const auto& c = cases[(size_t) (i - before) % cases.size()];
            EXPECT_EQ (value, c.out) << "input " << c.in;
            // `EXPECT_EQ` treats -0 and +0 as equal, so the sign is checked apart; a negative NaN
            // must come out as +0.
            EXPECT_EQ (std::signbit (value), std::signbit (c.out)) << "input " << c.in;
        }
    }
}

TEST (OutputFormat, CleanSamplesWithNothingToDoTouchesNothing)
{
    std::vector<float> samples { 12000.0f, std::numeric_limits<float>::quiet_NaN(), -1e30f };
    float* pointers[] = { samples.data() };

    // Covers a zero count, a negative count, zero channels, and a null pointer array with zero
    // channels. None of them may write, and none may fail.
    bexmoor::cleanSamples (pointers, 1, 0, 0);
    bexmoor::cleanSamples (pointers, 1, 0, -4);
    bexmoor::cleanSamples (pointers, 0, 0, 3);
    bexmoor::cleanSamples (nullptr, 0, 0, 3);

    // Each sample would be changed by a real clean, so an unchanged value proves that no call
    // wrote.
    EXPECT_EQ (samples[0], 12000.0f);
    EXPECT_TRUE (std::isnan (samples[1]));
    EXPECT_EQ (samples[2], -1e30f);
}
