/*
 * Decides whether two paths could reach one file, cheapest checks first: an exact path match
 * ignoring letter case, then one level of symbolic link on either side, and last the device and
 * inode numbers from stat.
 */
#include "SameFile.h"

#include <sys/stat.h>

namespace bexmoor
{
namespace
{
bool isPresentFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}

bool sameInode (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    // Any stat failure gives false, so a file that cannot be examined never matches by inode.
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0
        && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
}

bool isSameFile (const juce::File& recording, const juce::File& target)
{
    const auto recordingPath = recording.getFullPathName();
    const auto targetPath = target.getFullPathName();

    if (targetPath.equalsIgnoreCase (recordingPath))
        return true;
    if (target.isSymbolicLink() && target.getLinkedTarget().getFullPathName().equalsIgnoreCase (recordingPath))
        return true;
    if (recording.isSymbolicLink() && recording.getLinkedTarget().getFullPathName().equalsIgnoreCase (targetPath))
        return true;
    return isPresentFile (target) && isPresentFile (recording) && sameInode (target, recording);
}
}
