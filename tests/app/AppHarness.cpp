/*
 * Test helpers around MainComponent. pumpUntil runs the message loop in short slices until a
 * condition holds or time runs out, and pumpPending uses it to wait for a marker call posted
 * behind everything already queued. writeSet and analyseSet make and analyse a long WAV.
 * ScopedHome points the home and XDG variables at a temporary folder and puts back their old
 * values. Harness owns one, builds the component under it and, on destruction, drains the queue
 * before the home goes away.
 */
#include "app/AppHarness.h"

#include <cstdlib>

#include "app/Preferences.h"

namespace apptest
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        // The condition is checked once more at the deadline, so a condition that became true
        // during the last slice still counts as held.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();

        // Each slice is at most 5 ms, so the condition is rechecked often without spinning.
        mm->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpPending()
{
    // A call posted now runs after everything posted before it.
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    pumpUntil ([&reached] { return reached; });
}

bool haveDisplay()
{
    // Without DISPLAY the framework tries ":0", which on a shared machine may be somebody
    // else's server.
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
        && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

juce::File writeSet (const juce::File& file, double seconds, double sampleRate, int channels)
{
    // One period is ten seconds of frames, e.g. 441000 at 44100 Hz. The same block is written
    // again and again rather than the whole file held at once.
    const auto period = (int) (sampleRate * 10.0);
    const auto block = testaudio::makeSignal (channels, period, sampleRate, 16, 7);
    auto total = (juce::int64) std::llround (seconds * sampleRate);

    file.deleteFile();
    auto stream = file.createOutputStream();
    jassert (stream != nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 16, {}, 0));
    jassert (writer != nullptr);
    stream.release(); // the writer owns it now

    while (total > 0)
    {
        // The last block may be partial. For example, 25 s at 44100 Hz is 1102500 frames: two full
        // blocks of 441000, then 220500.
        const auto count = (int) juce::jmin<juce::int64> (total, period);
        writer->writeFromAudioSampleBuffer (block, 0, count);
        total -= count;
    }

    return file;
}

std::shared_ptr<const bexmoor::Analysis> analyseSet (const juce::File& file)
{
    juce::String error;
    return bexmoor::analyse (file, error, {});
}

namespace
{
const char* const variables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR" };
}

ScopedHome::ScopedHome()
{
    // Only variables that were set are saved. The destructor unsets the rest again rather than
    // leaving the temporary values behind.
    for (auto* name : variables)
        if (const char* value = std::getenv (name))
            saved.set (name, value);

    ::setenv ("HOME", temp.folder().getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", temp.file ("config").getFullPathName().toRawUTF8(), 1);
    const auto runtime = temp.file ("runtime");
    // The runtime folder is created and made searchable before XDG_RUNTIME_DIR names it.
    runtime.createDirectory();
    runtime.setExecutePermission (true);
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
}

ScopedHome::~ScopedHome()
{
    for (auto* name : variables)
    {
        if (saved.containsKey (name))
            ::setenv (name, saved[name].toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }
}

juce::File ScopedHome::settingsFile() const
{
    return bexmoor::preferencesFile();
}

Harness::Harness() = default;

Harness::~Harness()
{
    // The component goes first, while home, declared before it, still exists.
    component.reset();
    // Results posted by threads the component has joined still sit in the queue: let
    // them find the component gone while the home folder still exists.
    pumpPending();
}

MainComponent& Harness::make()
{
    component = std::make_unique<MainComponent> (false);
    return *component;
}
}
