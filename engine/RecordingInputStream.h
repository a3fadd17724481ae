#pragma once

#include <juce_core/juce_core.h>

namespace bexmoor
{
// True when the file, links followed, is a regular file: asked of the name, opening nothing.
bool isRegularFile (const juce::File& file);

// True when the name, links followed, stands for something that is neither a regular file
// nor a folder: a pipe, a device or a socket. (juce::File takes a socket or a block device
// for a folder: their modes share the folder's bit.)
bool isNeitherFileNorFolder (const juce::File& file);

// A recording's bytes, read only from a regular file. A named pipe would block the opening
// until some writer came, a link to /dev/zero never ends, and a socket or a folder is no
// recording: anything but a regular file fails to open, before any byte is read. The
// check is made on the descriptor that is then read (opened without blocking), so a name
// changed meanwhile cannot slip another kind of file in. Otherwise as juce::FileInputStream.
class RecordingInputStream : public juce::InputStream
{
public:
    explicit RecordingInputStream (const juce::File& file);
    ~RecordingInputStream() override;

    bool openedOk() const { return descriptor >= 0; }
    bool failedToOpen() const { return descriptor < 0; }

    juce::int64 getTotalLength() override; // the size of the opened file now
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    int descriptor = -1;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (RecordingInputStream)
};
} // namespace bexmoor
