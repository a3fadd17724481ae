// The integrated loudness agrees with libebur128, an independent meter, on signals whose
// length is a whole number of blocks.
#if BEXMOOR_HAVE_EBUR128

#include <gtest/gtest.h>

#include <cmath>
#include <ebur128.h>

#include "engine/Analysis.h"
#include "support/TestAudio.h"

namespace
{
// Noise in stretches of differing level, with digital silence between some of them, so
// both gates have work to do. Every stretch is a whole number of 100 ms blocks.
juce::AudioBuffer<float> levelledNoise (int channels, double rate, float baseDb, juce::int64 seed)
{
    // Samples in one 100 ms block, rounded: 4410 at 44.1 kHz, 4800 at 48 kHz, 9600 at 96 kHz.
    const int block = (int) std::round (rate * 0.1);
    // Offsets in dB from baseDb, one per stretch; the -200 entries fail the -100 test below, so
    // those stretches stay as written by clear().
    const float offsetsDb[] = { 0.0f, -6.0f, -30.0f, -200.0f, 3.0f, -12.0f, -200.0f, -45.0f, 1.0f };
    const int blocksPer[] = { 30, 20, 15, 10, 25, 20, 12, 15, 23 };

    // The stretches add up to 170 blocks, so at 48 kHz the buffer holds 170 * 4800 = 816000
    // samples.
    int total = 0;
    for (int b : blocksPer)
        total += b * block;

    juce::AudioBuffer<float> out (channels, total);
    // Needed because silent stretches are skipped, never written.
    out.clear();
    juce::Random random (seed);
    int position = 0;

    for (size_t s = 0; s < std::size (blocksPer); ++s)
    {
        const int length = blocksPer[s] * block;
        if (offsetsDb[s] > -100.0f)
        {
            // At baseDb -8 the first stretch gets -8 dB and the fifth -5 dB.
            const float gain = juce::Decibels::decibelsToGain (baseDb + offsetsDb[s]);
            for (int ch = 0; ch < channels; ++ch)
            {
                // Each channel its own noise, lightly low-passed so the K-weighting matters.
                float previous = 0.0f;
                for (int i = 0; i < length; ++i)
                {
                    const float white = random.nextFloat() * 2.0f - 1.0f;
                    // The filter state restarts at zero for each channel and stretch, so no
                    // stretch carries over from the one before.
                    previous = 0.7f * previous + 0.3f * white;
                    out.setSample (ch, position + i, gain * 2.0f * previous);
                }
            }
        }
        // Advances past silent stretches too, keeping every later stretch block-aligned.
        position += length;
    }

    return out;
}

double ebur128Loudness (const juce::AudioBuffer<float>& samples, double rate)
{
    const auto channels = samples.getNumChannels();
    auto* state = ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_I);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_NE (state, nullptr);
    for (int ch = 0; ch < channels; ++ch)
        ebur128_set_channel (state, (unsigned) ch, EBUR128_LEFT); // every channel weighs 1.0

    // libebur128 takes frames interleaved: frame i, channel ch sits at i * channels + ch.
    std::vector<float> interleaved ((size_t) samples.getNumSamples() * (size_t) channels);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            interleaved[(size_t) (i * channels + ch)] = samples.getSample (ch, i);

    ebur128_add_frames_float (state, interleaved.data(), (size_t) samples.getNumSamples());
    double loudness = 0.0;
    ebur128_loudness_global (state, &loudness);
    // Takes the address of the pointer, releasing the meter state.
    ebur128_destroy (&state);
    return loudness;
}
}

TEST (AnalysisReference, IntegratedLoudnessAgreesWithLibebur128)
{
    testaudio::TempDir dir;
    struct Case { int channels; double rate; float baseDb; int bits; };
    const Case cases[] = {
        { 1, 44100.0, -8.0f, 32 },  { 2, 44100.0, -8.0f, 24 },  { 5, 44100.0, -30.0f, 32 },
        { 1, 48000.0, -35.0f, 24 }, { 2, 48000.0, -20.0f, 32 }, { 5, 48000.0, -6.0f, 24 },
        { 1, 96000.0, -14.0f, 32 }, { 2, 96000.0, -40.0f, 24 }, { 5, 96000.0, -18.0f, 32 },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " ch, " + juce::String (c.rate) + " Hz, " + juce::String (c.baseDb) + " dB");
        const auto file = dir.file ("noise" + juce::String (index++) + ".wav");
        // index is already incremented here, so the seeds run 12 to 20, one per case.
        ASSERT_TRUE (testaudio::writeWithJuce (file, levelledNoise (c.channels, c.rate, c.baseDb, 11 + index), c.rate, c.bits));

        // libebur128 gets exactly the samples the analysis reads.
        auto reader = bexmoor::createReader (file);
        ASSERT_NE (reader, nullptr);
        // Reading the file back means 24-bit cases compare quantised samples, not the generated
        // floats.
        const auto samples = testaudio::readAll (*reader);

        juce::String error;
        // No progress callback, the whole file, and 4 hardware threads.
        const auto analysis = bexmoor::analyse (file, error, {}, {}, 4);
        ASSERT_NE (analysis, nullptr) << error;

        const auto expected = ebur128Loudness (samples, c.rate);
        // The two meters must agree within 0.01 LU.
        EXPECT_NEAR (analysis->integratedLoudness(), expected, 0.01);
    }
}

#endif
