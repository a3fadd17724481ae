/*
 * Names an export: exportExtension picks the extension, proposedExportFile builds the proposed
 * name from it, acceptedExportExtensions turns that name into a filter, and withExportExtension
 * applies the filter to the file the user chose.
 */
#include "app/ExportName.h"

namespace bexmoor
{
juce::String exportExtension (OutputFormat format, const juce::File& recording)
{
    const auto own = recording.getFileExtension();

    const auto keepOr = [&own, &recording] (const char* kept, const char* usual) -> juce::String
    {
        // For wav, "a.WAVE" keeps ".WAVE" while "a.flac" gets ".wav".
        return recording.hasFileExtension (kept) ? own : juce::String (usual);
    };

    switch (format)
    {
        // An MP3 recording exported as original gets ".wav"; any other keeps its own extension.
        case OutputFormat::asOriginal: return recording.hasFileExtension ("mp3") ? juce::String (".wav") : own;
        case OutputFormat::wav:        return keepOr ("wav;wave", ".wav");
        case OutputFormat::aiff:       return keepOr ("aif;aiff;aifc", ".aif");
        case OutputFormat::flac:       return keepOr ("flac", ".flac");
        case OutputFormat::mp3:        return keepOr ("mp3", ".mp3");
    }

    return own;
}

juce::File proposedExportFile (const juce::File& recording, const juce::String& extension)
{
    return recording.getSiblingFile (recording.getFileNameWithoutExtension() + " (Leveled)" + extension);
}

juce::String acceptedExportExtensions (const juce::File& proposed)
{
    const auto x = proposed.getFileExtension();

    if (x == ".aif" || x == ".aiff")
        return "aif;aiff";

    if (x == ".wav" || x == ".wave")
        return "wav;wave";

    return x;
}

juce::File withExportExtension (const juce::File& chosen, const juce::String& accepted, const juce::String& extension)
{
    // With accepted "wav;wave" and ".wav", "take.Wave" is kept, while "take.mp3" becomes
    // "take.wav".
    return chosen.hasFileExtension (accepted) ? chosen : chosen.withFileExtension (extension);
}
}
