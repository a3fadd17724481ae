#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support
{
// A tiny HTTP/1.1 server on 127.0.0.1 and a port of the system's choosing, so network
// code is tested without ever leaving the machine. Each connection gets one answer
// from `respond` and is closed; a stalled answer keeps the connection open and silent
// until the client gives up or the server stops.
class LocalHttpServer
{
public:
    struct Request
    {
        juce::String method, path;
        juce::StringArray headers; // "Name: value" lines as received
    };

    struct Reply
    {
        int status = 200;
        juce::String body;
        juce::String location; // sent as a Location header when not empty
        bool stall = false;    // accept, read the request, never answer

        // A body made while it is sent, for one too large to hold or sent slowly: called
        // with the bytes of pieces sent so far, it gives the next piece; an empty piece ends
        // the body. Sent after the head and `body`, with `length` as the Content-Length, or
        // with none when it is negative. When `raw`, the pieces are the whole answer, head
        // and all, and nothing else is sent.
        std::function<std::string (juce::int64 sent)> pieces;
        juce::int64 length = -1;
        bool raw = false;

        static Reply with (int status, const juce::String& body) { return { status, body, {}, false, {}, -1, false }; }
        static Reply redirectTo (const juce::String& location) { return { 302, {}, location, false, {}, -1, false }; }
        static Reply silence() { return { 200, {}, {}, true, {}, -1, false }; }
        static Reply streamed (juce::int64 length, std::function<std::string (juce::int64)> pieces, bool raw = false)
        {
            Reply r;
            r.pieces = std::move (pieces);
            r.length = length;
            r.raw = raw;
            return r;
        }
    };

    explicit LocalHttpServer (std::function<Reply (const Request&)> respond);
    ~LocalHttpServer();

    // Stops listening and closes every open connection; the port then refuses.
    void stop();

    int port() const { return boundPort; }
    juce::String origin() const { return "http://127.0.0.1:" + juce::String (boundPort); }

    std::vector<Request> requests() const;
    // Connections the client hung up on: while stalled, or before a body in pieces was all sent.
    int connectionsClosedByClient() const { return closedByClient.load(); }

    // A port on which nothing listens: connecting to it is refused at once.
    static int refusedPort();

private:
    void acceptLoop();
    void serve (int socket);

    std::function<Reply (const Request&)> respond;
    int listener = -1, boundPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> closedByClient { 0 };
    mutable std::mutex lock;
    std::vector<Request> received;
    std::vector<std::thread> connections;
    std::thread acceptor;
};
}
