#pragma once

// Things a recording's name can stand for that are no recording: a named pipe (opening it
// for reading waits for a writer), a link to /dev/zero (it never ends), a folder and a Unix
// socket.

#include <functional>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

namespace testaudio
{
class NotRecordings
{
public:
    struct Thing
    {
        juce::String kind;
        juce::File file;
    };

    // Made in folder: pipes and /dev/zero links under every accepted container's
    // extension, a folder "x.wav" and a socket "socket.flac". The pipes come first.
    explicit NotRecordings (const juce::File& folder);

    // Frees anyone still waiting to open one of the pipes (it then reads an empty pipe),
    // and closes the socket.
    ~NotRecordings();

    std::vector<Thing> all;

private:
    int socket = -1;
    JUCE_DECLARE_NON_COPYABLE (NotRecordings)
};

// Runs call on a thread of its own; its result, or nothing when it had not returned after
// `seconds` (a bound only a call that blocks or never ends reaches; it is left running).
std::optional<bool> resultWithin (std::function<bool()> call, int seconds = 30);
} // namespace testaudio
