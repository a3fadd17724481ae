#include "app/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

const char* const lockName = "instance.lock";
const char* const socketName = "instance.socket";

// The channel's folder, held open. A socket address holds at most 107 bytes of path and a
// runtime folder may be longer: through the open folder, /proc/self/fd/N/instance.socket
// reaches the same socket in a few bytes, however long the folder's own path is.
class OpenFolder
{
public:
    explicit OpenFolder (const juce::File& folder)
        : fd (::open (folder.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
    }

    ~OpenFolder()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool isOpen() const { return fd >= 0; }

    sockaddr_un socketAddress() const
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf (address.sun_path, sizeof (address.sun_path), "/proc/self/fd/%d/%s", fd, socketName);
        return address;
    }

    const int fd;

    JUCE_DECLARE_NON_COPYABLE (OpenFolder)
};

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

// Each argument followed by a zero byte, which no path or argument can hold.
juce::MemoryBlock messageFor (const SingleInstance::Arguments& arguments)
{
    juce::MemoryBlock message;

    for (const auto& argument : arguments)
        message.append (argument.c_str(), argument.size() + 1);

    return message;
}

// The arguments of a message: the last one counts without its zero byte only when the
// message came whole. Bytes that are not UTF-8 are kept: the receiver tells a name it
// cannot open apart.
SingleInstance::Arguments argumentsIn (const juce::MemoryBlock& message, bool whole)
{
    SingleInstance::Arguments arguments;
    const auto* data = static_cast<const char*> (message.getData());
    const auto size = message.getSize();
    size_t start = 0;

    while (start < size)
    {
        const auto* end = static_cast<const char*> (std::memchr (data + start, 0, size - start));

        if (end == nullptr && ! whole)
            break;

        const auto length = end != nullptr ? (size_t) (end - (data + start)) : size - start;
        arguments.emplace_back (data + start, length);
        start += length + 1;
    }

    return arguments;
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
// thread. Only connections from processes of the same user are read. Connections are
// served side by side, each until its own deadline, so a client that connects and sends
// nothing holds up no later start.
class SingleInstance::Listener : public juce::Thread
{
public:
    Listener (int socketFd, std::function<void (const Arguments&)> receivedCallback)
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

        for (auto& connection : connections)
            ::close (connection.fd);

        for (int fd : { wakeFds[0], wakeFds[1], listenFd })
            if (fd >= 0)
                ::close (fd);
    }

    void run() override
    {
        std::vector<pollfd> fds;

        while (! threadShouldExit())
        {
            // A full table leaves new connections waiting in the socket's queue.
            fds.clear();
            fds.push_back ({ wakeFds[0], POLLIN, 0 });
            fds.push_back ({ listenFd, (short) (connections.size() < maxConnections ? POLLIN : 0), 0 });

            for (const auto& connection : connections)
                fds.push_back ({ connection.fd, POLLIN, 0 });

            if (::poll (fds.data(), (nfds_t) fds.size(), pollTimeout()) < 0 && errno != EINTR)
                juce::Thread::sleep (20);

            if (threadShouldExit())
                break;

            for (size_t i = connections.size(); i-- > 0;)
            {
                if (! advance (connections[i], fds[2 + i].revents))
                {
                    ::close (connections[i].fd);
                    connections.erase (connections.begin() + (std::ptrdiff_t) i);
                }
            }

            if ((fds[1].revents & POLLIN) != 0)
                acceptOne();
        }
    }

private:
    struct Connection
    {
        int fd = -1;
        juce::uint32 deadline = 0;
        juce::MemoryBlock kept;
        bool overLong = false;
    };

    static constexpr size_t maxConnections = 16;

    static bool passed (juce::uint32 deadline) { return (int) (deadline - juce::Time::getMillisecondCounter()) <= 0; }

    int pollTimeout() const
    {
        int timeout = wakeFds[0] >= 0 ? -1 : 200;

        for (const auto& connection : connections)
        {
            const int left = std::max (0, (int) (connection.deadline - juce::Time::getMillisecondCounter()));
            timeout = timeout < 0 ? left : std::min (timeout, left);
        }

        return timeout;
    }

    void acceptOne()
    {
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);

        if (fd < 0)
            return;

        ucred peer {};
        socklen_t peerSize = sizeof (peer);

        if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid())
        {
            ::close (fd);
            return;
        }

        Connection connection;
        connection.fd = fd;
        connection.deadline = juce::Time::getMillisecondCounter() + exchangeTimeoutMs;
        connections.push_back (std::move (connection));
    }

    // Reads what has arrived; false once the connection is done with (answered, failed
    // or out of time). What goes beyond the size limit is read and dropped, so that the
    // sender finishes and gets its answer.
    bool advance (Connection& connection, short revents)
    {
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            char buffer[16384];
            const auto count = ::recv (connection.fd, buffer, sizeof (buffer), 0);

            if (count == 0)
            {
                finish (connection);
                return false;
            }

            if (count < 0 && errno != EINTR && errno != EAGAIN)
                return false;

            if (count > 0)
            {
                const auto room = maxMessageBytes - connection.kept.getSize();
                connection.kept.append (buffer, std::min (room, (size_t) count));
                connection.overLong = connection.overLong || (size_t) count > room;
            }
        }

        return ! passed (connection.deadline);
    }

    void finish (const Connection& connection)
    {
        juce::MessageManager::callAsync ([callback = received,
                                          arguments = argumentsIn (connection.kept, ! connection.overLong)]
                                         { callback (arguments); });

        const char ack = 1;
        [[maybe_unused]] const auto sent = ::send (connection.fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    const int listenFd;
    int wakeFds[2] { -1, -1 };
    const std::function<void (const Arguments&)> received;
    std::vector<Connection> connections; // only touched by the thread, and after it ended
};

//==============================================================================
SingleInstance::SingleInstance (const juce::File& channelFolder, std::function<void (const Arguments&)> callback)
    : folder (channelFolder), received (std::move (callback))
{
}

SingleInstance::~SingleInstance()
{
    if (listener != nullptr)
    {
        listener.reset();
        ::unlink (folder.getChildFile (socketName).getFullPathName().toRawUTF8());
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

SingleInstance::Role SingleInstance::start (const Arguments& arguments)
{
    if (! prepareFolder())
        return Role::alone;

    const OpenFolder open (folder);

    if (! open.isOpen())
        return Role::alone;

    lockFd = ::openat (open.fd, lockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (lockFd < 0)
        return Role::alone;

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        const bool taken = errno == EWOULDBLOCK;
        ::close (lockFd);
        lockFd = -1;
        return taken && forward (arguments) ? Role::forwarded : Role::alone;
    }

    // We hold the lock, so a socket file still there was left by an instance that died.
    ::unlinkat (open.fd, socketName, 0);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return Role::alone;

    const auto address = open.socketAddress();

    if (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || ::fchmodat (open.fd, socketName, 0600, 0) != 0
        || ::listen (fd, 8) != 0)
    {
        ::close (fd);
        return Role::alone;
    }

    listener = std::make_unique<Listener> (fd, received);
    listener->startThread();
    return Role::first;
}

bool SingleInstance::forward (const Arguments& arguments) const
{
    const OpenFolder open (folder);

    if (! open.isOpen())
        return false;

    const auto address = open.socketAddress();

    // The first instance may hold the lock but not listen yet: it is starting up.
    const auto deadline = juce::Time::getMillisecondCounter() + exchangeTimeoutMs;

    for (;;)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return false;

        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
        {
            const auto message = messageFor (arguments);
            char ack = 0;
            const bool sent = writeAll (fd, static_cast<const char*> (message.getData()), message.getSize(), deadline) && ::shutdown (fd, SHUT_WR) == 0;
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
