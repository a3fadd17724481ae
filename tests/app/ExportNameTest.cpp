/*
 * Checks the export-naming helpers as one chain. The chosen format and the recording give an
 * extension, and that extension gives a proposed file beside the recording. The proposed file then
 * gives the file chooser's accepted-extension list. A second test checks how a typed name is
 * brought back to an accepted extension.
 */
#include <gtest/gtest.h>

#include "app/ExportName.h"

using bexmoor::OutputFormat;

TEST (ExportName, ProposedNameExtensionAndFilterForEachFormat)
{
    struct Case
    {
        OutputFormat format;
        const char* recording;
        const char* proposed;
        const char* accepted;
    };

    // Each row traces one path. For example, an MP3 recording exported as the original gets
    // ".wav", while an extension already in the chosen format's family is kept with its exact
    // letter case.
    const Case cases[] = {
        { OutputFormat::asOriginal, "Set.wav", "Set (Leveled).wav", "wav;wave" },
        { OutputFormat::asOriginal, "Set.WAV", "Set (Leveled).WAV", ".WAV" }, // the spelling is kept, exactly
        { OutputFormat::asOriginal, "Set.mp3", "Set (Leveled).wav", "wav;wave" },
        { OutputFormat::asOriginal, "Set.MP3", "Set (Leveled).wav", "wav;wave" },
        { OutputFormat::asOriginal, "Set.aifc", "Set (Leveled).aifc", ".aifc" },
        { OutputFormat::asOriginal, "Set.flac", "Set (Leveled).flac", ".flac" },
        { OutputFormat::wav, "Set.wave", "Set (Leveled).wave", "wav;wave" },
        { OutputFormat::wav, "Set.aif", "Set (Leveled).wav", "wav;wave" },
        { OutputFormat::aiff, "Set.aifc", "Set (Leveled).aifc", ".aifc" },
        { OutputFormat::aiff, "Set.AIFF", "Set (Leveled).AIFF", ".AIFF" },
        { OutputFormat::aiff, "Set.wav", "Set (Leveled).aif", "aif;aiff" },
        { OutputFormat::flac, "Set.FLAC", "Set (Leveled).FLAC", ".FLAC" },
        { OutputFormat::flac, "Set.mp3", "Set (Leveled).flac", ".flac" },
        { OutputFormat::mp3, "Set.flac", "Set (Leveled).mp3", ".mp3" },
        { OutputFormat::mp3, "Set.Mp3", "Set (Leveled).Mp3", ".Mp3" },
        { OutputFormat::wav, "Live at 3.14 am.wav", "Live at 3.14 am (Leveled).wav", "wav;wave" },
    };

    const juce::File folder ("/music/sets");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.recording) + " as " + bexmoor::formatName (c.format));
        const auto recording = folder.getChildFile (c.recording);
        const auto extension = bexmoor::exportExtension (c.format, recording);
        // The name is the recording's stem plus " (Leveled)" and the extension, in the same
        // folder. The last case shows that only the final dot ends the stem, so "3.14" stays in
        // it.
        const auto proposed = bexmoor::proposedExportFile (recording, extension);

        EXPECT_EQ (proposed, folder.getChildFile (c.proposed));
        EXPECT_EQ (proposed.getFileExtension(), extension);
        // A kept spelling yields a one-entry list with its dot, such as ".WAV". A family default
        // yields the lowercase list, such as "wav;wave".
        EXPECT_EQ (bexmoor::acceptedExportExtensions (proposed), c.accepted);
    }
}

TEST (ExportName, ATypedNameWithoutTheExportsExtensionGetsIt)
{
    struct Case
    {
        const char* accepted;
        const char* extension;
        const char* typed;
        const char* saved;
    };

    // An accepted extension in any letter case is kept. Anything else, including the empty one
    // after a trailing dot, is replaced rather than appended to, so "Mix.aifc" against "aif;aiff"
    // becomes "Mix.aif".
    const Case cases[] = {
        { "wav;wave", ".wav", "Mix", "Mix.wav" },
        { "wav;wave", ".wav", "Mix.wave", "Mix.wave" },
        { "wav;wave", ".wav", "Mix.WAV", "Mix.WAV" },
        { "wav;wave", ".wav", "Mix.", "Mix.wav" },
        { ".flac", ".flac", "Mix.mp4", "Mix.flac" },
        { "aif;aiff", ".aif", "Mix.aiff", "Mix.aiff" },
        { "aif;aiff", ".aif", "Mix.aifc", "Mix.aif" },
        { ".WAV", ".WAV", "Mix.wav", "Mix.wav" },
        { ".mp3", ".mp3", "Mix.wav", "Mix.mp3" },
    };

    const juce::File folder ("/music/out");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_EQ (bexmoor::withExportExtension (folder.getChildFile (c.typed), c.accepted, c.extension),
                   folder.getChildFile (c.saved));
    }
}
