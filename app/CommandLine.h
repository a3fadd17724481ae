#pragma once

#include <juce_core/juce_core.h>

namespace bexmoor
{
// The file a command line asks to open: the first token that is an absolute path ("/" or
// "~") to an existing recording with an accepted extension. Tokens break at blanks, tabs
// and line ends; double quotes keep a path with blanks together. File() when none fits.
juce::File firstUsableFile (const juce::String& commandLine);
}
