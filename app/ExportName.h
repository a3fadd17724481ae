#pragma once

#include <juce_core/juce_core.h>

#include "engine/OutputFormat.h"

// How an export is named: the extension it gets, the file the save dialog proposes, and
// what becomes of a name typed without the export's extension.
namespace bexmoor
{
// The extension, with its dot: the recording's own (in its own spelling) when it already
// names the format's container, else the format's usual one. As the original, an MP3
// recording goes to WAV.
juce::String exportExtension (OutputFormat format, const juce::File& recording);

// "<recording's name> (Leveled)<extension>" in the recording's folder.
juce::File proposedExportFile (const juce::File& recording, const juce::String& extension);

// The extensions the save dialog's answer may carry, for juce::File::hasFileExtension:
// "aif;aiff" for ".aif" and ".aiff", "wav;wave" for ".wav" and ".wave", else the proposed
// file's own extension. Compared exactly, so ".WAV" stands for itself.
juce::String acceptedExportExtensions (const juce::File& proposed);

// The chosen file as it is when it carries one of the accepted extensions (letter case
// ignored); else with its extension, if any, replaced by the export's.
juce::File withExportExtension (const juce::File& chosen, const juce::String& accepted, const juce::String& extension);
}
