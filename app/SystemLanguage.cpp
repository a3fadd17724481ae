/*
 * Goes through the locale variables in the order gettext reads them, through the given reader or
 * else the process's environment, and cuts the first usable entry down to its language, before any
 * territory, codeset or modifier.
 */
#include "app/SystemLanguage.h"

namespace bexmoor
{
juce::String systemLanguageCode (const EnvironmentReader& read)
{
    for (auto* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        // A value of only spaces is trimmed to nothing and counts as unset, so the next variable
        // is tried.
        const auto value = (read ? read (name) : juce::SystemStats::getEnvironmentVariable (name, {})).trim();

        // LANGUAGE is a list ("es:en"); its first entry that names something counts.
        for (const auto& entry : juce::StringArray::fromTokens (value, ":", {}))
            if (entry.trim().isNotEmpty())
                return entry.trim()
                            .upToFirstOccurrenceOf ("_", false, false)
                            .upToFirstOccurrenceOf (".", false, false)
                            .upToFirstOccurrenceOf ("@", false, false);
    }

    return {};
}

juce::String defaultLanguage (const EnvironmentReader& read)
{
    return systemLanguageCode (read).startsWithIgnoreCase ("es") ? "es" : "en";
}
}
