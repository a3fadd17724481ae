#include "Launch.h"

#include <cerrno>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bexmoor::launch
{
namespace
{
// The helper process: a copy of a threaded program, so from here on only calls that are
// safe after fork. It starts the program, waits for it, reports through `report` and ends.
[[noreturn]] void runHelper (char* const* argv, int report, int devNull, int waitMs)
{
    // The program's own signal handlers belong to the program: a quit handler here would
    // write to a wake pipe closed below, and the helper would outlive a `kill`. Every
    // handled signal takes its default action again and none stays blocked, in the helper
    // and in what it starts (exec keeps a mask).
    for (int number = 1; number < NSIG; ++number)
    {
        struct sigaction current {};

        if (::sigaction (number, nullptr, &current) == 0 && current.sa_handler != SIG_DFL
            && current.sa_handler != SIG_IGN)
        {
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            sigemptyset (&standard.sa_mask);
            ::sigaction (number, &standard, nullptr);
        }
    }

    sigset_t none;
    sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);

    // The helper keeps none of the program's files, sockets or devices open while it
    // waits, and the program it starts inherits none.
    const auto closeBetween = [] (int first, int last)
    {
        if (first <= last)
            ::close_range ((unsigned) first, (unsigned) last, 0);
    };
    const auto low = devNull >= 0 ? juce::jmin (report, devNull) : report;
    const auto high = devNull >= 0 ? juce::jmax (report, devNull) : report;
    closeBetween (STDERR_FILENO + 1, low - 1);
    closeBetween (low + 1, high - 1);
    closeBetween (high + 1, std::numeric_limits<int>::max());

    int result = notStarted;
    const auto child = ::fork();

    if (child == 0)
    {
        if (devNull >= 0)
        {
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
        }

        ::execvp (argv[0], argv);
        ::_exit (255);
    }

    if (child > 0)
    {
        result = stillRunning;

        for (int waited = 0;; waited += 10)
        {
            int status = 0;
            const auto ended = ::waitpid (child, &status, WNOHANG);

            if (ended == child)
            {
                result = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                break;
            }

            if ((ended < 0 && errno != EINTR) || waited >= waitMs)
                break;

            const timespec tenMs { 0, 10'000'000 };
            ::nanosleep (&tenMs, nullptr);
        }
    }

    // A pipe takes this at once and whole; the helper ends either way.
    [[maybe_unused]] const auto written = ::write (report, &result, sizeof (result));
    ::_exit (0);
}

void reap (pid_t pid)
{
    int status = 0;

    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

int start (const juce::StringArray& arguments, int waitMs)
{
    if (arguments.isEmpty() || juce::Thread::currentThreadShouldExit())
        return notStarted;

    // Everything the helper needs is made before the fork.
    std::vector<std::string> texts;
    for (const auto& a : arguments)
        texts.push_back (a.toStdString());

    std::vector<char*> argv;
    for (auto& t : texts)
        argv.push_back (t.data());
    argv.push_back (nullptr);

    int report[2];

    if (::pipe2 (report, O_CLOEXEC) != 0)
        return notStarted;

    const auto devNull = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
    const auto helper = ::fork();

    if (helper == 0)
    {
        ::close (report[0]);
        runHelper (argv.data(), report[1], devNull, waitMs);
    }

    ::close (report[1]);

    if (devNull >= 0)
        ::close (devNull);

    if (helper < 0)
    {
        ::close (report[0]);
        return notStarted;
    }

    // The report comes within the wait; a thread asked to exit stops waiting for it in
    // one short slice, and the program runs on without the helper.
    for (;;)
    {
        if (juce::Thread::currentThreadShouldExit())
        {
            ::kill (helper, SIGKILL);
            reap (helper);
            ::close (report[0]);
            return notStarted;
        }

        pollfd p { report[0], POLLIN, 0 };
        const auto ready = ::poll (&p, 1, 20);

        if (ready > 0 || (ready < 0 && errno != EINTR))
            break;
    }

    int result = notStarted;

    if (::read (report[0], &result, sizeof (result)) != (ssize_t) sizeof (result))
        result = notStarted;

    ::close (report[0]);
    reap (helper);
    return result;
}
} // namespace bexmoor::launch
