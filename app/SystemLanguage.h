#pragma once

#include <functional>

#include <juce_core/juce_core.h>

// The language the user's system asks for, read once at start-up to choose the default
// language. On Linux the framework names the language ("European Spanish") instead of
// giving its code, so the code is read from the environment the way gettext reads it.
namespace bexmoor
{
// Gives the value of an environment variable, empty when it is unset.
using EnvironmentReader = std::function<juce::String (const char* name)>;

// The language code of the first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and
// LANG that is set and not empty: "es_ES.UTF-8" gives "es", "es:en" and ":es" give "es", "C" gives
// "C". Empty when none is set. By default the process's own environment is read.
juce::String systemLanguageCode (const EnvironmentReader& read = {});

// "es" when that code begins with "es" in any letter case, else "en".
juce::String defaultLanguage (const EnvironmentReader& read = {});
}
