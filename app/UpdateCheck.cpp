/*
 * Reads the update service's JSON reply, orders dotted version strings, decides whether a daily
 * check is due and which outcome a check leads to. It also keeps one process-wide origin string
 * behind a mutex, which ScopedServiceOrigin sets for its lifetime and then restores.
 */
#include "app/UpdateCheck.h"

#include "engine/JsonNesting.h"

#include <mutex>

namespace bexmoor::updates
{
namespace
{
std::mutex originLock;

// A function-local static, read and written only while originLock is held.
juce::String& originOverride()
{
    static juce::String origin;
    return origin;
}

juce::String linkOrEmpty (const juce::var& value)
{
    const auto link = value.toString();
    // A link that links::isAllowed refuses is dropped to an empty string rather than failing the
    // reply.
    return links::isAllowed (link) ? link : juce::String();
}

// One version part as a whole number written without leading zeros ("" for 0), so parts
// of any length compare exactly: first by length, then digit by digit.
juce::String numberPart (const juce::String& part)
{
    // "007" gives "7" and "0" gives "", so any number of leading zeros compares as equal.
    return part.retainCharacters ("0123456789").trimCharactersAtStart ("0");
}

// Split at every dot, keeping empty parts: "1..2" is 1, 0, 2.
juce::StringArray versionParts (const juce::String& version)
{
    juce::StringArray parts;
    auto rest = version.trim();

    for (auto dot = rest.indexOfChar ('.'); dot >= 0; dot = rest.indexOfChar ('.'))
    {
        parts.add (rest.substring (0, dot));
        rest = rest.substring (dot + 1);
    }

    parts.add (rest);
    return parts;
}
}

Reply readReply (int status, const juce::String& body)
{
    // Any status but 200, an empty body or nesting deeper than maxReplyNesting gives a default
    // Reply, without parsing.
    if (status != 200 || body.isEmpty() || jsonNestsTooDeep (body, maxReplyNesting))
        return {};

    const auto json = juce::JSON::parse (body);
    const auto* top = json.getDynamicObject();
    const auto* service = top != nullptr ? top->getProperty ("bexmoor").getDynamicObject() : nullptr;

    if (service == nullptr)
        return {};

    Reply reply;
    reply.ok = true;

    const auto version = service->getProperty ("version").toString().trim();

    // "2.1" is kept; "2" or "2.1-beta" leaves the version empty, while the reply still counts as
    // ok.
    if (version.containsOnly ("0123456789.") && version.containsChar ('.'))
        reply.release.version = version;

    reply.release.page = linkOrEmpty (service->getProperty ("page"));
    reply.release.mac = linkOrEmpty (service->getProperty ("mac"));
    reply.release.windows = linkOrEmpty (service->getProperty ("windows"));
    return reply;
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = versionParts (a), partsB = versionParts (b);

    for (int i = 0; i < juce::jmax (partsA.size(), partsB.size()); ++i)
    {
        // An index past the shorter list gives an empty part, read as 0: "1.2" and "1.2.0" compare
        // equal.
        const auto x = numberPart (partsA[i]), y = numberPart (partsB[i]);

        // With no leading zeros, the longer number is the larger one: "10" beats "9" on length
        // alone.
        if (x.length() != y.length())
            return x.length() < y.length() ? -1 : 1;

        if (const auto order = x.compare (y); order != 0)
            return order < 0 ? -1 : 1;
    }

    return 0;
}

bool checkIsDue (const juce::String& lastCheck, juce::int64 nowMs)
{
    const auto last = lastCheck.trim();

    // At most 15 digits, so the value always fits in an int64; anything else makes a check due.
    if (last.isEmpty() || last.length() > 15 || ! last.containsOnly ("0123456789"))
        return true;

    const auto then = last.getLargeIntValue();
    constexpr juce::int64 day = 86400000;
    // Due when the stored time is not positive, lies in the future (the clock went back), or is a
    // full day old: 1000 then and 86401000 now differ by exactly a day, so a check is due.
    return then < 1 || nowMs - then < 0 || nowMs - then >= day;
}

Outcome outcomeOf (bool ok, const Release& release, bool manual, const juce::String& skippedVersion)
{
    const auto newer = ok && release.version.isNotEmpty() && compareVersions (release.version, ownVersion) > 0;
    const auto skipped = release.version.isNotEmpty() && skippedVersion == release.version;

    // A skipped version is held back only from automatic checks; a manual check still shows it.
    if (newer && (manual || ! skipped))
        return Outcome::showNotice;

    if (! manual)
        return Outcome::nothing;

    // Only manual checks report that nothing is newer, or that the service could not be read.
    return ok ? Outcome::latestVersion : Outcome::unreachable;
}

juce::String serviceAddress()
{
    return "https://" + juce::String (links::makerHost) + endpointPath;
}

juce::String standInOrigin()
{
    std::lock_guard<std::mutex> guard (originLock);
    return originOverride();
}

ScopedServiceOrigin::ScopedServiceOrigin (const juce::String& origin)
{
    // The value it replaces is saved, so nested scopes restore in reverse order.
    std::lock_guard<std::mutex> guard (originLock);
    previous = originOverride();
    originOverride() = origin;
}

ScopedServiceOrigin::~ScopedServiceOrigin()
{
    std::lock_guard<std::mutex> guard (originLock);
    originOverride() = previous;
}
}
