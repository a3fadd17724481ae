/*
 * Checks, from a table of environments, the language code read from the locale variables and the
 * default language it leads to. Each case is passed in through a lookup function instead of the
 * real environment, so no variable of the test process is read or changed.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/SystemLanguage.h"

TEST (SystemLanguage, TheFirstSetVariableNamesTheLanguage)
{
    struct Case
    {
        std::map<std::string, std::string> environment;
        const char* code;
        const char* language;
    };

    // The cases show the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG, where empty or blank values
    // count as unset. For example, LC_ALL "en_US.UTF-8" with LANGUAGE "es:en" gives "es", since
    // LANGUAGE's first entry wins. Any code other than es or en falls back to "en".
    const Case cases[] = {
        { {}, "", "en" },
        { { { "LANG", "es_ES.UTF-8" } }, "es", "es" },
        { { { "LANG", "es" } }, "es", "es" },
        { { { "LANG", "ES" } }, "ES", "es" },
        { { { "LANG", "es_MX" } }, "es", "es" },
        { { { "LANG", "en_GB.UTF-8" } }, "en", "en" },
        { { { "LANG", "eu_ES.UTF-8" } }, "eu", "en" }, // Basque, in Spain
        { { { "LANG", "C.UTF-8" } }, "C", "en" },
        { { { "LANG", "ca_ES@valencia" } }, "ca", "en" },
        { { { "LANG", "  " }, { "LC_MESSAGES", "" } }, "", "en" },
        { { { "LANG", "en_US.UTF-8" }, { "LC_MESSAGES", "es_AR.UTF-8" } }, "es", "es" },
        { { { "LANG", "en_US.UTF-8" }, { "LC_MESSAGES", "es_AR" }, { "LC_ALL", "de_DE.UTF-8" } }, "de", "en" },
        { { { "LANG", "en_US.UTF-8" }, { "LC_ALL", "" }, { "LC_MESSAGES", "es_ES@euro" } }, "es", "es" },
        { { { "LANG", "en_US.UTF-8" }, { "LC_ALL", "en_US.UTF-8" }, { "LANGUAGE", "es:en" } }, "es", "es" },
        { { { "LANG", "es_ES.UTF-8" }, { "LANGUAGE", "fr_FR:es" } }, "fr", "en" },
        { { { "LANG", "en_US.UTF-8" }, { "LANGUAGE", ":es_ES" } }, "es", "es" },
        { { { "LANG", "es_ES.UTF-8" }, { "LANGUAGE", ":" } }, "es", "es" },
    };

    for (const auto& c : cases)
    {
        juce::String trace;

        for (const auto& [name, value] : c.environment)
            trace << name << "=" << value << " ";

        // Lists the case's variables, so a failed expectation names its environment.
        SCOPED_TRACE (trace);
        // A name missing from the map reads as an empty string, the same as a variable set to "".
        const auto read = [&c] (const char* name) -> juce::String
        {
            const auto found = c.environment.find (name);
            return found == c.environment.end() ? juce::String() : juce::String (found->second);
        };

        EXPECT_EQ (bexmoor::systemLanguageCode (read), c.code);
        EXPECT_EQ (bexmoor::defaultLanguage (read), c.language);
    }
}
