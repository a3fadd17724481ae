#pragma once

#include <csignal>
#include <functional>

#include <juce_events/juce_events.h>

namespace bexmoor
{
// Turns the quit requests of the session, the terminal and `kill` (SIGTERM, SIGHUP,
// SIGINT) into a call on the message thread, so they end the program the way its close
// button does. The handler only writes a byte to a pipe the message loop watches: nothing
// else may be done inside a signal handler. One at a time; the signals' earlier handling
// comes back when it is destroyed.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> quitRequested);
    ~QuitSignals();

private:
    const std::function<void()> quitRequested;
    int pipeFds[2] { -1, -1 };
    struct sigaction previous[3] {}; // SIGTERM, SIGHUP, SIGINT as they were
    bool installed = false;

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
}
