#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The maker's web host, as a literal so texts that name it (the update check's
// "Couldn't reach ..." message) are built from this one place.
#define BEXMOOR_MAKER_HOST "corrand.com"

// Web links the program opens: the maker's pages, and nothing else.
namespace bexmoor::links
{
inline constexpr const char* makerHost = BEXMOOR_MAKER_HOST;
inline constexpr const char* makerHomePage = "https://" BEXMOOR_MAKER_HOST "/";

// True for an https address on the maker's host (or one of its subdomains) with no
// user info or port, written only in letters, digits and - . _ ~ / ? # & = + , : and
// %XX escapes. Everything else, including quotes, spaces and $( ), is refused.
bool isAllowed (const juce::String& url);

// Starts a program from an argument list (never through a shell); true when it started.
using Launcher = std::function<bool (const juce::StringArray& arguments)>;

// Opens an allowed link in the default browser: hands { "xdg-open", url } to `launch`,
// which by default starts xdg-open without waiting for it (launch::start). A refused
// link starts nothing.
// Returns whether a program was started.
bool open (const juce::String& url, const Launcher& launch = {});
}
