#pragma once

// A sound card held in the test's hand, for an AudioDeviceManager: a device type with
// two outputs, "Desk" (the default) and "USB". A device opens only while its name is
// plugged in, asks for blocks only when the test pulls them, and goes in the three ways
// real ones do: it stops (and says so), it reports an error and claims to play on, or it
// ends quietly and only stops claiming to play (JUCE 7.0.5's ALSA device when the sound
// server ends). No thread, no timing.

#include <juce_audio_devices/juce_audio_devices.h>

#include <map>

namespace fakeoutput
{
class Device;

enum class Going
{
    stops,        // audioDeviceStopped, then no longer playing
    fails,        // audioDeviceError, and still claims to play
    endsQuietly   // no word: no longer playing, no more blocks
};

const char* nameOf (Going going);

struct Card
{
    juce::StringArray plugged { "Desk", "USB" };
    std::map<juce::String, int> opened; // successful opens, by device name
    Device* running = nullptr;          // the device started last, while it lives

    // The text a device gives when it is not plugged in.
    static juce::String missing (const juce::String& name);

    // Adds the card to the manager and makes it the current device type (its default
    // device opened); then `output` when it is not the default, as the audio-output
    // dialog would. Empty on success, else why not.
    juce::String install (juce::AudioDeviceManager& manager, const juce::String& output = "Desk");
};

class Device : public juce::AudioIODevice
{
public:
    Device (const juce::String& name, Card& card);
    ~Device() override;

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int size) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return 44100.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Asks the callback for one block, as the device's thread does; false when the
    // device has no callback or has ended. The block is kept for reading.
    bool pull();

    // Goes, on a thread of its own as a real device's news come.
    void go (Going going);

    // Fails a wait and says so by no longer claiming to play, but asks for blocks on
    // (JUCE 7.0.5's ALSA device after an underrun).
    void stumble() { playing = false; }

    static constexpr int blockSize = 512;
    juce::AudioBuffer<float> block { 2, blockSize };

private:
    Card& card;
    juce::CriticalSection lock;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool opened = false;
    bool ended = false; // its thread is gone: no more blocks
    std::atomic<bool> playing { false };
    juce::BigInteger activeOutputs;
};
}
