#include <gtest/gtest.h>

#include <cmath>

#include "engine/Plan.h"
#include "support/TestAudio.h"

// A whole DJ set, synthesised, written, analysed, planned, leveled and measured again.
namespace
{
// Mono at 16 kHz keeps the files small; the plan works in 0.5 s steps at any rate.
constexpr double rate = 16000.0;
constexpr int channels = 1;
constexpr double silence = 5.0; // at the start and at the end

struct Track
{
    double start, length; // seconds in the set
    float levelDb;        // relative level
    double breakStart;    // seconds into the set; the break lasts 8 s
};

// Eight tracks of 100 to 149 s (long enough for the track levels to tell them apart)
// spread over 8 dB, each with an 8 s break 18 dB down.
std::vector<Track> tracks()
{
    const float levels[] = { 0.0f, -8.0f, -3.0f, -6.5f, -1.0f, -5.0f, -2.0f, -7.5f };
    std::vector<Track> list;
    double t = silence;
    for (int k = 0; k < 8; ++k)
    {
        const double length = 100.0 + 7.0 * k;
        list.push_back ({ t, length, levels[k], t + 0.55 * length });
        t += length;
    }
    return list;
}

double setLength()
{
    const auto list = tracks();
    return list.back().start + list.back().length + silence;
}

// Band-limited noise (two one-pole filters) under a kick-like
// envelope at 124 BPM, with the breaks as a soft pad of the same noise.
juce::AudioBuffer<float> synthesiseSet()
{
    const int n = (int) (setLength() * rate);
    juce::AudioBuffer<float> set (channels, n);
    set.clear();
    juce::Random random (2024);
    const double beat = 60.0 / 124.0;
    for (const auto& track : tracks())
    {
        const auto from = (int) (track.start * rate), to = (int) ((track.start + track.length) * rate);
        const auto gain = std::pow (10.0, track.levelDb / 20.0) * 0.35;
        double low[channels] = {}, high[channels] = {}, previous[channels] = {};
        for (int i = from; i < to; ++i)
        {
            const double t = i / rate - track.start;
            const bool inBreak = i / rate >= track.breakStart && i / rate < track.breakStart + 8.0;
            const double phase = std::fmod (t, beat) / beat;
            const double envelope = inBreak ? 0.125 : 0.35 + 0.65 * std::exp (-phase * 6.0);
            for (int ch = 0; ch < channels; ++ch)
            {
                const double white = random.nextDouble() * 2.0 - 1.0;
                low[ch] += 0.5 * (white - low[ch]);                         // about 1.8 kHz
                high[ch] = 0.986 * (high[ch] + low[ch] - previous[ch]);      // about 35 Hz
                previous[ch] = low[ch];
                set.setSample (ch, i, (float) (gain * envelope * 2.5 * high[ch]));
            }
        }
    }
    return set;
}

float lufs (double meanPower)
{
    return (float) (-0.691 + 10.0 * std::log10 (meanPower));
}

// The loudness of the blocks in [from, to) seconds, ungated.
float loudnessOf (const bexmoor::Analysis& analysis, double from, double to)
{
    const auto a = (size_t) (from * 10.0), b = (size_t) (to * 10.0);
    double sum = 0.0;
    for (auto k = a; k < b; ++k)
        sum += analysis.blockPower[k];
    return lufs (sum / (double) (b - a));
}
}

// The set multiplied by the plan's gains, written and analysed again.
std::unique_ptr<bexmoor::Analysis> render (const juce::AudioBuffer<float>& set, const bexmoor::Plan& plan,
                                           const juce::File& file)
{
    juce::AudioBuffer<float> leveled (set);
    std::vector<float> gains (65536);
    for (int first = 0; first < leveled.getNumSamples(); first += (int) gains.size())
    {
        const int count = std::min ((int) gains.size(), leveled.getNumSamples() - first);
        plan.gains (gains.data(), count, first);
        for (int ch = 0; ch < leveled.getNumChannels(); ++ch)
            juce::FloatVectorOperations::multiply (leveled.getWritePointer (ch, first), gains.data(), count);
    }
    if (! testaudio::writeWithJuce (file, leveled, rate, 24))
        return nullptr;
    juce::String error;
    return bexmoor::analyse (file, error, {});
}

float truePeakDb (const bexmoor::Analysis& analysis)
{
    float peak = 0.0f;
    for (float p : analysis.peakEnvelope)
        peak = std::max (peak, p);
    return 20.0f * std::log10 (peak);
}

TEST (PlanSet, LevelsTheTracksKeepsTheBreaksAndMeasuresWhatItRenders)
{
    testaudio::TempDir dir;
    const auto original = dir.file ("set.wav");
    const auto set = synthesiseSet();
    ASSERT_TRUE (testaudio::writeWithJuce (original, set, rate, 16));

    juce::String error;
    const auto analysis = bexmoor::analyse (original, error, {});
    ASSERT_NE (analysis, nullptr) << error;

    // The default settings: the tracks come much closer together, the ceiling holds.
    const bexmoor::Settings settings;
    const auto plan = bexmoor::makePlan (*analysis, settings);
    EXPECT_GT (plan->spreadBefore, 5.0f);
    EXPECT_LT (plan->spreadAfter, 0.25f * plan->spreadBefore);
    EXPECT_GT (plan->maxBoostDb, 2.0f);
    EXPECT_GT (plan->maxCutDb, 1.0f);
    EXPECT_LE (plan->truePeakAfter, settings.ceilingDb);

    const auto after = render (set, *plan, dir.file ("leveled.wav"));
    ASSERT_NE (after, nullptr);
    EXPECT_NEAR (plan->loudnessAfter, after->integratedLoudness(), 0.1f);
    EXPECT_LE (truePeakDb (*after), settings.ceilingDb);

    // Every break stays well below the music just before it, as it was.
    for (const auto& track : tracks())
    {
        SCOPED_TRACE (track.start);
        const float breakLevel = loudnessOf (*after, track.breakStart + 1.5, track.breakStart + 6.5);
        const float trackLevel = loudnessOf (*after, track.breakStart - 14.0, track.breakStart - 1.5);
        const float breakBefore = loudnessOf (*analysis, track.breakStart + 1.5, track.breakStart + 6.5);
        const float trackBefore = loudnessOf (*analysis, track.breakStart - 14.0, track.breakStart - 1.5);
        EXPECT_LT (breakLevel, trackLevel - 8.0f);
        EXPECT_NEAR (trackLevel - breakLevel, trackBefore - breakBefore, 2.0f);
    }

    // Pushed into the limiter, with fades: still under the ceiling, and the figure for
    // the loudness after still matches what the gains make of the samples.
    bexmoor::Settings loud;
    loud.autoTarget = false;
    loud.targetLufs = -11.0f;
    loud.rangeDb = 12.0f;
    loud.ceilingDb = -1.0f;
    loud.fadeInSeconds = 20.0f;
    loud.fadeOutSeconds = 30.0f;
    const auto pushed = bexmoor::makePlan (*analysis, loud);
    EXPECT_GT (pushed->limiterMaxDb, 0.5f);
    EXPECT_GT (pushed->limiterPercent, 0.2f);
    EXPECT_LE (pushed->truePeakAfter, loud.ceilingDb);

    const auto hard = render (set, *pushed, dir.file ("pushed.wav"));
    ASSERT_NE (hard, nullptr);
    EXPECT_NEAR (pushed->loudnessAfter, hard->integratedLoudness(), 0.1f);
    EXPECT_LE (truePeakDb (*hard), loud.ceilingDb);
}
