#pragma once

#include <juce_core/juce_core.h>

namespace bexmoor
{
// True when writing to target could reach the recording: the same path in any letter
// case, a symbolic link either way, or another name for the same file (device and inode).
bool isSameFile (const juce::File& recording, const juce::File& target);
}
