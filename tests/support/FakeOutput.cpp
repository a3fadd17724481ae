/*
 * Fakes an audio output device type named "Test card" for device-manager tests. It offers the
 * outputs "Desk" and "USB" and no inputs. Card::install registers the type with a manager and
 * selects an output. A Device opens only when its name is in the card's plugged set, counts each
 * successful open in card.opened, and is recorded as card.running while started. Tests drive audio
 * by hand: pull runs the callback for one block under the lock. go acts out the device stopping,
 * failing or going silent on another thread, and joins that thread before returning.
 */
#include "support/FakeOutput.h"

#include <thread>

namespace fakeoutput
{
namespace
{
class Type : public juce::AudioIODeviceType
{
public:
    explicit Type (Card& c) : juce::AudioIODeviceType ("Test card"), card (c) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray { "Desk", "USB" };
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        // Only output devices have indexes; a null device or an input query gives -1.
        return device == nullptr || asInput ? -1 : getDeviceNames (false).indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String&) override
    {
        // The input name is ignored, and an empty output name creates no device.
        return output.isEmpty() ? nullptr : new Device (output, card);
    }

private:
    Card& card;
};
}

const char* nameOf (Going going)
{
    switch (going)
    {
        case Going::stops: return "stops";
        case Going::fails: return "fails";
        case Going::endsQuietly: return "ends quietly";
    }
    // Reached only for values outside the enum.
    return "";
}

juce::String Card::missing (const juce::String& name)
{
    return "The device \"" + name + "\" is not available.";
}

juce::String Card::install (juce::AudioDeviceManager& manager, const juce::String& output)
{
    manager.addAudioDeviceType (std::make_unique<Type> (*this));
    manager.setCurrentAudioDeviceType ("Test card", true);

    auto setup = manager.getAudioDeviceSetup();
    // The setup is changed only when another output is wanted; an error from the manager is
    // returned unchanged.
    if (setup.outputDeviceName != output)
    {
        setup.outputDeviceName = output;
        if (auto error = manager.setAudioDeviceSetup (setup, true); error.isNotEmpty())
            return error;
    }

    auto* device = manager.getCurrentAudioDevice();
    // An empty string means the wanted device opened and is playing; any other outcome gives "not
    // opened: " plus the name.
    return device != nullptr && device->getName() == output && device->isPlaying() ? juce::String()
                                                                                 : "not opened: " + output;
}

Device::Device (const juce::String& name, Card& c)
    : juce::AudioIODevice (name, "Test card"), card (c)
{
    block.clear();
}

Device::~Device()
{
    close();
}

juce::String Device::open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int)
{
    // An unplugged name fails here with the missing message, and card.opened is counted only on
    // success.
    if (! card.plugged.contains (getName()))
        return Card::missing (getName());

    opened = true;
    activeOutputs = outputs;
    ++card.opened[getName()];
    return {};
}

void Device::close()
{
    stop();
    opened = false;
}

void Device::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == nullptr)
        return;

    // The callback is prepared before it is stored, so pull can never run it unprepared.
    newCallback->audioDeviceAboutToStart (this);
    const juce::ScopedLock sl (lock);
    callback = newCallback;
    playing = true;
    card.running = this;
}

void Device::stop()
{
    juce::AudioIODeviceCallback* old = nullptr;
    {
        const juce::ScopedLock sl (lock);
        // The callback is cleared under the lock, but audioDeviceStopped is called after the lock
        // is released.
        std::swap (old, callback);
        playing = false;
    }

    // Another device that is running is left in place.
    if (card.running == this)
        card.running = nullptr;

    if (old != nullptr)
        old->audioDeviceStopped();
}

bool Device::pull()
{
    const juce::ScopedLock sl (lock);
    // Once the callback is gone or the device has ended quietly, pull processes nothing and
    // reports false.
    if (callback == nullptr || ended)
        return false;

    // No input channels are passed; output goes into the device's own cleared block.
    callback->audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), block.getNumChannels(),
                                                blockSize, {});
    return true;
}

void Device::go (Going going)
{
    // Runs on a thread of its own so the callback is notified from a thread other than the test's.
    // The join makes the call finish before go returns.
    std::thread deviceThread ([this, going]
    {
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const juce::ScopedLock sl (lock);
            switch (going)
            {
                case Going::fails:
                    // A failure only reports the error; the callback stays attached and the device
                    // keeps playing.
                    if (callback != nullptr)
                        callback->audioDeviceError ("The device was removed.");
                    return;

                case Going::endsQuietly:
                    // The callback stays attached but is never called again, and it is not told
                    // that the device stopped.
                    ended = true;
                    playing = false;
                    return;

                case Going::stops:
                    // Unlike stop, this leaves card.running pointing at the device.
                    std::swap (old, callback);
                    playing = false;
                    break;
            }
        }

        if (old != nullptr)
            old->audioDeviceStopped();
    });
    deviceThread.join();
}
}
