#pragma once

#include <memory>

#include <juce_core/juce_core.h>

namespace bexmoor
{
// The stream an export writes its temporary file through. juce::FileOutputStream
// ignores a short write when it empties its buffer (on a seek or a flush), and the
// writers write their header and buffered tail only when destroyed, so a full disk
// would otherwise pass unnoticed: this stream remembers the end of everything
// written, and close() checks that the file on disk really holds it.
class ExportStream : public juce::OutputStream
{
public:
    explicit ExportStream (const juce::File& file);
    ~ExportStream() override;

    bool openedOk() const { return stream != nullptr; }

    // Flushes and closes the file; true only when every write reached it in full.
    bool close();

    void flush() override;
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;
    bool writeRepeatedByte (juce::uint8 byte, size_t numBytes) override;

private:
    juce::File file;
    std::unique_ptr<juce::FileOutputStream> stream;
    juce::int64 end = 0;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (ExportStream)
};
}
