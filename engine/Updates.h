#pragma once

#include <juce_core/juce_core.h>

namespace bexmoor::updates
{
// The newest release as the maker's web service reports it; every field is empty when
// the service gave none.
struct Release
{
    juce::String version; // digits and dots with at least one dot, else empty
    juce::String page;    // web page about the release
    juce::String mac;     // macOS download
    juce::String windows; // Windows download, carried along but not used here
};
}
