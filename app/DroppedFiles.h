#pragma once

#include <juce_core/juce_core.h>

// Reading the items of a file drop. On Linux the framework takes each line of the drop's
// text/uri-list, removes every "file://" from it and decodes its percent escapes, so a
// local file arrives as "/p" (from file:///p), "localhost/p" (file://localhost/p),
// "HOST/p" (file://HOST/p) or "file:/p" (file:/p).
namespace bexmoor
{
struct DroppedFile
{
    juce::File file;            // the path it names (on its own machine)
    bool onThisMachine = false; // false for a file on another host, or an item naming no path
};

// `thisHost` is this machine's name; "localhost" and no host at all also mean this machine.
DroppedFile readDroppedFile (const juce::String& item,
                             const juce::String& thisHost = juce::SystemStats::getComputerName());
}
