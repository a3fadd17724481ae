/*
 * Forwards every write to a buffered file stream, marks the stream failed on any refused open,
 * seek or write, and tracks the furthest byte written so close() can compare it with the file's
 * size on disk.
 */
#include "ExportStream.h"

namespace bexmoor
{
ExportStream::ExportStream (const juce::File& f)
    : file (f), stream (f.createOutputStream (32768))
{
}

ExportStream::~ExportStream() = default;

bool ExportStream::close()
{
    if (stream == nullptr)
        return false;

    stream->flush();
    failed = failed || stream->getStatus().failed();
    stream.reset();
    // A disk that took fewer bytes than were written leaves the file shorter than end, so this
    // fails even when every write reported success.
    return ! failed && file.getSize() == end;
}

void ExportStream::flush()
{
    if (stream != nullptr)
        stream->flush();
}

bool ExportStream::setPosition (juce::int64 position)
{
    if (stream == nullptr || ! stream->setPosition (position))
    {
        failed = true;
        return false;
    }
    return true;
}

juce::int64 ExportStream::getPosition()
{
    return stream != nullptr ? stream->getPosition() : 0;
}

bool ExportStream::write (const void* data, size_t numBytes)
{
    if (stream == nullptr || ! stream->write (data, numBytes))
    {
        failed = true;
        return false;
    }
    end = juce::jmax (end, stream->getPosition());
    return true;
}

bool ExportStream::writeRepeatedByte (juce::uint8 byte, size_t numBytes)
{
    if (stream == nullptr || ! stream->writeRepeatedByte (byte, numBytes))
    {
        failed = true;
        return false;
    }
    end = juce::jmax (end, stream->getPosition());
    return true;
}
}
