/*
 * Serves canned HTTP answers on the loopback interface. The constructor binds and starts an accept
 * thread, which hands each connection to a thread of its own running serve. serve reads the
 * request head, records it under the mutex, asks respond for a Reply, and sends it whole, in
 * pieces, or not at all. Every blocking wait is a short poll that rechecks stopping, which is how
 * stop ends all threads before joining them.
 */
#include "support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support
{
namespace
{
// Every wait polls in short slices so stop() is noticed promptly; none of them is a
// timing assumption of a test.
constexpr int sliceMs = 50;

int listenOnLoopback (int& port)
{
    const int s = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (s < 0)
        return -1;

    const int yes = 1;
    ::setsockopt (s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, and getsockname reads it back.
    address.sin_port = 0;
    socklen_t length = sizeof (address);

    // Any failing step closes the socket and leaves port unchanged.
    if (::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (s, 16) != 0
        || ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (s);
        return -1;
    }

    port = ntohs (address.sin_port);
    return s;
}

bool readable (int s)
{
    pollfd p { s, POLLIN, 0 };
    // Returns false on timeout as well as on error, so callers loop and recheck their stop
    // condition.
    return ::poll (&p, 1, sliceMs) > 0;
}

// False when the client hung up, or the server stops, before all was sent.
bool sendAll (int s, const void* data, size_t size, const std::atomic<bool>& stopping)
{
    size_t sent = 0;

    while (sent < size)
    {
        if (stopping)
            return false;

        pollfd p { s, POLLOUT, 0 };

        if (::poll (&p, 1, sliceMs) <= 0)
            continue;

        // MSG_NOSIGNAL turns a write to a hung-up client into an error instead of a SIGPIPE that
        // would end the test process.
        const auto n = ::send (s, static_cast<const char*> (data) + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;

        if (n <= 0)
            return false;

        sent += (size_t) n;
    }

    return true;
}

juce::String statusText (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default:  return "Status";
    }
}
}

LocalHttpServer::LocalHttpServer (std::function<Reply (const Request&)> respondTo)
    : respond (std::move (respondTo))
{
    listener = listenOnLoopback (boundPort);
    jassert (listener >= 0);

    if (listener >= 0)
        acceptor = std::thread ([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    stop();
}

void LocalHttpServer::stop()
{
    // The flag is set first so every loop exits within a slice. The acceptor is joined before the
    // listener closes and before connections are taken, so no thread can be added after the swap.
    // A second call, as from the destructor, finds nothing left to do.
    stopping = true;

    if (acceptor.joinable())
        acceptor.join();

    if (listener >= 0)
    {
        ::close (listener);
        listener = -1;
    }

    // The threads are joined outside the lock because serve takes the lock to record its request.
    std::vector<std::thread> open;

    {
        std::lock_guard<std::mutex> guard (lock);
        open.swap (connections);
    }

    for (auto& t : open)
        t.join();
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return received;
}

int LocalHttpServer::refusedPort()
{
    int port = 0;
    // The listening socket is closed at once, so the port the system just handed out has nothing
    // behind it.
    const int s = listenOnLoopback (port);

    if (s >= 0)
        ::close (s);

    return port;
}

void LocalHttpServer::acceptLoop()
{
    while (! stopping)
    {
        if (! readable (listener))
            continue;

        const int s = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (s < 0)
            continue;

        std::lock_guard<std::mutex> guard (lock);
        // Each thread closes its own socket once serve returns; the threads are kept until stop
        // joins them.
        connections.emplace_back ([this, s] { serve (s); ::close (s); });
    }
}

void LocalHttpServer::serve (int s)
{
    juce::MemoryOutputStream head;
    char buffer[4096];

    // The request head ends with an empty line; GET requests carry no body.
    while (! stopping && ! head.toString().contains ("\r\n\r\n"))
    {
        if (! readable (s))
            continue;

        const auto n = ::recv (s, buffer, sizeof (buffer), 0);

        if (n <= 0)
            return;

        head.write (buffer, (size_t) n);
    }

    if (stopping)
        return;

    auto lines = juce::StringArray::fromLines (head.toString().upToFirstOccurrenceOf ("\r\n\r\n", false, false));
    Request request;
    // For "GET /a?b HTTP/1.1", method is "GET" and path is "/a?b".
    request.method = lines[0].upToFirstOccurrenceOf (" ", false, false);
    request.path = lines[0].fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    lines.remove (0);
    lines.removeEmptyStrings();
    request.headers = lines;

    {
        std::lock_guard<std::mutex> guard (lock);
        // The request is recorded before respond runs, so a stalled reply still shows in
        // requests().
        received.push_back (request);
    }

    const auto reply = respond (request);

    if (reply.stall)
    {
        // Silent until the client hangs up (a read of 0) or the server stops.
        while (! stopping)
        {
            // Any bytes the client sends meanwhile are read and dropped; only a hang-up ends the
            // wait.
            if (readable (s) && ::recv (s, buffer, sizeof (buffer), 0) <= 0)
            {
                ++closedByClient;
                return;
            }
        }

        // A stop is not counted as the client closing.
        return;
    }

    juce::MemoryBlock body;
    body.append (reply.body.toRawUTF8(), reply.body.getNumBytesAsUTF8());
    // With pieces, the declared length is reply.length, which may be negative; otherwise it is the
    // body's UTF-8 size, e.g. 2 for "{}".
    const auto length = reply.pieces ? reply.length : (juce::int64) body.getSize();

    juce::String text;
    text << "HTTP/1.1 " << reply.status << " " << statusText (reply.status) << "\r\n"
         << "Content-Type: application/json; charset=utf-8\r\n";

    if (length >= 0)
        text << "Content-Length: " << length << "\r\n";

    text << "Connection: close\r\n";

    if (reply.location.isNotEmpty())
        text << "Location: " << reply.location << "\r\n";

    text << "\r\n";

    juce::MemoryBlock out;
    out.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.append (body.getData(), body.getSize());

    // A raw reply skips the head and body and goes straight to the pieces; otherwise a failed
    // send, or a reply without pieces, ends here.
    if (! reply.raw && (! sendAll (s, out.getData(), out.getSize(), stopping) || ! reply.pieces))
        return;

    // One piece at a time, so even a body of hundreds of megabytes is never held.
    for (juce::int64 sent = 0;;)
    {
        // sent is the running byte count: 0 first, then the total of every piece so far.
        const auto piece = reply.pieces (sent);

        if (piece.empty() || stopping)
            return;

        if (! sendAll (s, piece.data(), piece.size(), stopping))
        {
            if (! stopping)
                ++closedByClient;

            return;
        }

        sent += (juce::int64) piece.size();
    }
}
}
