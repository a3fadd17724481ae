#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "engine/Player.h"
#include "support/FakeOutput.h"
#include "support/TestAudio.h"

#if BEXMOOR_HAVE_EBUR128
 #include <ebur128.h>
#endif

using bexmoor::Plan;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

bexmoor::AudioInfo infoOf (const juce::File& file, juce::int64 start = 0, juce::int64 length = -1)
{
    bexmoor::AudioInfo info;
    auto reader = bexmoor::createReader (file);
    if (reader == nullptr)
        return info;

    info.file = file;
    info.sampleRate = reader->sampleRate;
    info.numChannels = (int) reader->numChannels;
    info.fileLength = reader->lengthInSamples;
    info.startSample = start;
    info.numSamples = length < 0 ? info.fileLength - start : length;
    return info;
}

// A hand-built plan: the ride holds one value per step, the limiter one per 32-sample slot.
std::shared_ptr<Plan> planOf (std::vector<float> ride, int step, std::vector<float> limiter)
{
    auto plan = std::make_shared<Plan>();
    plan->step = step;
    plan->numSamples = (juce::int64) (ride.size() - 1) * step;
    plan->rideGain = std::move (ride);
    plan->limiterGain = std::move (limiter);
    return plan;
}

std::shared_ptr<Plan> flatPlan (float gain)
{
    return planOf ({ gain, gain }, 1 << 20, { 1.0f });
}

juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);
    return buffer;
}

juce::AudioBuffer<float> sine (int numChannels, int numSamples, double rate, double hz, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (float) std::sin (2.0 * pi * hz * i / rate + 0.3));
    return buffer;
}

// Files shorter than the read-ahead buffer are wholly buffered after this.
void waitForReadAhead()
{
    juce::Thread::sleep (250);
}

// Pulls numSamples of output in device blocks. The block is filled with a stray value
// first, as a device buffer may be, so a channel the player leaves unwritten shows.
juce::AudioBuffer<float> pull (Player& player, int numSamples, int blockSize = 512, int numChannels = 2)
{
    juce::AudioBuffer<float> out (numChannels, numSamples);
    juce::AudioBuffer<float> block (numChannels, blockSize);

    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = std::min (blockSize, numSamples - done);
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.3f, blockSize);

        player.getNextAudioBlock ({ &block, 0, n });

        for (int ch = 0; ch < numChannels; ++ch)
            out.copyFrom (ch, done, block, ch, 0, n);
    }
    return out;
}

// Pulls about three times faster than real time, for files longer than the read-ahead
// buffer: once full, the read-ahead looks again only 100 ms later. False when it still
// fell behind (a run of exact zeros).
bool pullPaced (Player& player, int numSamples, int blockSize)
{
    juce::AudioBuffer<float> block (2, blockSize);
    int zeroRun = 0;

    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = std::min (blockSize, numSamples - done);
        player.getNextAudioBlock ({ &block, 0, n });

        for (int i = 0; i < n; ++i)
        {
            zeroRun = block.getSample (0, i) == 0.0f ? zeroRun + 1 : 0;
            if (zeroRun > 3)
                return false;
        }
        juce::Thread::sleep (juce::roundToInt (blockSize / 48.0 / 3.0));
    }
    return true;
}

// Runs action while a second thread plays the device: the transport's stop waits for an
// audio callback to see it.
template <typename Action>
void whilePlaying (Player& player, Action&& action)
{
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 64);
        while (running)
        {
            player.getNextAudioBlock ({ &block, 0, 64 });
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    action();
    running = false;
    audio.join();
}

// The lowest and highest gain within 4 samples of position t, allowing the few samples the
// transport's resampler reads ahead. The gain is piecewise linear with its corners at
// whole sample positions, so the ends and the whole positions between them suffice.
std::pair<float, float> gainRange (const Plan& plan, double t)
{
    float lo = std::min (plan.gainAt (t - 4.0), plan.gainAt (t + 4.0));
    float hi = std::max (plan.gainAt (t - 4.0), plan.gainAt (t + 4.0));
    for (double p = std::ceil (t - 4.0); p <= t + 4.0; p += 1.0)
    {
        lo = std::min (lo, plan.gainAt (p));
        hi = std::max (hi, plan.gainAt (p));
    }
    return { lo, hi };
}

struct PlayerTest : ::testing::Test
{
    testaudio::TempDir dir;

    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& samples, double rate, int bits = 24)
    {
        auto file = dir.file (name);
        EXPECT_TRUE (testaudio::writeWithJuce (file, samples, rate, bits));
        return file;
    }
};
}

TEST_F (PlayerTest, PlaysTheRangeTimesThePlanGain)
{
    const double rate = 44100.0;
    const auto file = write ("set.wav", testaudio::makeSignal (2, 30000, rate, 16), rate, 16);
    const auto signal = testaudio::readAll (*bexmoor::createReader (file));

    // A ride that moves every 0.1 s and a limiter that changes every slot: a gain taken at
    // the wrong position, or applied to one channel only, shows at once.
    juce::Random random (7);
    std::vector<float> ride, limiter;
    for (int i = 0; i <= 30000 / 4410 + 1; ++i)
        ride.push_back (0.4f + 1.6f * random.nextFloat());
    for (int i = 0; i <= 30000 / 32 + 1; ++i)
        limiter.push_back (0.5f + 0.5f * random.nextFloat());
    const auto plan = planOf (ride, 4410, limiter);

    struct Case
    {
        juce::int64 start, length;
    };

    for (auto c : { Case { 0, -1 }, Case { 5000, 20000 } })
    {
        SCOPED_TRACE (c.start);
        Player player (false);
        player.prepareToPlay (512, rate);
        ASSERT_TRUE (player.load (infoOf (file, c.start, c.length)));
        player.setPlan (plan);
        player.play();
        waitForReadAhead();

        const int n = 18000;
        const auto out = pull (player, n);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < n; ++i)
            {
                const float x = signal.getSample (ch, (int) c.start + i);
                const auto [lo, hi] = gainRange (*plan, i);
                const float y = out.getSample (ch, i);
                ASSERT_GE (y, std::min (x * lo, x * hi) - 1e-6f) << "channel " << ch << " sample " << i;
                ASSERT_LE (y, std::max (x * lo, x * hi) + 1e-6f) << "channel " << ch << " sample " << i;
            }
        }
    }
}

TEST_F (PlayerTest, FollowsTheMusicOnADeviceOfAnotherRate)
{
    // 0.7 s at 44.1 kHz (fits the read-ahead buffer) played on a 48 kHz device.
    const auto file = write ("dc.wav", constant (2, 30870, 0.25f), 44100.0);

    juce::Random random (3);
    std::vector<float> ride, limiter;
    for (int i = 0; i <= 30870 / 441 + 1; ++i)
        ride.push_back (0.2f + 3.0f * random.nextFloat());
    for (int i = 0; i <= 30870 / 32 + 1; ++i)
        limiter.push_back (1.0f);
    const auto plan = planOf (ride, 441, limiter);

    Player player (false);
    player.prepareToPlay (480, 48000.0);
    ASSERT_TRUE (player.load (infoOf (file)));
    player.setPlan (plan);
    player.play();
    waitForReadAhead();

    const int n = 33000;
    const auto out = pull (player, n, 480);

    // The resampler's filter rings for a few dozen samples on the step from silence.
    for (int i = 100; i < n; ++i)
    {
        const auto [lo, hi] = gainRange (*plan, i * 44100.0 / 48000.0);
        ASSERT_GE (out.getSample (0, i), 0.25f * lo * 0.99999f) << i;
        ASSERT_LE (out.getSample (0, i), 0.25f * hi * 1.00001f) << i;
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
    }
}

TEST_F (PlayerTest, PlanChangesCrossfadeOverTenMilliseconds)
{
    // A steady 0.5 on both channels, so the output is 0.5 x the applied gain.
    const double rate = 44100.0;
    const auto file = write ("half.wav", constant (2, 30000, 0.5f), rate);
    const int fade = 441; // 10 ms
    const int block = 128;
    const int blocks = 12;

    struct Handover
    {
        int beforeBlock;
        float gain; // 0: no plan
    };

    struct Case
    {
        const char* name;
        std::vector<Handover> handovers;
        float startGain, endGain; // the crossfade's ends
        int from;                 // its first sample
        int skip;                 // samples after from where a plan in between applies
    };

    const Case cases[] = {
        { "pending at the first block applies at once", { { 0, 2.0f } }, 2.0f, 2.0f, 0, 0 },
        { "first plan after a block fades in from unity", { { 1, 2.0f } }, 1.0f, 2.0f, block, 0 },
        { "plan to plan", { { 0, 0.5f }, { 2, 2.0f } }, 0.5f, 2.0f, 2 * block, 0 },
        { "plan during a crossfade replaces its target", { { 0, 1.0f }, { 2, 4.0f }, { 3, 0.5f } }, 1.0f, 0.5f, 2 * block, block },
        { "no plan fades to unity", { { 0, 3.0f }, { 2, 0.0f } }, 3.0f, 1.0f, 2 * block, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Player player (false);
        player.prepareToPlay (block, rate);
        ASSERT_TRUE (player.load (infoOf (file)));
        player.play();
        waitForReadAhead();

        juce::AudioBuffer<float> out (2, blocks * block);
        for (int b = 0; b < blocks; ++b)
        {
            for (const auto& h : c.handovers)
                if (h.beforeBlock == b)
                    player.setPlan (h.gain > 0.0f ? flatPlan (h.gain) : nullptr);
            out.copyFrom (0, b * block, pull (player, block, block), 0, 0, block);
        }

        // The old gain before the change, the new one after the crossfade, a straight line
        // between them (continued from the same start when the target changes mid-way).
        const float* y = out.getReadPointer (0);
        for (int i = 0; i < blocks * block; ++i)
        {
            if (i >= c.from && i < c.from + c.skip)
                continue;
            const float f = juce::jlimit (0.0f, 1.0f, (float) (i - c.from) / fade);
            ASSERT_NEAR (y[i], 0.5f * (c.startGain + (c.endGain - c.startGain) * f), 1e-4f) << i;
        }

        if (c.skip == 0)
        {
            const float maxStep = 0.5f * std::abs (c.endGain - c.startGain) / fade;
            for (int i = 1; i < blocks * block; ++i)
                ASSERT_LE (std::abs (y[i] - y[i - 1]), maxStep * 1.01f + 1e-7f) << i;
        }
    }
}

TEST_F (PlayerTest, UnloadDropsThePlanWithoutAFade)
{
    const auto file = write ("half.wav", constant (2, 20000, 0.5f), 44100.0);
    Player player (false);
    player.prepareToPlay (256, 44100.0);
    ASSERT_TRUE (player.load (infoOf (file)));
    player.setPlan (flatPlan (2.0f));
    player.play();
    waitForReadAhead();
    EXPECT_FLOAT_EQ (pull (player, 256).getSample (0, 100), 1.0f);

    whilePlaying (player, [&] { player.unload(); });
    EXPECT_EQ (pull (player, 256).getMagnitude (0, 256), 0.0f);
    EXPECT_FALSE (player.transport.isPlaying());

    ASSERT_TRUE (player.load (infoOf (file)));
    player.play();
    waitForReadAhead();
    const auto out = pull (player, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ (out.getSample (0, i), 0.5f) << i;
}

TEST_F (PlayerTest, SwitchingABIsSmoothedWithoutAClick)
{
    const double rate = 44100.0;
    const auto file = write ("half.wav", constant (2, 30000, 0.5f), rate);
    Player player (false);
    player.prepareToPlay (441, rate);
    ASSERT_TRUE (player.load (infoOf (file)));
    player.setPlan (flatPlan (3.0f));
    player.play();
    waitForReadAhead();

    EXPECT_FLOAT_EQ (pull (player, 441).getSample (0, 440), 1.5f);

    // The mix of the leveled gain: (y / 0.5 - 1) / (3 - 1).
    auto mixOf = [] (float y) { return (y / 0.5f - 1.0f) / 2.0f; };
    const float c = (float) (1.0 - std::exp (-1.0 / (0.004 * rate)));

    player.hearLeveled = false;
    auto out = pull (player, 2 * 441, 441);
    EXPECT_NEAR (mixOf (out.getSample (0, 0)), 1.0f - c, 1e-4f);     // one small step, no jump
    EXPECT_LT (mixOf (out.getSample (0, 881)), 0.007f);                 // 20 ms later
    EXPECT_GT (mixOf (out.getSample (0, 881)), 0.0f);
    for (int i = 1; i < 882; ++i)
        ASSERT_LE (out.getSample (0, i), out.getSample (0, i - 1)) << i;

    player.hearLeveled = true;
    out = pull (player, 2 * 441, 441);
    EXPECT_LT (mixOf (out.getSample (0, 0)), 0.007f + c);
    EXPECT_GT (mixOf (out.getSample (0, 881)), 0.993f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (out.getSample (ch, 500), out.getSample (0, 500));
}

TEST_F (PlayerTest, MetersFullScaleSineAsZeroLufsAndSilenceAsNothing)
{
    const double rate = 48000.0;
    const int n = (int) (3.5 * rate);

    struct Case
    {
        const char* name;
        int channels;
        float expected;
    };

    for (auto c : { Case { "stereo", 2, 0.0f }, Case { "mono", 1, -3.01f } })
    {
        SCOPED_TRACE (c.name);
        const auto file = write (juce::String (c.name) + ".wav", sine (c.channels, n, rate, 997.0, 1.0f), rate, 32);

        Player player (false);
        player.prepareToPlay (480, rate);
        ASSERT_TRUE (player.load (infoOf (file)));

        bool complete = false;
        float momentary = -120.0f;
        for (int attempt = 0; attempt < 3 && ! complete; ++attempt)
        {
            player.prepareToPlay (480, rate); // clears the meter
            player.transport.setPosition (0.0);
            player.play();
            waitForReadAhead();
            complete = pullPaced (player, (int) (0.6 * rate), 480);
            momentary = player.momentaryLufs;
            complete = complete && pullPaced (player, (int) (2.6 * rate), 480);
        }
        ASSERT_TRUE (complete) << "the read-ahead fell behind three times";

        EXPECT_NEAR (momentary, c.expected, 0.05f);
        EXPECT_NEAR (player.shortTermLufs.load(), c.expected, 0.05f);
        EXPECT_NEAR (player.peakLeft.load(), 1.0f, 1e-3f);
        EXPECT_EQ (player.peakRight.load(), player.peakLeft.load());

        // Silence empties the 3 s window (plus the block that was being filled).
        whilePlaying (player, [&] { player.unload(); });
        pull (player, (int) (3.1 * rate), 480);
        EXPECT_EQ (player.momentaryLufs.load(), -120.0f);
        EXPECT_EQ (player.shortTermLufs.load(), -120.0f);
    }
}

#if BEXMOOR_HAVE_EBUR128
TEST_F (PlayerTest, MeterAgreesWithLibebur128)
{
    // Any music-like signal: the two K-weighting stages must match the reference meter's.
    const double rate = 44100.0;
    const int n = (int) (3.3 * rate);
    const auto signal = testaudio::makeSignal (2, n, rate, 0, 11);
    const auto file = write ("music.wav", signal, rate, 32);

    Player player (false);
    player.prepareToPlay (441, rate);
    ASSERT_TRUE (player.load (infoOf (file)));

    bool complete = false;
    for (int attempt = 0; attempt < 3 && ! complete; ++attempt)
    {
        player.prepareToPlay (441, rate);
        player.transport.setPosition (0.0);
        player.play();
        waitForReadAhead();
        complete = pullPaced (player, n, 441);
    }
    ASSERT_TRUE (complete) << "the read-ahead fell behind three times";

    auto* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_M | EBUR128_MODE_S);
    std::vector<float> interleaved ((size_t) n * 2);
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[(size_t) i * 2 + (size_t) ch] = signal.getSample (ch, i);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
    double momentary = 0.0, shortTerm = 0.0;
    ebur128_loudness_momentary (state, &momentary);
    ebur128_loudness_shortterm (state, &shortTerm);
    ebur128_destroy (&state);

    EXPECT_NEAR (player.momentaryLufs.load(), momentary, 0.01);
    EXPECT_NEAR (player.shortTermLufs.load(), shortTerm, 0.01);
}
#endif

TEST_F (PlayerTest, PeaksAreRaisedPerChannelAndTakenByExchange)
{
    const double rate = 44100.0;
    auto samples = constant (2, 20000, 0.1f);
    samples.setSample (0, 300, -0.8f);
    samples.setSample (1, 310, 0.4f);
    samples.setSample (0, 1000, 0.6f);
    const auto stereo = write ("stereo.wav", samples, rate);

    auto monoSamples = constant (1, 20000, 0.1f);
    monoSamples.setSample (0, 300, 0.7f);
    const auto mono = write ("mono.wav", monoSamples, rate);

    Player player (false);
    player.prepareToPlay (512, rate);
    ASSERT_TRUE (player.load (infoOf (stereo)));
    player.play();
    waitForReadAhead();

    pull (player, 512);
    EXPECT_FLOAT_EQ (player.peakLeft.exchange (0.0f), 0.8f);
    EXPECT_FLOAT_EQ (player.peakRight.exchange (0.0f), 0.4f);
    EXPECT_EQ (player.peakLeft.exchange (0.0f), 0.0f);

    pull (player, 1024);
    EXPECT_FLOAT_EQ (player.peakLeft.exchange (0.0f), 0.6f);
    EXPECT_NEAR (player.peakRight.exchange (0.0f), 0.1f, 1e-6f);

    // A mono file plays on both outputs and both peaks follow its one channel.
    whilePlaying (player, [&] { ASSERT_TRUE (player.load (infoOf (mono))); });
    player.peakLeft = 0.0f;
    player.peakRight = 0.0f;
    player.play();
    waitForReadAhead();
    const auto out = pull (player, 1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
    EXPECT_FLOAT_EQ (out.getSample (0, 300), 0.7f);
    EXPECT_FLOAT_EQ (player.peakLeft.load(), 0.7f);
    EXPECT_FLOAT_EQ (player.peakRight.load(), 0.7f);

    // A one-channel device gets channel 1 only, and the right peak equals the left.
    whilePlaying (player, [&] { ASSERT_TRUE (player.load (infoOf (stereo))); });
    player.peakLeft = 0.0f;
    player.peakRight = 0.0f;
    player.play();
    waitForReadAhead();
    pull (player, 512, 512, 1);
    EXPECT_FLOAT_EQ (player.peakLeft.load(), 0.8f);
    EXPECT_FLOAT_EQ (player.peakRight.load(), 0.8f);
}

TEST_F (PlayerTest, BadSamplesNeverReachTheOutput)
{
    const double rate = 44100.0;
    auto samples = constant (2, 4000, 0.1f);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e6f, -3.0e9f };
    for (int k = 0; k < 5; ++k)
        for (int ch = 0; ch < 2; ++ch)
            samples.setSample (ch, 100 + 50 * k, bad[k]);
    const auto file = write ("bad.wav", samples, rate, 32);

    Player player (false);
    player.prepareToPlay (512, rate);
    ASSERT_TRUE (player.load (infoOf (file)));
    player.setPlan (flatPlan (0.5f));
    player.play();
    waitForReadAhead();
    const auto out = pull (player, 4000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4000; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << i;
    EXPECT_FLOAT_EQ (out.getSample (0, 250), 5000.0f);  // 1e6 held at 10000, then the plan's 0.5
    EXPECT_FLOAT_EQ (out.getSample (1, 300), -5000.0f);
    EXPECT_EQ (out.getSample (0, 100), 0.0f);
    EXPECT_EQ (out.getSample (0, 150), 0.0f);
    EXPECT_LE (player.peakLeft.load(), 5000.0f);
    EXPECT_TRUE (std::isfinite (player.momentaryLufs.load()));
}

// Counts the transport's change messages. Its own stop sends one only after it has waited
// for an audio callback (up to a second), so a stop that sends none never waited.
struct ChangeCount : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

TEST_F (PlayerTest, WithoutADeviceStoppingNeverWaitsForACallback)
{
    const double rate = 44100.0;
    const auto file = write ("set.wav", constant (2, 200000, 0.2f), rate);

    // No device, or one that is not calling back; and the same after prepareToPlay, as
    // when a device stopped.
    for (const bool prepared : { false, true })
    {
        SCOPED_TRACE (prepared);
        Player player (false);
        ASSERT_FALSE (player.deviceIsRunning());

        if (prepared)
            player.prepareToPlay (512, rate);

        ASSERT_TRUE (player.load (infoOf (file)));
        ChangeCount changes;
        auto& transport = player.transport;
        transport.addChangeListener (&changes);

        player.play();
        transport.setPosition (1.5);
        transport.dispatchPendingMessages();
        ASSERT_TRUE (transport.isPlaying());
        ASSERT_EQ (changes.count, 1); // the start announces itself

        player.stop();
        transport.dispatchPendingMessages();
        EXPECT_FALSE (transport.isPlaying());
        EXPECT_EQ (changes.count, 1) << "the transport's waiting stop was used";
        EXPECT_NEAR (transport.getCurrentPosition(), 1.5, 1e-9) << "the place is kept";
        player.stop(); // already stopped: nothing happens

        // It plays on from there, and letting go of the file does not wait either.
        player.play();
        transport.dispatchPendingMessages();
        EXPECT_TRUE (transport.isPlaying());
        EXPECT_NEAR (transport.getCurrentPosition(), 1.5, 1e-9);
        ASSERT_EQ (changes.count, 2);

        if (prepared)
        {
            waitForReadAhead();
            EXPECT_NEAR (pull (player, 512).getSample (0, 100), 0.2f, 1e-6f);
        }

        player.unload();
        transport.dispatchPendingMessages();
        EXPECT_FALSE (transport.isPlaying());
        EXPECT_EQ (changes.count, 2);
        transport.removeChangeListener (&changes);
    }
}

// The output device going while playing: the test's own card (tests/support/FakeOutput)
// stands in for the sound card, and the timer's check runs with the clock given.
namespace
{
using fakeoutput::Going;

// Asks the running device for blocks, as its thread would.
void pullBlocks (fakeoutput::Card& card, int count)
{
    ASSERT_NE (card.running, nullptr);
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (card.running->pull());
}

// The transport's own stop waits for a block to be asked for: the device asks meanwhile.
void stopWhilePulling (Player& player, fakeoutput::Card& card)
{
    auto* device = card.running;
    std::atomic<bool> stopped { false };
    std::thread audio ([&] { while (! stopped && device->pull()) {} });
    player.stop();
    stopped = true;
    audio.join();
}
}

TEST_F (PlayerTest, AnOutputThatGoesStopsPlaybackAndTheNextPlayOpensItAgain)
{
    const double rate = 44100.0;
    const auto file = write ("set.wav", constant (2, 441000, 0.2f), rate);

    for (const auto going : { Going::stops, Going::fails, Going::endsQuietly })
    {
        SCOPED_TRACE (fakeoutput::nameOf (going));
        fakeoutput::Card card;
        Player player (true);
        auto& transport = player.transport;
        ASSERT_EQ (card.install (player.deviceManager, "USB"), ""); // chosen in the audio-output dialog
        ASSERT_TRUE (player.load (infoOf (file)));
        ASSERT_TRUE (player.deviceIsRunning());

        EXPECT_TRUE (player.play().isEmpty());
        pullBlocks (card, 20);
        const auto base = juce::Time::getMillisecondCounter();
        player.checkOutput (base);
        ASSERT_TRUE (transport.isPlaying()) << "a working device is left alone";

        // A device that changes under the player, as the audio-output dialog changes it,
        // stops and starts again at once: playback goes on.
        auto setup = player.deviceManager.getAudioDeviceSetup();
        setup.outputDeviceName = "Desk";
        ASSERT_EQ (player.deviceManager.setAudioDeviceSetup (setup, true), "");
        setup.outputDeviceName = "USB";
        ASSERT_EQ (player.deviceManager.setAudioDeviceSetup (setup, true), "");
        player.checkOutput (base + 1);
        ASSERT_TRUE (transport.isPlaying());
        pullBlocks (card, 4);

        player.momentaryLufs = -9.0f;
        player.shortTermLufs = -11.0f;
        const auto kept = transport.getNextReadPosition();
        ASSERT_GT (kept, 0);

        card.running->go (going);

        // A device that ends without a word counts as gone once it has asked for nothing
        // for longer than JUCE's ALSA thread ever waits; one that says so, at once.
        if (going == Going::endsQuietly)
        {
            player.checkOutput (base + 2501);
            EXPECT_TRUE (transport.isPlaying());
            player.checkOutput (base + 5002);
        }
        else
        {
            player.checkOutput (base + 2);
        }

        EXPECT_FALSE (transport.isPlaying());
        EXPECT_EQ (transport.getNextReadPosition(), kept) << "the place is kept";
        EXPECT_EQ (player.momentaryLufs.load(), -120.0f);
        EXPECT_EQ (player.shortTermLufs.load(), -120.0f);
        EXPECT_FALSE (player.deviceIsRunning());

        // The next play opens the chosen output again and goes on from the same place.
        const int opened = card.opened["USB"];
        EXPECT_TRUE (player.play().isEmpty());
        EXPECT_EQ (card.opened["USB"], opened + 1);
        EXPECT_TRUE (player.deviceIsRunning());
        EXPECT_TRUE (transport.isPlaying());
        ASSERT_NE (card.running, nullptr);
        EXPECT_EQ (card.running->getName(), "USB");
        pullBlocks (card, 4);
        EXPECT_GT (transport.getNextReadPosition(), kept);

        // Gone while stopped: the next play opens it again too.
        stopWhilePulling (player, card);
        ASSERT_FALSE (transport.isPlaying());
        card.running->go (going);
        player.checkOutput (base + 10000);
        player.checkOutput (base + 20000);
        EXPECT_TRUE (player.play().isEmpty());
        EXPECT_EQ (card.opened["USB"], opened + 2);
        EXPECT_TRUE (transport.isPlaying());
    }
}

TEST_F (PlayerTest, AnOutputThatStumblesButPlaysOnIsNotGone)
{
    // JUCE 7.0.5's ALSA device stops claiming to play after one failed wait (an underrun)
    // while its thread plays on: only asking for nothing as well counts.
    const auto file = write ("set.wav", constant (2, 441000, 0.2f), 44100.0);
    fakeoutput::Card card;
    Player player (true);
    ASSERT_EQ (card.install (player.deviceManager), "");
    ASSERT_TRUE (player.load (infoOf (file)));
    EXPECT_TRUE (player.play().isEmpty());

    const auto base = juce::Time::getMillisecondCounter();
    player.checkOutput (base);
    card.running->stumble();

    for (juce::uint32 tick = 1; tick <= 4; ++tick)
    {
        pullBlocks (card, 1);
        player.checkOutput (base + tick * 3000);
        EXPECT_TRUE (player.transport.isPlaying()) << tick;
    }

    // It is gone once it asks for nothing any more.
    player.checkOutput (base + 14500);
    EXPECT_TRUE (player.transport.isPlaying());
    player.checkOutput (base + 14501);
    EXPECT_FALSE (player.transport.isPlaying());
}

TEST_F (PlayerTest, AnOutputThatCannotBeOpenedAgainSaysWhyAndNothingPlays)
{
    const auto file = write ("set.wav", constant (2, 441000, 0.2f), 44100.0);
    fakeoutput::Card card;
    Player player (true);
    auto& transport = player.transport;
    ASSERT_EQ (card.install (player.deviceManager, "USB"), "");
    ASSERT_TRUE (player.load (infoOf (file)));
    EXPECT_TRUE (player.play().isEmpty());
    pullBlocks (card, 4);
    const auto base = juce::Time::getMillisecondCounter();

    // The chosen output unplugged: the default one plays instead.
    card.plugged.removeString ("USB");
    card.running->go (Going::stops);
    player.checkOutput (base);
    ASSERT_FALSE (transport.isPlaying());
    EXPECT_TRUE (player.play().isEmpty());
    ASSERT_NE (card.running, nullptr);
    EXPECT_EQ (card.running->getName(), "Desk");
    EXPECT_TRUE (transport.isPlaying());

    // Nothing left: the device's own words come back, and nothing plays, also when asked again.
    const auto kept = transport.getNextReadPosition();
    card.plugged.clear();
    card.running->go (Going::stops);
    player.checkOutput (base + 1);

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        EXPECT_EQ (player.play(), fakeoutput::Card::missing ("Desk"));
        EXPECT_FALSE (transport.isPlaying());
        EXPECT_FALSE (player.deviceIsRunning());
        EXPECT_EQ (transport.getNextReadPosition(), kept);
    }

    // Plugged in again: the next play plays.
    card.plugged = { "Desk", "USB" };
    EXPECT_TRUE (player.play().isEmpty());
    EXPECT_TRUE (transport.isPlaying());
    pullBlocks (card, 2);
    EXPECT_GT (transport.getNextReadPosition(), kept);
}

TEST_F (PlayerTest, PlayRestartsAtTheEndAndContinuesInTheMiddle)
{
    const double rate = 44100.0;
    const auto file = write ("short.wav", constant (2, 5000, 0.2f), rate);
    const auto longer = write ("longer.wav", constant (2, 30000, 0.2f), rate);

    Player player (false);
    player.prepareToPlay (512, rate);
    player.play(); // nothing loaded: nothing happens
    EXPECT_FALSE (player.transport.isPlaying());
    EXPECT_FALSE (player.load (infoOf (dir.file ("missing.wav"))));
    player.play();
    EXPECT_FALSE (player.transport.isPlaying());

    ASSERT_TRUE (player.load (infoOf (file)));
    player.play();
    waitForReadAhead();
    pull (player, 6144);
    EXPECT_FALSE (player.transport.isPlaying()); // ran off the end

    player.play();
    EXPECT_TRUE (player.transport.isPlaying());
    EXPECT_EQ (player.transport.getNextReadPosition(), 0);
    waitForReadAhead();
    EXPECT_NEAR (pull (player, 512).getSample (0, 0), 0.2f, 1e-6f);

    ASSERT_TRUE (player.load (infoOf (longer)));
    player.play();
    waitForReadAhead();
    pull (player, 2048);
    whilePlaying (player, [&] { player.transport.stop(); });
    const auto middle = player.transport.getNextReadPosition();
    EXPECT_GT (middle, 2048);
    EXPECT_LT (middle, 30000);
    player.play();
    EXPECT_EQ (player.transport.getNextReadPosition(), middle);
}

TEST_F (PlayerTest, RetiredPlansAreFreedAfterTheGraceUnlessInUse)
{
    const auto file = write ("half.wav", constant (2, 20000, 0.5f), 44100.0);

    {
        // Device stopped after one block: the plan it published stays, the others go 1 s after retiring.
        Player player (false);
        player.prepareToPlay (512, 44100.0);
        ASSERT_TRUE (player.load (infoOf (file)));
        player.play();
        waitForReadAhead();

        std::weak_ptr<const Plan> p1, p2, p3;
        {
            auto a = flatPlan (2.0f), b = flatPlan (3.0f), c = flatPlan (4.0f);
            p1 = a, p2 = b, p3 = c;
            player.setPlan (a, 5000);
            pull (player, 512);
            player.setPlan (b, 5010);
            player.setPlan (c, 5020);
        }

        player.releaseOldPlans (6010);
        EXPECT_FALSE (p2.expired()); // retired at 5020: exactly 990 ms
        player.releaseOldPlans (6021);
        EXPECT_TRUE (p2.expired());
        EXPECT_FALSE (p1.expired()); // the audio thread's plan
        EXPECT_FALSE (p3.expired()); // the current plan

        pull (player, 256, 256); // crossfade from p1 to p3 still running
        player.releaseOldPlans (9000);
        EXPECT_FALSE (p1.expired());
        pull (player, 256, 256); // done
        player.releaseOldPlans (9000);
        EXPECT_TRUE (p1.expired());
        EXPECT_FALSE (p3.expired());

        player.setPlan (nullptr, 9000); // no current plan now
        pull (player, 1024);
        player.releaseOldPlans (10001);
        EXPECT_TRUE (p3.expired());
    }

    {
        // The millisecond counter wraps past 0 during the grace.
        Player player (false);
        std::weak_ptr<const Plan> old;
        {
            auto a = flatPlan (2.0f);
            old = a;
            player.setPlan (a, 4294966000u);
            player.setPlan (flatPlan (3.0f), 4294967000u);
        }

        for (auto now : { 4294967000u, 4294967295u, 0u, 704u })
        {
            player.releaseOldPlans (now);
            EXPECT_FALSE (old.expired()) << now;
        }
        player.releaseOldPlans (705u);
        EXPECT_TRUE (old.expired());
    }
}

TEST_F (PlayerTest, PlansSwappedWhilePlayingAreNeverFreedInUse)
{
    // The audio thread pulls blocks while this (the message) thread hands over a new plan
    // every few ms and releases old ones. A plan is overwritten with NaN before its memory
    // goes, so a use after free shows in the output even without a sanitizer.
    const double rate = 48000.0;
    const auto file = write ("music.wav", testaudio::makeSignal (2, 96000, rate, 16), rate, 16);

    struct Ledger
    {
        std::mutex lock;
        std::map<const Plan*, juce::uint32> retiredAt;
        int freed = 0;
        int freedEarly = 0;
        bool open = true;
    } ledger;

    auto newPlan = [&ledger] (juce::Random& random) -> std::shared_ptr<const Plan>
    {
        const int steps = 20 + random.nextInt (200);
        std::vector<float> ride ((size_t) steps);
        for (auto& g : ride)
            g = 0.5f + random.nextFloat();
        std::vector<float> limiter ((size_t) (steps * 4800 / 32 + 2), 1.0f);

        return std::shared_ptr<Plan> (new Plan (*planOf (ride, 4800, limiter)), [&ledger] (Plan* p)
        {
            {
                std::lock_guard<std::mutex> guard (ledger.lock);
                if (ledger.open)
                {
                    const auto it = ledger.retiredAt.find (p);
                    if (it == ledger.retiredAt.end() || juce::Time::getMillisecondCounter() - it->second <= 1000)
                        ++ledger.freedEarly;
                    ++ledger.freed;
                }
                ledger.retiredAt.erase (p);
            }
            std::fill (p->rideGain.begin(), p->rideGain.end(), std::numeric_limits<float>::quiet_NaN());
            std::fill (p->limiterGain.begin(), p->limiterGain.end(), std::numeric_limits<float>::quiet_NaN());
            delete p;
        });
    };

    Player player (false);
    player.prepareToPlay (256, rate);
    ASSERT_TRUE (player.load (infoOf (file)));
    player.play();

    std::atomic<bool> running { true };
    std::atomic<bool> badOutput { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        while (running)
        {
            player.getNextAudioBlock ({ &block, 0, 256 });
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (block.getSample (ch, i)) || std::abs (block.getSample (ch, i)) > 2.0f)
                        badOutput = true;
            if (! player.transport.isPlaying())
            {
                player.transport.setPosition (0.0);
                player.transport.start();
            }
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (1500));
        }
    });

    juce::Random random (5);
    const Plan* last = nullptr;
    int handed = 0;

    // Runs until enough plans have gone through their whole life and enough blocks were
    // played, however slowly a loaded machine runs the two threads; the time-out only
    // ends a run that would never get there.
    auto enoughDone = [&]
    {
        std::lock_guard<std::mutex> guard (ledger.lock);
        return ledger.freed > 100 && blocks.load() > 1000;
    };

    for (const auto start = juce::Time::getMillisecondCounter();
         ! enoughDone() && juce::Time::getMillisecondCounter() - start < 120000;)
    {
        // Like the plan worker, the caller lets go of each plan once it is handed over.
        auto plan = random.nextInt (10) == 0 ? nullptr : newPlan (random);
        {
            std::lock_guard<std::mutex> guard (ledger.lock);
            if (last != nullptr)
                ledger.retiredAt[last] = juce::Time::getMillisecondCounter();
        }
        last = plan.get();
        player.setPlan (std::move (plan));
        ++handed;

        if (random.nextInt (3) == 0)
            player.hearLeveled = ! player.hearLeveled.load();
        player.timerCallback();
        std::this_thread::sleep_for (std::chrono::milliseconds (1 + random.nextInt (4)));
    }

    running = false;
    audio.join();
    {
        std::lock_guard<std::mutex> guard (ledger.lock);
        ledger.open = false;
    }

    EXPECT_FALSE (badOutput);
    EXPECT_EQ (ledger.freedEarly, 0);
    EXPECT_GT (ledger.freed, 100) << "plans handed over: " << handed;
    EXPECT_GT (blocks.load(), 1000);
}

TEST (PlayerStandalone, OpensTheDefaultOutputOrPlaysIntoNothing)
{
    // Without a sound card the device fails quietly; with one, the player attaches to it.
    testaudio::TempDir dir;
    const auto file = dir.file ("tone.wav");
    ASSERT_TRUE (testaudio::writeWithJuce (file, sine (2, 4410, 44100.0, 440.0, 0.1f), 44100.0, 16));

    Player player (true);
    EXPECT_TRUE (player.load (infoOf (file)));
    player.setPlan (flatPlan (0.5f));
    player.play();
    juce::Thread::sleep (50);
    player.unload();
}
