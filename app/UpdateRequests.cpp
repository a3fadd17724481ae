#include "app/UpdateRequests.h"

#include "engine/Links.h"

#include <juce_events/juce_events.h>

#include <curl/curl.h>

#include <atomic>
#include <thread>

namespace bexmoor::updates
{
namespace
{
// Runs `expire` when the deadline passes before the request is done, however the server
// paces its answer.
class Deadline
{
public:
    Deadline (int ms, std::function<void()> expire)
        : watcher ([this, ms, expire = std::move (expire)]
          {
              if (! done.wait (ms))
                  expire();
          })
    {
    }

    ~Deadline()
    {
        done.signal();
        watcher.join();
    }

private:
    juce::WaitableEvent done;
    std::thread watcher;
};

// Reads the body up to one byte past the limit, so a longer one is told apart without
// reading the rest of it. False when it is longer, or the transfer broke off or was cancelled.
bool readBody (juce::WebInputStream& stream, juce::String& body)
{
    juce::MemoryBlock data;
    char block[4096];

    while (data.getSize() <= (size_t) maxReplyBytes)
    {
        const auto wanted = juce::jmin (sizeof (block), (size_t) maxReplyBytes + 1 - data.getSize());
        const auto got = stream.read (block, (int) wanted);

        if (got <= 0)
            break;

        data.append (block, (size_t) got);
    }

    if (data.getSize() > (size_t) maxReplyBytes || stream.isError())
        return false;

    body = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    return true;
}

// A reference (absolute, or relative as a Location header may be) resolved against a
// base address by libcurl's URL parser; empty when either cannot be parsed.
juce::String resolve (const juce::String& base, const juce::String& reference)
{
    std::unique_ptr<CURLU, decltype (&curl_url_cleanup)> url (curl_url(), &curl_url_cleanup);
    char* resolved = nullptr;

    if (url == nullptr
        || curl_url_set (url.get(), CURLUPART_URL, base.toRawUTF8(), 0) != CURLUE_OK
        || curl_url_set (url.get(), CURLUPART_URL, reference.toRawUTF8(), 0) != CURLUE_OK
        || curl_url_get (url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK)
        return {};

    const auto text = juce::String::fromUTF8 (resolved);
    curl_free (resolved);
    return text;
}

bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a request for `address` connects: the address itself, or the same path and query
// on the server that stands in for the maker's hosts.
juce::String connectionAddress (const juce::String& address, const juce::String& standIn)
{
    if (standIn.isEmpty())
        return address;

    const auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    const auto path = rest.indexOfAnyOf ("/?#");
    return standIn + (path < 0 ? juce::String ("/") : rest.substring (path));
}
}

juce::String redirectTarget (const juce::String& current, const juce::String& location)
{
    if (location.trim().isEmpty())
        return {};

    const auto target = resolve (current, location.trim());
    return links::isAllowed (target) ? target : juce::String();
}

// One request: its thread, and the stream its thread is using, which the deadline or
// the owner may cancel from their own threads.
struct Requests::Request
{
    void cancel (bool byOwner)
    {
        const std::lock_guard<std::mutex> guard (lock);
        (byOwner ? stopped : expired) = true;

        if (stream != nullptr)
            stream->cancel();
    }

    // False when the request was cancelled before this step began.
    bool attach (juce::WebInputStream& s)
    {
        const std::lock_guard<std::mutex> guard (lock);
        stream = &s;
        return ! (stopped || expired);
    }

    void detach()
    {
        const std::lock_guard<std::mutex> guard (lock);
        stream = nullptr;
    }

    // Posts the answer unless the owner has stopped; decided under the lock that stop()
    // takes, so nothing is posted once it has.
    void post (std::function<void()> call)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! stopped)
            juce::MessageManager::callAsync (std::move (call));
    }

    void run (const juce::String& standIn, int deadlineMs, std::function<void (bool, Release)> done)
    {
        int status = 0;
        juce::String body;

        {
            const Deadline deadline (deadlineMs, [this] { cancel (false); });

            // Redirects are followed here, not by the framework, so each is checked first.
            auto address = serviceAddress();

            for (int redirects = 0;; ++redirects)
            {
                juce::WebInputStream stream (juce::URL (connectionAddress (address, standIn)), false);
                stream.withExtraHeaders ("Accept: application/json")
                    .withConnectionTimeout (5000)
                    .withNumRedirectsToFollow (0);

                juce::String next;

                if (attach (stream) && stream.connect (nullptr) && ! stream.isError())
                {
                    status = stream.getStatusCode();

                    // The framework drops a response's first header line; servers start
                    // with Date or Server, and a Location lost that way is not followed.
                    if (isRedirect (status))
                    {
                        if (redirects < maxRedirects)
                            next = redirectTarget (address, stream.getResponseHeaders()["Location"]);

                        status = 0;
                    }
                    else if (! readBody (stream, body))
                    {
                        status = 0;
                    }
                }

                detach();

                if (next.isEmpty())
                    break;

                address = next;
            }
        }

        post ([done = std::move (done), reply = readReply (status, body)]
        {
            done (reply.ok, reply.release);
        });

        finished = true;
    }

    std::mutex lock;
    juce::WebInputStream* stream = nullptr;
    bool stopped = false, expired = false;
    std::atomic<bool> finished { false };
    std::thread thread;
};

Requests::Requests() = default;

Requests::~Requests()
{
    stop();
}

void Requests::fetch (std::function<void (bool, Release)> done, int deadlineMs)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (stopped)
        return;

    // Threads of requests that have ended are joined as new ones start.
    for (auto it = started.begin(); it != started.end();)
    {
        if ((*it)->finished)
        {
            (*it)->thread.join();
            it = started.erase (it);
        }
        else
        {
            ++it;
        }
    }

    auto request = std::make_unique<Request>();
    auto& r = *request;
    r.thread = std::thread ([&r, standIn = standInOrigin(), deadlineMs, done = std::move (done)]() mutable
    {
        r.run (standIn, deadlineMs, std::move (done));
    });
    started.push_back (std::move (request));
}

void Requests::stop()
{
    std::vector<std::unique_ptr<Request>> running;

    {
        const std::lock_guard<std::mutex> guard (lock);
        stopped = true;
        running.swap (started);
    }

    for (auto& r : running)
        r->cancel (true);

    for (auto& r : running)
        r->thread.join();
}
}
