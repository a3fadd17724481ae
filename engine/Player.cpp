#include "Player.h"

#include <algorithm>
#include <cmath>

#include "OutputFormat.h"

namespace
{
constexpr int readAheadSamples = 32768;
constexpr juce::uint32 graceMs = 1000;
constexpr int gainChunk = 64;
// A device that no longer claims to play and has asked for no block this long is gone:
// longer than the 2 s JUCE's ALSA thread waits for the device at most.
constexpr juce::uint32 quietDeviceMs = 2500;

// Transposed direct form II.
inline double runBiquad (double x, double& z1, double& z2,
                         double b0, double b1, double b2, double a1, double a2) noexcept
{
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

float lufsOf (double power) noexcept
{
    return power > 1e-13 ? (float) (-0.691 + 10.0 * std::log10 (power)) : -120.0f;
}
}

Player::Player (bool isStandalone)
    : standalone (isStandalone)
{
    readAheadThread.startThread (juce::Thread::Priority::high);

    if (standalone)
    {
        // Without an output device the error is ignored and the player plays into nothing.
        deviceManager.initialiseWithDefaultDevices (0, 2);
        sourcePlayer.setSource (this);
        deviceManager.addAudioCallback (&sourcePlayer);
    }

    startTimer (250);
}

Player::~Player()
{
    stopTimer();

    if (standalone)
    {
        deviceManager.removeAudioCallback (&sourcePlayer);
        sourcePlayer.setSource (nullptr);
    }

    transport.setSource (nullptr);
    readerSource.reset();
    readAheadThread.stopThread (2000);
}

bool Player::load (const bexmoor::AudioInfo& info)
{
    unload();

    auto reader = bexmoor::createReader (info.file);
    if (reader == nullptr)
        return false;

    reader = bexmoor::readerForRange (std::move (reader), info);
    if (reader == nullptr)
        return false;

    const double rate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    sourceSampleRate = rate;
    monoSource = channels == 1;

    auto source = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    sourceChannels = std::min (channels, 2);
    transport.setSource (source.get(), readAheadSamples, &readAheadThread, rate, sourceChannels);
    readerSource = std::move (source);

    resetPlan = true;
    return true;
}

void Player::unload()
{
    // A running device fades its last block out first; without one, letting go of the
    // source stops the transport at once.
    if (deviceIsRunning())
        transport.stop();

    transport.setSource (nullptr);
    readerSource.reset();
    setPlan (nullptr);
    resetPlan = true;
}

void Player::setPlan (std::shared_ptr<const bexmoor::Plan> plan)
{
    setPlan (std::move (plan), juce::Time::getMillisecondCounter());
}

void Player::setPlan (std::shared_ptr<const bexmoor::Plan> plan, juce::uint32 nowMs)
{
    for (auto& kept : keptPlans)
    {
        if (kept.isCurrent)
        {
            kept.isCurrent = false;
            kept.retiredAtMs = nowMs;
        }
    }

    pendingPlan.store (plan.get(), std::memory_order_release);

    if (plan != nullptr)
        keptPlans.push_back ({ std::move (plan), true, nowMs });
}

void Player::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    releaseOldPlans (now);
    checkOutput (now);
}

void Player::releaseOldPlans (juce::uint32 nowMs)
{
    const auto* pending = pendingPlan.load (std::memory_order_acquire);
    const auto* applied = audioPlan.load (std::memory_order_acquire);
    const auto* fading = fadingPlan.load (std::memory_order_acquire);

    // The grace covers the moment between the audio thread reading pendingPlan and
    // publishing it; the unsigned difference survives the counter's wrap.
    keptPlans.erase (std::remove_if (keptPlans.begin(), keptPlans.end(), [&] (const KeptPlan& kept)
                                     {
                                         const auto* p = kept.plan.get();
                                         return ! kept.isCurrent
                                             && p != pending && p != applied && p != fading
                                             && (juce::uint32) (nowMs - kept.retiredAtMs) > graceMs;
                                     }),
                     keptPlans.end());
}

juce::String Player::play()
{
    if (readerSource == nullptr)
        return {};

    // Playing into no device would stand still and look as if it played.
    if (standalone && ! deviceIsRunning())
        if (auto error = openOutput(); error.isNotEmpty())
            return error;

    if (! transport.isLooping() && transport.getNextReadPosition() >= transport.getTotalLength())
        transport.setPosition (0.0);

    transport.start();
    return {};
}

void Player::stop()
{
    if (! transport.isPlaying())
        return;

    if (deviceIsRunning())
    {
        transport.stop(); // the next callback fades out and confirms
        return;
    }

    // Nothing pulls blocks, so the transport's own stop would wait a second for one that
    // never comes. Selecting the source again stops it at once; the place is kept.
    const auto position = transport.getNextReadPosition();
    transport.setSource (readerSource.get(), readAheadSamples, &readAheadThread, sourceSampleRate.load(), sourceChannels);
    transport.setNextReadPosition (position);
}

bool Player::deviceIsRunning() const
{
    return ! outputGone && deviceClaimsToRun();
}

bool Player::deviceClaimsToRun() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isPlaying();
}

void Player::checkOutput (juce::uint32 nowMs)
{
    // The quiet is timed from the last tick that saw the device ask for a new block; the
    // unsigned difference survives the counter's wrap.
    const auto calls = deviceCalls.load (std::memory_order_relaxed);

    if (! watchingCalls || calls != callsSeen)
    {
        watchingCalls = true;
        callsSeen = calls;
        callsSeenAtMs = nowMs;
    }

    // JUCE 7.0.5's ALSA device says nothing when its thread ends on a failed write (a sound
    // server that ended, an interface unplugged): it only stops claiming to play. A failed
    // wait says the same while the device plays on, so it counts as gone only once it has
    // also asked for nothing for longer than that thread ever waits.
    const bool endedQuietly = standalone && ! deviceClaimsToRun()
                           && (juce::uint32) (nowMs - callsSeenAtMs) > quietDeviceMs;
    const bool stopped = outputStopped.exchange (false);

    if (outputGone || ! (stopped || endedQuietly))
        return;

    // As if the user had pressed stop: no device is running now, so nothing waits.
    outputGone = true;
    stop();

    // Nothing meters the output any more.
    momentaryLufs = -120.0f;
    shortTermLufs = -120.0f;
}

juce::String Player::openOutput()
{
    // The output chosen last (the default found at start, or the audio-output dialog's
    // choice), else the default one. Closed first: a device that went quiet claims to run.
    const auto chosen = deviceManager.getAudioDeviceSetup();
    deviceManager.closeAudioDevice();

    juce::String error;
    if (chosen.outputDeviceName.isNotEmpty())
        error = deviceManager.setAudioDeviceSetup (chosen, true);

    if (! deviceClaimsToRun())
    {
        const auto defaultError = deviceManager.initialiseWithDefaultDevices (0, 2);
        if (error.isEmpty())
            error = defaultError;
    }

    // Closing the old device sent its own stop; what counts is what runs now.
    outputStopped = false;
    watchingCalls = false;
    outputGone = ! deviceClaimsToRun();

    if (! outputGone)
        return {};

    // The framework's own words when a device opens nothing without saying why.
    return error.isNotEmpty() ? error : TRANS ("Couldn't open the output device!");
}

void Player::OutputCallback::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                               float* const* outputs, int numOutputs, int numSamples,
                                                               const juce::AudioIODeviceCallbackContext& context)
{
    owner.deviceCalls.fetch_add (1, std::memory_order_relaxed);
    AudioSourcePlayer::audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
}

void Player::OutputCallback::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Started again (the audio-output dialog changes a device by stopping and starting it).
    owner.outputStopped = false;
    AudioSourcePlayer::audioDeviceAboutToStart (device);
}

void Player::OutputCallback::audioDeviceStopped()
{
    AudioSourcePlayer::audioDeviceStopped();
    owner.outputStopped = true;
}

void Player::OutputCallback::audioDeviceError (const juce::String&)
{
    owner.outputStopped = true;
}

void Player::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    deviceSampleRate = sampleRate;

    // The same two K-weighting stages as the analysis; the high-pass numerator is 1, -2, 1.
    const auto weighting = bexmoor::kWeightingFor (sampleRate);
    shelf = { weighting.b0, weighting.b1, weighting.b2, weighting.a1, weighting.a2 };
    highPass = { 1.0, -2.0, 1.0, weighting.highPassA1, weighting.highPassA2 };

    meterBlockSize = std::max ((int) std::lround (0.1 * sampleRate), 1);

    for (auto* state : { shelfState, highPassState })
        for (int ch = 0; ch < 2; ++ch)
            state[ch][0] = state[ch][1] = 0.0;

    meterBlockCount = 0;
    meterBlockSum = 0.0;
    std::fill (std::begin (meterBlocks), std::end (meterBlocks), 0.0);
    momentaryLufs = -120.0f;
    shortTermLufs = -120.0f;

    transport.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void Player::releaseResources()
{
    transport.releaseResources();
}

void Player::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const double secs = transport.getCurrentPosition();
    transport.getNextAudioBlock (info);

    auto& buffer = *info.buffer;
    const int numChannels = buffer.getNumChannels();
    if (numChannels < 1 || info.numSamples < 1)
        return;

    bexmoor::cleanSamples (buffer.getArrayOfWritePointers(), numChannels, info.startSample, info.numSamples);

    if (monoSource.load() && numChannels >= 2)
        buffer.copyFrom (1, info.startSample, buffer, 0, info.startSample, info.numSamples);

    takePlan();
    applyGain (info, secs);

    if (planFade >= 1.0f)
        fadingPlan.store (nullptr, std::memory_order_release);

    takePeaks (info);
    meter (info);
}

void Player::takePlan()
{
    const auto* p = pendingPlan.load (std::memory_order_acquire);

    if (resetPlan.exchange (false))
    {
        currentPlan = p;
        previousPlan = nullptr;
        planFade = 1.0f;
    }
    else if (p != currentPlan)
    {
        // A plan arriving during a crossfade takes the place of its target; the fade
        // goes on from the same plan.
        if (planFade >= 1.0f)
        {
            previousPlan = currentPlan;
            planFade = 0.0f;
        }
        currentPlan = p;
    }

    fadingPlan.store (planFade < 1.0f ? previousPlan : nullptr, std::memory_order_release);
    audioPlan.store (p, std::memory_order_release);
}

void Player::applyGain (const juce::AudioSourceChannelInfo& info, double secs)
{
    auto& buffer = *info.buffer;
    const int numChannels = buffer.getNumChannels();

    const float target = hearLeveled.load() ? 1.0f : 0.0f;
    const float c = (float) (1.0 - std::exp (-1.0 / (0.004 * deviceSampleRate)));
    const float step = (float) (1.0 / (0.01 * deviceSampleRate));
    const double sourceRate = sourceSampleRate.load();
    const double origin = secs * sourceRate;
    const double ratio = sourceRate / deviceSampleRate;

    float gains[gainChunk];

    for (int done = 0; done < info.numSamples; done += gainChunk)
    {
        const int count = std::min (gainChunk, info.numSamples - done);

        for (int k = 0; k < count; ++k)
        {
            abMix += (target - abMix) * c;

            // Position in the analysed range, counted in the file's own samples.
            const double t = origin + (double) (done + k) * ratio;
            float g = currentPlan != nullptr ? currentPlan->gainAt (t) : 1.0f;

            if (planFade < 1.0f)
            {
                const float gp = previousPlan != nullptr ? previousPlan->gainAt (t) : 1.0f;
                g = gp + (g - gp) * planFade;
                planFade = std::min (planFade + step, 1.0f);
            }

            gains[k] = 1.0f + (g - 1.0f) * abMix;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch, info.startSample + done), gains, count);
    }
}

void Player::takePeaks (const juce::AudioSourceChannelInfo& info)
{
    auto& buffer = *info.buffer;

    const float left = buffer.getMagnitude (0, info.startSample, info.numSamples);
    if (left > peakLeft.load())
        peakLeft = left;

    if (buffer.getNumChannels() >= 2)
    {
        const float right = buffer.getMagnitude (1, info.startSample, info.numSamples);
        if (right > peakRight.load())
            peakRight = right;
    }
    else
    {
        peakRight = peakLeft.load();
    }
}

void Player::meter (const juce::AudioSourceChannelInfo& info)
{
    auto& buffer = *info.buffer;
    const int metered = (monoSource.load() || buffer.getNumChannels() < 2) ? 1 : 2;

    const float* channels[2] = { buffer.getReadPointer (0, info.startSample),
                                 buffer.getReadPointer (metered - 1, info.startSample) };

    for (int i = 0; i < info.numSamples; ++i)
    {
        for (int ch = 0; ch < metered; ++ch)
        {
            const double x = channels[ch][i];
            const double s = runBiquad (x, shelfState[ch][0], shelfState[ch][1],
                                        shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2);
            const double y = runBiquad (s, highPassState[ch][0], highPassState[ch][1],
                                        highPass.b0, highPass.b1, highPass.b2, highPass.a1, highPass.a2);
            meterBlockSum += y * y;
        }

        if (++meterBlockCount >= meterBlockSize)
        {
            std::move (std::begin (meterBlocks) + 1, std::end (meterBlocks), std::begin (meterBlocks));
            meterBlocks[29] = meterBlockSum / meterBlockCount;
            meterBlockSum = 0.0;
            meterBlockCount = 0;

            double z4 = 0.0, z30 = 0.0;
            for (int b = 0; b < 30; ++b)
            {
                z30 += meterBlocks[b];
                if (b >= 26)
                    z4 += meterBlocks[b];
            }

            momentaryLufs = lufsOf (z4 / 4.0);
            shortTermLufs = lufsOf (z30 / 30.0);
        }
    }
}
