#pragma once

#include "app/UpdateCheck.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The requests to the maker's web service, each on a thread of its own, owned by whoever
// started them so that none outlives its owner.
namespace bexmoor::updates
{
// Redirects followed at most in one request, as the framework would follow them.
inline constexpr int maxRedirects = 5;

// Where a redirect from `current` to `location` (a Location header, absolute or relative)
// leads, when it may be followed: https on the maker's hosts, as links::isAllowed takes
// them. Empty when it may not; such a request counts as failed.
juce::String redirectTarget (const juce::String& current, const juce::String& location);

class Requests
{
public:
    Requests();
    ~Requests(); // stop()

    // Starts one request on a thread of its own and returns at once. `done` runs later on
    // the message thread, unless stop() comes first: then it is dropped, never called. A
    // body longer than maxReplyBytes, a redirect that may not be followed, or a request
    // still under way after deadlineMs (redirects included), is not ok.
    void fetch (std::function<void (bool ok, Release release)> done, int deadlineMs = requestDeadlineMs);

    // Cancels the requests under way and waits for their threads, which end at their
    // transfer's next step (within about a second). Nothing is posted once it returns,
    // and later fetches start nothing. Call it before the message loop goes away.
    void stop();

private:
    struct Request;

    std::mutex lock;
    bool stopped = false;
    std::vector<std::unique_ptr<Request>> started;

    JUCE_DECLARE_NON_COPYABLE (Requests)
};
}
