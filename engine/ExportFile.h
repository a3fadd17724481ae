#pragma once

#include <juce_core/juce_core.h>

namespace bexmoor
{
// The temporary file an export is written into, beside the target and named after
// it. Whatever ends the export, the temporary file does not outlive this object.
class ExportFile : public juce::TemporaryFile
{
public:
    explicit ExportFile (const juce::File& target) : juce::TemporaryFile (target) {}
    ~ExportFile();

    JUCE_DECLARE_NON_COPYABLE (ExportFile)
};

// Replaces the target with the complete temporary file, retrying while something
// (a virus scanner, a sync client) holds it. On failure the temporary file is deleted
// and the target is left as it was.
bool moveIntoPlace (juce::TemporaryFile& temp, int attempts = 20);
}
