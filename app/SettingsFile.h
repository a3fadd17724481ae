#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace bexmoor
{
// Settings files larger than this are not read. A real one holds a few kilobytes; the
// framework's property set takes time in the square of the number of its keys, and a
// megabyte of short values took seconds to read.
constexpr juce::int64 maxSettingsFileBytes = 256 * 1024;

// The settings file: the framework's property set and its delayed save, with the reading
// and writing done here. The file is read only when it is a regular file no larger than
// maxSettingsFileBytes that passes the XML screen (the framework's parser turns for ever
// on, or overflows its stack on, some texts); any other file is unreadable, gives an
// empty set and stays on disk as it is until the first save writes over it. A save
// replaces the file a chain of links ends at, in that file's own folder, with the mode
// the file had; a new file gets the umask's mode, as the framework gives it. The text
// written is the framework's own.
//
// save and saveIfNeeded hide the framework's: call them through this type. The
// framework's, reached through a base reference, have no file and write nothing.
class SettingsFile : public juce::PropertiesFile
{
public:
    SettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options);
    ~SettingsFile() override;

    // False when the file could not be written; the changes then stay to be saved.
    bool save();
    bool saveIfNeeded();

private:
    void timerCallback() override;

    const juce::File file;
};

// The file a chain of links starting at file ends at, each link read as the system reads
// it; file itself when it is no link. An empty File when the chain does not end.
juce::File linkChainEnd (const juce::File& file);
} // namespace bexmoor
