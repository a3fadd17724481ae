#include "engine/Links.h"

#include "engine/Launch.h"

namespace bexmoor::links
{
namespace
{
bool isLetterOrDigit (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only characters no program along the way (xdg-open is a shell script, then the
// browser) gives a meaning beyond the address; a % must start a two-digit escape.
bool hasSafeCharacters (const juce::String& url)
{
    const juce::String punctuation ("-._~/?#&=+,:");
    const auto text = url.toUTF32();
    const auto length = (int) text.length();

    for (int i = 0; i < length; ++i)
    {
        const auto c = text[i];

        if (isLetterOrDigit (c) || punctuation.containsChar (c))
            continue;

        if (c == '%' && i + 2 < length && isHexDigit (text[i + 1]) && isHexDigit (text[i + 2]))
            continue;

        return false;
    }

    return true;
}

// The host itself or a subdomain of it, each label letters, digits and hyphens.
bool isMakerHost (const juce::String& host)
{
    const juce::String maker (makerHost);

    if (! host.equalsIgnoreCase (maker) && ! host.endsWithIgnoreCase ("." + maker))
        return false;

    for (const auto& label : juce::StringArray::fromTokens (host, ".", ""))
        if (label.isEmpty() || ! label.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"))
            return false;

    return true;
}

bool startChild (const juce::StringArray& arguments)
{
    // Not waited for, since xdg-open may run the browser in the foreground for as long
    // as the browser lives; it runs as a grandchild, so it is never left defunct.
    return launch::start (arguments, 0) != launch::notStarted;
}
}

bool isAllowed (const juce::String& url)
{
    const juce::String scheme ("https://");

    if (! url.startsWithIgnoreCase (scheme) || ! hasSafeCharacters (url))
        return false;

    const auto rest = url.substring (scheme.length());
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);

    // An authority with ':' (a port, or user info before a host) is not the bare host.
    return isMakerHost (authority);
}

bool open (const juce::String& url, const Launcher& launch)
{
    if (! isAllowed (url))
        return false;

    const juce::StringArray arguments { "xdg-open", url };
    return launch ? launch (arguments) : startChild (arguments);
}
}
