#pragma once

#include <string>
#include <vector>

#include <juce_core/juce_core.h>

namespace bexmoor
{
// The file a list of arguments asks to open: the first argument, taken whole, that is an
// absolute path ("/" or "~") to an existing recording with an accepted extension. File()
// when none fits.
juce::File firstUsableFile (const juce::StringArray& arguments);

// The same for a command line in one string: tokens break at blanks, tabs and line ends;
// double quotes keep a path with blanks together.
juce::File firstUsableFile (const juce::String& commandLine);

// What arguments as the system passed them (bytes, not always UTF-8) ask to open: the
// first that firstUsableFile would take, or a name that is not UTF-8 naming an existing
// recording by the same rules. The framework cannot hold such a name, so it cannot be
// opened; the window says it can't read it.
struct Requested
{
    std::string path; // its absolute path as bytes ("~" resolved); empty when none fits
    juce::File file;  // the file to open; File() when none fits or its name is not UTF-8

    bool isUnreadable() const { return ! path.empty() && file == juce::File(); }
};

Requested firstRequested (const std::vector<std::string>& arguments);

// This process's arguments as the system passed them, its own name left out. The
// framework's list keeps only what it can hold as text.
std::vector<std::string> processArguments();
}
