#include "app/SingleInstance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace bexmoor
{
namespace
{
constexpr size_t maxMessageBytes = 64 * 1024;
constexpr int exchangeTimeoutMs = 3000;

juce::File lockFileIn (const juce::File& folder) { return folder.getChildFile ("instance.lock"); }
juce::File socketFileIn (const juce::File& folder) { return folder.getChildFile ("instance.socket"); }

bool socketAddressFor (const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;

    if (path.size() >= sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits until fd is ready for events or the deadline (a millisecond counter) passes.
bool waitFor (int fd, short events, juce::uint32 deadline)
{
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline)
            return false;

        pollfd p { fd, events, 0 };
        const int result = ::poll (&p, 1, (int) (deadline - now));

        if (result > 0)
            return true;

        if (result == 0 || errno != EINTR)
            return false;
    }
}

bool writeAll (int fd, const char* data, size_t size, juce::uint32 deadline)
{
    while (size > 0)
    {
        if (! waitFor (fd, POLLOUT, deadline))
            return false;

        const auto written = ::send (fd, data, size, MSG_NOSIGNAL);

        if (written < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;

            return false;
        }

        data += written;
        size -= (size_t) written;
    }

    return true;
}
}

//==============================================================================
// Accepts connections on its own thread and posts what each one sends to the message
// thread. Only connections from processes of the same user are read.
class SingleInstance::Listener : public juce::Thread
{
public:
    Listener (int socketFd, std::function<void (const juce::String&)> receivedCallback)
        : juce::Thread ("Bexmoor instance channel"), listenFd (socketFd), received (std::move (receivedCallback))
    {
        if (::pipe2 (wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            wakeFds[0] = wakeFds[1] = -1;
    }

    ~Listener() override
    {
        signalThreadShouldExit();

        if (wakeFds[1] >= 0)
        {
            const char wake = 1;
            [[maybe_unused]] const auto ignored = ::write (wakeFds[1], &wake, 1);
        }

        waitForThreadToExit (-1);

        for (int fd : { wakeFds[0], wakeFds[1], listenFd })
            if (fd >= 0)
                ::close (fd);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd fds[2] = { { listenFd, POLLIN, 0 }, { wakeFds[0], POLLIN, 0 } };

            if (::poll (fds, wakeFds[0] >= 0 ? 2 : 1, wakeFds[0] >= 0 ? -1 : 200) <= 0)
                continue;

            if ((fds[0].revents & POLLIN) == 0)
                continue;

            const int connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

            if (connection >= 0)
            {
                serve (connection);
                ::close (connection);
            }
        }
    }

private:
    void serve (int connection)
    {
        ucred peer {};
        socklen_t peerSize = sizeof (peer);

        if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid())
            return;

        const auto deadline = juce::Time::getMillisecondCounter() + exchangeTimeoutMs;
        juce::MemoryBlock text;
        char buffer[4096];

        for (;;)
        {
            if (! waitFor (connection, POLLIN, deadline))
                return;

            const auto count = ::recv (connection, buffer, sizeof (buffer), 0);

            if (count == 0)
                break;

            if (count < 0)
            {
                if (errno == EINTR || errno == EAGAIN)
                    continue;

                return;
            }

            if (text.getSize() + (size_t) count > maxMessageBytes)
                return;

            text.append (buffer, (size_t) count);
        }

        const auto commandLine = juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int) text.getSize());
        juce::MessageManager::callAsync ([callback = received, commandLine] { callback (commandLine); });

        const char ack = 1;
        writeAll (connection, &ack, 1, deadline);
    }

    const int listenFd;
    int wakeFds[2] { -1, -1 };
    const std::function<void (const juce::String&)> received;
};

//==============================================================================
SingleInstance::SingleInstance (const juce::File& channelFolder, std::function<void (const juce::String&)> callback)
    : folder (channelFolder), received (std::move (callback))
{
}

SingleInstance::~SingleInstance()
{
    if (listener != nullptr)
    {
        listener.reset();
        ::unlink (socketFileIn (folder).getFullPathName().toRawUTF8());
    }

    if (lockFd >= 0)
        ::close (lockFd); // releases the lock
}

juce::File SingleInstance::runtimeFolder()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (juce::File::isAbsolutePath (runtime))
        return juce::File (runtime).getChildFile ("Bexmoor");

    return juce::File ("/tmp").getChildFile ("Bexmoor-" + juce::String ((int) ::getuid()));
}

bool SingleInstance::prepareFolder() const
{
    const auto path = folder.getFullPathName().toStdString();

    if (! folder.getParentDirectory().isDirectory())
        return false;

    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;

    // Ours alone: a real folder (not a link) owned by us, closed to everybody else.
    struct stat info {};

    if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
        return false;

    if ((info.st_mode & 0777) != 0700 && ::chmod (path.c_str(), 0700) != 0)
        return false;

    return true;
}

SingleInstance::Role SingleInstance::start (const juce::String& commandLine)
{
    sockaddr_un address {};

    if (! prepareFolder() || ! socketAddressFor (socketFileIn (folder), address))
        return Role::alone;

    lockFd = ::open (lockFileIn (folder).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (lockFd < 0)
        return Role::alone;

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        const bool taken = errno == EWOULDBLOCK;
        ::close (lockFd);
        lockFd = -1;
        return taken && forward (commandLine) ? Role::forwarded : Role::alone;
    }

    // We hold the lock, so a socket file still there was left by an instance that died.
    ::unlink (address.sun_path);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return Role::alone;

    if (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || ::chmod (address.sun_path, 0600) != 0
        || ::listen (fd, 8) != 0)
    {
        ::close (fd);
        return Role::alone;
    }

    listener = std::make_unique<Listener> (fd, received);
    listener->startThread();
    return Role::first;
}

bool SingleInstance::forward (const juce::String& commandLine) const
{
    sockaddr_un address {};

    if (! socketAddressFor (socketFileIn (folder), address))
        return false;

    // The first instance may hold the lock but not listen yet: it is starting up.
    const auto deadline = juce::Time::getMillisecondCounter() + exchangeTimeoutMs;

    for (;;)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return false;

        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
        {
            const auto utf8 = commandLine.toStdString();
            char ack = 0;
            const bool sent = writeAll (fd, utf8.data(), utf8.size(), deadline) && ::shutdown (fd, SHUT_WR) == 0;
            const bool acknowledged = sent && waitFor (fd, POLLIN, deadline) && ::recv (fd, &ack, 1, 0) == 1;
            ::close (fd);
            return acknowledged;
        }

        ::close (fd);

        if ((errno != ECONNREFUSED && errno != ENOENT) || juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (20);
    }
}
}
