#pragma once

#include <juce_core/juce_core.h>

// The recordings Bexmoor opens, recognised by their extension (letter case ignored).
namespace bexmoor
{
extern const char* const acceptedExtensions; // "wav;wave;aif;aiff;aifc;flac;mp3"
extern const char* const acceptedWildcards;  // the same as the open dialog's filter

bool hasAcceptedExtension (const juce::File& file);

// An accepted extension on a file that exists and is not a folder.
bool isOpenableRecording (const juce::File& file);
}
