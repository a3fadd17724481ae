/*
 * Removes an export's temporary file, retrying deletion up to 20 times 250 ms apart, when an
 * ExportFile is destroyed and after every move into place fails.
 */
#include "ExportFile.h"

namespace bexmoor
{
namespace
{
bool exists (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.exists();
}

void deleteWithRetries (const juce::File& file)
{
    for (int round = 0; round < 20 && exists (file); ++round)
        if (! file.deleteFile())
            juce::Thread::sleep (250);
}
}

ExportFile::~ExportFile()
{
    deleteWithRetries (getFile());
    // juce::TemporaryFile's own destructor then tries once more if it is still there.
}

bool moveIntoPlace (juce::TemporaryFile& temp, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (temp.overwriteTargetFileWithTemporary())
            return true;
        // Half a second between attempts: 20 attempts wait up to ten seconds.
        juce::Thread::sleep (500);
    }

    deleteWithRetries (temp.getFile());
    return false;
}
}
