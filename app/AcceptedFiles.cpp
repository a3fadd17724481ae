/*
 * Decides by extension, letter case ignored, which files open as recordings; isOpenableRecording
 * also needs a non-empty path naming an existing file.
 */
#include "app/AcceptedFiles.h"

namespace bexmoor
{
const char* const acceptedExtensions = "wav;wave;aif;aiff;aifc;flac;mp3";
const char* const acceptedWildcards = "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.mp3";

bool hasAcceptedExtension (const juce::File& file)
{
    return file.hasFileExtension (acceptedExtensions);
}

bool isOpenableRecording (const juce::File& file)
{
    return hasAcceptedExtension (file)
        && file.getFullPathName().isNotEmpty()
        && file.existsAsFile();
}
}
