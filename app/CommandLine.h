#pragma once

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
}
