#pragma once

#include "engine/Links.h"
#include "engine/Updates.h"

#include <functional>

// Asking the maker's web service whether a newer Bexmoor exists, and what to make of
// its answer. The requests themselves are UpdateRequests'; the main component schedules
// the checks and shows the result.
namespace bexmoor::updates
{
// This program's own version, compared with the service's and named in its messages.
inline constexpr const char* ownVersion = "1.0.4";

// The service's path on the maker's host.
inline constexpr const char* endpointPath = "/wp-json/crd/v1/latest";

// The service answers with a few hundred bytes: a longer body is not its answer and is
// not read beyond this, and one nested deeper than this is refused before it is parsed.
inline constexpr int maxReplyBytes = 64 * 1024;
inline constexpr int maxReplyNesting = 32;

// How long one request may take, connecting, following redirects and reading together,
// before it is given up however the server paces its answer.
inline constexpr int requestDeadlineMs = 15000;

// What one request brought back. ok only when the service itself answered: status 200
// and a JSON object holding a "bexmoor" object. A captive portal's login page or a
// proxy's error page is also a 200, and must not pass for "you are up to date".
struct Reply
{
    bool ok = false;
    Release release;
};

// Reads a response. The version is kept only when it is digits and dots with at least
// one dot; a link is kept only when it is one we would open. A body nested deeper than
// maxReplyNesting is not ok.
Reply readReply (int status, const juce::String& body);

// Compares two versions part by part ("1.0.10" > "1.0.4", "1.0.4" == "1.0.4.0"); an
// empty part counts as 0. Parts compare as whole numbers of any length.
// Returns a negative number, 0 or a positive number.
int compareVersions (const juce::String& a, const juce::String& b);

// Whether the automatic check is due, given the stored time of the last successful one
// (milliseconds since 1970 as decimal text) and the time now. Due after 24 hours, when
// the stored time lies in the future, or when it cannot be read.
bool checkIsDue (const juce::String& lastCheck, juce::int64 nowMs);

// What a finished check leads to. `skippedVersion` is the version the user closed the
// notice on, empty when none (or when there is no settings file).
enum class Outcome
{
    showNotice,     // a newer version: the notice announces it
    latestVersion,  // a manual check: "You have the latest version..."
    unreachable,    // a manual check: "Couldn't reach..."
    nothing         // an automatic check with nothing to announce
};

Outcome outcomeOf (bool ok, const Release& release, bool manual, const juce::String& skippedVersion);

// The service's address: "https://", the maker's host, then endpointPath.
juce::String serviceAddress();

// The origin of the server standing in for the maker's hosts, empty when none does.
juce::String standInOrigin();

// Sends every request started while it lives to another origin (a local test server),
// which stands in for the maker's hosts: a request keeps its path, and its redirects are
// judged as redirects of the maker's https service.
class ScopedServiceOrigin
{
public:
    explicit ScopedServiceOrigin (const juce::String& origin);
    ~ScopedServiceOrigin();

private:
    juce::String previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedServiceOrigin)
};
}
