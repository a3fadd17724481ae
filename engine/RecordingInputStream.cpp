/*
 * Reads a recording's bytes through a raw POSIX descriptor that is only ever kept when it refers
 * to a regular file, and offers two stat checks on a name. The constructor checks the name, opens
 * without blocking, checks the descriptor again with fstat and then clears O_NONBLOCK, so later
 * reads are ordinary blocking reads. Any failure leaves descriptor at -1, which read, setPosition
 * and getTotalLength treat as an empty stream. position follows the offset that reads and seeks
 * move.
 */
#include "RecordingInputStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bexmoor
{
bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool isNeitherFileNorFolder (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode)
        && ! S_ISDIR (info.st_mode);
}

RecordingInputStream::RecordingInputStream (const juce::File& file)
{
    // The name is asked first, so that no device is even opened; the descriptor is asked
    // again, since the name may point elsewhere by the time it is opened.
    if (! isRegularFile (file))
        return;

    const int opened = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (opened < 0)
        return;

    struct stat info {};
    const int flags = ::fcntl (opened, F_GETFL);

    // O_NONBLOCK only kept the open itself from waiting. A failed fstat, a kind other than regular
    // file, or a failed fcntl closes the descriptor again.
    if (::fstat (opened, &info) != 0 || ! S_ISREG (info.st_mode) || flags < 0
        || ::fcntl (opened, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close (opened);
        return;
    }

    descriptor = opened;
}

RecordingInputStream::~RecordingInputStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::int64 RecordingInputStream::getTotalLength()
{
    struct stat info {};
    return descriptor >= 0 && ::fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : 0;
}

bool RecordingInputStream::isExhausted()
{
    return position >= getTotalLength();
}

int RecordingInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (descriptor < 0 || maxBytesToRead <= 0)
        return 0;

    ssize_t got;

    // A read interrupted by a signal is retried. Any other error, or end of file, gives 0 and
    // leaves position as it was.
    do
        got = ::read (descriptor, destBuffer, (size_t) maxBytesToRead);
    while (got < 0 && errno == EINTR);

    if (got <= 0)
        return 0;

    position += (juce::int64) got;
    return (int) got;
}

juce::int64 RecordingInputStream::getPosition()
{
    return position;
}

bool RecordingInputStream::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0 || newPosition < 0)
        return false;

    // A failed seek sets position to -1. That makes this call return false, and the next call
    // always seeks again, since -1 never equals a valid target.
    if (newPosition != position)
        position = ::lseek (descriptor, (off_t) newPosition, SEEK_SET) == (off_t) newPosition ? newPosition : -1;

    return position == newPosition;
}
} // namespace bexmoor
