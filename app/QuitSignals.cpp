/*
 * Installs the quit handler with a pipe. The write end goes into wakeFd, the read end is watched
 * by the message loop, and the three signals' earlier actions are kept. The destructor puts those
 * actions back before clearing wakeFd and closing the pipe.
 */
#include "app/QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace bexmoor
{
namespace
{
constexpr int handled[] = { SIGTERM, SIGHUP, SIGINT };
// Global because the handler can reach only static state; -1 means no instance, so a late signal
// writes nothing.
std::atomic<int> wakeFd { -1 };

void requestQuit (int)
{
    // write may change errno under the interrupted code, so errno is restored.
    const int savedErrno = errno;
    const int fd = wakeFd.load();

    if (fd >= 0)
    {
        const char wake = 1;
        [[maybe_unused]] const auto ignored = ::write (fd, &wake, 1); // a full pipe has a wake-up already
    }

    errno = savedErrno;
}
}

QuitSignals::QuitSignals (std::function<void()> callback)
    : quitRequested (std::move (callback))
{
    static_assert (std::size (handled) == 3, "one earlier handling kept per signal");
    jassert (wakeFd.load() < 0);

    // If the pipe fails, no handler is installed and the destructor leaves the signals alone.
    if (::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (pipeFds[0], [this] (int fd)
    {
        char drained[64];

        // Drains every byte, so several signals give one call. The non-blocking read ends the loop
        // once the pipe is empty.
        while (::read (fd, drained, sizeof (drained)) > 0)
        {
        }

        if (quitRequested)
            quitRequested();
    });

    wakeFd = pipeFds[1];

    struct sigaction action {};
    action.sa_handler = requestQuit;
    // Interrupted system calls resume instead of failing.
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);

    for (size_t i = 0; i < std::size (handled); ++i)
        ::sigaction (handled[i], &action, &previous[i]);

    installed = true;
}

QuitSignals::~QuitSignals()
{
    // Earlier actions come back before wakeFd is cleared.
    if (installed)
        for (size_t i = 0; i < std::size (handled); ++i)
            ::sigaction (handled[i], &previous[i], nullptr);

    wakeFd = -1;

    if (pipeFds[0] >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
        ::close (pipeFds[0]);
        ::close (pipeFds[1]);
    }
}
}
