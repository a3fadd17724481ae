#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

#include "AudioFile.h"
#include "Plan.h"

// The preview player: plays the analysed range of a recording as it was (A) or as
// leveled (B), crossfades to new plans, and meters what it outputs.
// Public operations run on the message thread; getNextAudioBlock on the audio thread,
// which takes no lock of ours and allocates nothing: plans reach it as raw pointers that
// keptPlans keeps alive until the audio thread can no longer be using them.
class Player : public juce::AudioSource,
               public juce::Timer
{
public:
    explicit Player (bool standalone);
    ~Player() override;

    // Loads the range of info.file; false (and empty) when the file cannot be opened.
    bool load (const bexmoor::AudioInfo& info);
    void unload();
    // Hands a plan, or null for none, to the audio thread.
    void setPlan (std::shared_ptr<const bexmoor::Plan> plan);
    // Starts playback; from the start when the transport stands at the end. When the
    // output has gone, or none runs, it is opened again first: the one chosen last, else
    // the default. Gives back why none opens (and then nothing plays), else nothing.
    juce::String play();
    // Stops playback and keeps the place. Never waits for a device that is not running:
    // the transport's own stop waits up to a second for an audio callback.
    void stop();
    // An output device is open and calling back, and has not gone since.
    bool deviceIsRunning() const;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void timerCallback() override;

    // The same with the millisecond counter given, so the grace can be checked at any
    // counter value, the wrap included.
    void setPlan (std::shared_ptr<const bexmoor::Plan> plan, juce::uint32 nowMs);
    void releaseOldPlans (juce::uint32 nowMs);
    // Runs with the timer: when the output device stopped, reported an error, or quietly
    // ended, playback stops as a stop does (the place kept) and the loudness readings
    // fall; the next play opens the output again.
    void checkOutput (juce::uint32 nowMs);

private:
    const bool standalone;

public:
    juce::AudioDeviceManager deviceManager;

private:
    // The device's callback: pulls blocks from this player, and passes the device's news
    // (stopped, failed, started again), which come on the device's thread, on as atomics.
    class OutputCallback : public juce::AudioSourcePlayer
    {
    public:
        explicit OutputCallback (Player& p) : owner (p) {}

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                               float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;
        void audioDeviceError (const juce::String& message) override;

    private:
        Player& owner;
    };

    OutputCallback sourcePlayer { *this };
    juce::TimeSliceThread readAheadThread { "Bexmoor read-ahead" };
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;

public:
    juce::AudioTransportSource transport;

private:
    struct KeptPlan
    {
        std::shared_ptr<const bexmoor::Plan> plan;
        bool isCurrent = false;
        juce::uint32 retiredAtMs = 0;
    };

    std::atomic<const bexmoor::Plan*> pendingPlan { nullptr };
    std::vector<KeptPlan> keptPlans;
    std::atomic<const bexmoor::Plan*> audioPlan { nullptr };
    std::atomic<const bexmoor::Plan*> fadingPlan { nullptr };
    const bexmoor::Plan* currentPlan = nullptr;
    const bexmoor::Plan* previousPlan = nullptr;
    float planFade = 1.0f;
    std::atomic<bool> resetPlan { true };

    // K-weighting: a biquad in transposed direct form II, state per channel.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    Biquad shelf;
    double shelfState[2][2] {};
    Biquad highPass;
    double highPassState[2][2] {};

    int meterBlockSize = 4800;
    int meterBlockCount = 0;
    double meterBlockSum = 0.0;
    double meterBlocks[30] {};

public:
    std::atomic<float> momentaryLufs { -120.0f };
    std::atomic<float> shortTermLufs { -120.0f };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    std::atomic<bool> hearLeveled { true };

private:
    std::atomic<bool> monoSource { false };
    int sourceChannels = 2; // as handed to the transport
    float abMix = 1.0f;
    double deviceSampleRate = 44100.0;
    std::atomic<double> sourceSampleRate { 44100.0 };

    // The output device: its news from its own thread, and what the timer made of them.
    std::atomic<bool> outputStopped { false };
    std::atomic<juce::uint32> deviceCalls { 0 };
    bool outputGone = false;
    bool watchingCalls = false;
    juce::uint32 callsSeen = 0;
    juce::uint32 callsSeenAtMs = 0;

    bool deviceClaimsToRun() const;
    juce::String openOutput();

    void takePlan();
    void applyGain (const juce::AudioSourceChannelInfo& info, double secs);
    void takePeaks (const juce::AudioSourceChannelInfo& info);
    void meter (const juce::AudioSourceChannelInfo& info);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Player)
};
