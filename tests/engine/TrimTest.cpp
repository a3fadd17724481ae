#include "engine/Trim.h"
#include "support/HandAnalysis.h"

#include <gtest/gtest.h>

namespace
{
using bexmoor::Trim;

struct Stretch
{
    double from, to; // seconds
    float lufs;
};

// Block powers only (no envelopes), so sets of many hours stay small: silence except
// for the stretches given.
bexmoor::Analysis blocks (double seconds, std::initializer_list<Stretch> stretches, double rate = 48000.0,
                          juce::int64 startSample = 0)
{
    bexmoor::Analysis a;
    a.info.sampleRate = rate;
    a.info.numSamples = (juce::int64) std::llround (seconds * rate);
    a.info.startSample = startSample;
    a.info.fileLength = startSample + a.info.numSamples;
    a.blockSize = (int) std::lround (rate * 0.1);
    a.blockPower.assign ((size_t) ((a.info.numSamples + a.blockSize - 1) / a.blockSize), 0.0f);

    for (const auto& s : stretches)
        testaudio::setBlocks (a, s.from, s.to, s.lufs);

    return a;
}

void expectTrim (Trim actual, Trim expected)
{
    EXPECT_NEAR (actual.start, expected.start, 1e-9);
    EXPECT_NEAR (actual.end, expected.end, 1e-9);
}
}

// Every handle move keeps at least 10 s, or the whole recording when it is shorter.
TEST (Trim, TenSecondRule)
{
    enum Move { left, right, both };
    struct Case
    {
        const char* what;
        Move move;
        Trim before;
        double wanted, duration;
        Trim expected;
    };

    const Case cases[] = {
        { "left inside the set", left, { 0, 3600 }, 125.5, 3600, { 125.5, 3600 } },
        { "left dragged past the right stops 10 s before it", left, { 0, 1000 }, 1500, 3600, { 990, 1000 } },
        { "left before the start", left, { 100, 200 }, -5, 3600, { 0, 200 } },
        { "left pushed to the end", left, { 0, 3600 }, 3600, 3600, { 3590, 3600 } },
        { "left against a right handle 15 s away", left, { 100, 115 }, 110, 3600, { 105, 115 } },
        { "right inside the set", right, { 0, 3600 }, 1800.25, 3600, { 0, 1800.25 } },
        { "right dragged past the left stops 10 s after it", right, { 500, 3600 }, 200, 3600, { 500, 510 } },
        { "right past the end", right, { 100, 200 }, 4000, 3600, { 100, 3600 } },
        { "right pushed to 0 with the left at its last place", right, { 3590, 3600 }, 0, 3600, { 3590, 3600 } },
        { "a left handle too late gives way when the right moves", right, { 3598, 3600 }, 3599, 3600, { 3590, 3600 } },
        { "left in a 6-s set", left, { 0, 6 }, 3, 6, { 0, 6 } },
        { "right in a 6-s set", right, { 0, 6 }, 2, 6, { 0, 6 } },
        { "left in a set of exactly 10 s", left, { 0, 10 }, 4, 10, { 0, 10 } },
        { "right in a 15-s set", right, { 3, 15 }, 8, 15, { 3, 13 } },
        { "left in a 15-s set", left, { 0, 12 }, 5, 15, { 2, 12 } },
        { "both fitted: too late a start", both, { 3595, 3600 }, 0, 3600, { 3590, 3600 } },
        { "both fitted: too short a part", both, { 100, 104 }, 0, 3600, { 100, 110 } },
        { "both fitted: past the end", both, { -3, 4000 }, 0, 3600, { 0, 3600 } },
        { "both fitted in a 6-s set", both, { 2, 4 }, 0, 6, { 0, 6 } },
        { "no duration at all", both, { 2, 4 }, 0, 0, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto t = c.move == left ? bexmoor::withStartAt (c.before, c.wanted, c.duration)
                     : c.move == right ? bexmoor::withEndAt (c.before, c.wanted, c.duration)
                                       : bexmoor::fitTrim (c.before.start, c.before.end, c.duration);
        expectTrim (t, c.expected);
    }
}

// Music at -12 LUFS gives a threshold of -32 LUFS: a 0.5-s boundary counts once a block of
// music lies in its 3-s window. Music from 60 s to 300 s: the first boundary that counts
// is 59.0 s (window 57.5 .. 60.5), the last 301.0 s (window 299.5 .. 302.5); the handles
// go 1 s before and 2 s after.
TEST (Trim, FindMusicAroundTheMusic)
{
    struct Case
    {
        const char* what;
        bexmoor::Analysis analysis;
        Trim expected;
    };

    const Case cases[] = {
        { "silence before, talk 28 LU down after",
          blocks (400, { { 60, 300, -12 }, { 300, 400, -40 } }), { 58, 303 } },
        { "talk and silence before, silence after",
          blocks (400, { { 0, 30, -45 }, { 60, 300, -12 } }), { 58, 303 } },
        { "talk 21 LU down stays outside",
          blocks (400, { { 60, 300, -12 }, { 320, 380, -33 } }), { 58, 303 } },
        // Its 3-s windows reach -32 LUFS only when 24 of their 30 blocks are talk: the
        // last one that does is at 379.0 s.
        { "talk 19 LU down counts as music",
          blocks (400, { { 60, 300, -12 }, { 320, 380, -31 } }), { 58, 381 } },
        { "all music", blocks (400, { { 0, 400, -12 } }), { 0, 400 } },
        { "all silence keeps everything", blocks (400, {}), { 0, 400 } },
        { "music to the last sample", blocks (400, { { 60, 400, -12 } }), { 58, 400 } },
        { "a set shorter than one step", blocks (0.3, { { 0, 0.3, -12 } }), { 0, 0.3 } },
        // The range starts 1000 s into the file: the handles are seconds of the file.
        { "a cut analysis",
          blocks (400, { { 60, 300, -12 }, { 300, 400, -40 } }, 48000.0, 1000 * 48000), { 1058, 1303 } },
        { "44.1 kHz", blocks (400, { { 60, 300, -12 } }, 44100.0), { 58, 303 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectTrim (bexmoor::findMusic (c.analysis), c.expected);
    }
}

// A set shorter than 10 s is kept whole once the rule applies to what FIND MUSIC found.
TEST (Trim, FindMusicInAShortSet)
{
    const auto a = blocks (8, { { 4, 6, -12 } });
    const auto music = bexmoor::findMusic (a);
    expectTrim (music, { 2, 8 });
    expectTrim (bexmoor::fitTrim (music.start, music.end, 8.0), { 0, 8 });
}

// 14 hours at 48 kHz is 2.4e9 samples: step index times step size passes 2^31 and
// must not wrap.
TEST (Trim, FindMusicInASetLongerThan2To31Samples)
{
    const auto a = blocks (14 * 3600, { { 13 * 3600, 13.5 * 3600, -12 } });
    ASSERT_GT (a.info.numSamples, (juce::int64) 1 << 31);
    expectTrim (bexmoor::findMusic (a), { 13 * 3600 - 2, 13.5 * 3600 + 3 });
}

TEST (Trim, FindMusicWithoutASampleRate)
{
    auto a = blocks (60, { { 10, 50, -12 } });
    a.info.sampleRate = 0.0;
    expectTrim (bexmoor::findMusic (a), { 0, 0 });
}
