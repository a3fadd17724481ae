/*
 * Creates JUCE audio format writers that write through a caller's stream without owning it, and
 * afterwards relabels 32-bit integer WAV files whose header says IEEE float. createWriterFor hands
 * the writer a BorrowedStream that the writer deletes, while the real stream stays with the
 * caller. finishWrittenFile must run only after the writer is destroyed and the file closed: it
 * reopens the file, reads its first 4096 bytes, finds the "fmt " chunk and overwrites a two-byte
 * format code.
 */
#include "WriterFactory.h"

namespace bexmoor
{
namespace
{
// Hands the writer a stream it may delete without closing the real one.
class BorrowedStream : public juce::OutputStream
{
public:
    explicit BorrowedStream (juce::OutputStream& s) : target (s) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }
    bool writeRepeatedByte (juce::uint8 byte, size_t numBytes) override { return target.writeRepeatedByte (byte, numBytes); }

private:
    // A reference, so the caller's stream must outlive the writer that holds this wrapper.
    juce::OutputStream& target;
};

bool isIntegerWav (juce::AudioFormat& format, const WriterOptions& options)
{
    // Only WAV at 32 integer bits is relabelled; float output and other formats are left as
    // written.
    return dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr
        && options.bitsPerSample == 32 && ! options.floatingPoint;
}

juce::uint32 readLittle32 (const juce::uint8* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

// Rewrites the "fmt " chunk of a RIFF or RF64 file from IEEE float (3) to PCM (1),
// both the plain tag and, in an extensible chunk, the sub-format GUID's first field.
bool relabelAsIntegerPcm (const juce::File& file)
{
    juce::MemoryBlock head;
    {
        juce::FileInputStream in (file);
        // The input stream closes at the end of this block, before the same file is opened for
        // writing below.
        if (! in.openedOk())
            return false;
        in.readIntoMemoryBlock (head, 4096);
    }

    const auto* bytes = static_cast<const juce::uint8*> (head.getData());
    const auto size = head.getSize();
    if (size < 12 || (std::memcmp (bytes, "RIFF", 4) != 0 && std::memcmp (bytes, "RF64", 4) != 0)
        || std::memcmp (bytes + 8, "WAVE", 4) != 0)
        return false;

    // Chunks are walked only inside the bytes read, so a "fmt " chunk beyond the first 4096 bytes
    // is not found and the call returns false.
    for (size_t chunk = 12; chunk + 8 <= size;)
    {
        const auto chunkSize = readLittle32 (bytes + chunk + 4);
        if (std::memcmp (bytes + chunk, "fmt ", 4) == 0)
        {
            const auto tag = chunk + 8;
            if (chunkSize < 16 || tag + chunkSize > size)
                return false;

            // JUCE's FileOutputStream opens an existing file at its end without truncating it, so
            // the setPosition calls below move back and overwrite only two bytes.
            juce::FileOutputStream out (file);
            if (! out.openedOk())
                return false;

            const juce::uint8 pcm[] = { 1, 0 };
            const juce::uint8 extensibleTag[] = { 0xfe, 0xff };
            bool ok = true;
            if (std::memcmp (bytes + tag, pcm, 2) == 0)
                return true;
            if (std::memcmp (bytes + tag, extensibleTag, 2) == 0)
            {
                // The GUID follows the 24 bytes of the extended format description.
                if (chunkSize < 40)
                    return false;
                // Only the low two bytes of the GUID's first field change; the PCM and float
                // sub-format GUIDs share the rest.
                ok = out.setPosition ((juce::int64) tag + 24) && out.write (pcm, 2);
            }
            else
            {
                ok = out.setPosition ((juce::int64) tag) && out.write (pcm, 2);
            }
            out.flush();
            return ok && out.getStatus().wasOk();
        }
        // Chunk data is padded to an even length: a chunk at 12 with size 17 puts the next at 12 +
        // 8 + 17 + 1 = 38.
        chunk += 8 + chunkSize + (chunkSize & 1);
    }
    return false;
}
}

std::unique_ptr<juce::AudioFormatWriter> createWriterFor (juce::AudioFormat& format,
                                                          juce::OutputStream& stream,
                                                          const WriterOptions& options)
{
    juce::StringPairArray metadata;
    for (const auto& [key, value] : options.metadata)
        metadata.set (key, value);

    auto borrowed = std::make_unique<BorrowedStream> (stream);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (borrowed.get(),
                                                                            options.sampleRate,
                                                                            (unsigned int) options.numChannels,
                                                                            options.bitsPerSample,
                                                                            metadata,
                                                                            options.qualityOptionIndex));
    // On failure the unique_ptr deletes only the wrapper, and the caller's stream stays open.
    if (writer != nullptr)
        borrowed.release(); // the writer owns it now
    return writer;
}

bool finishWrittenFile (juce::AudioFormat& format, const WriterOptions& options, const juce::File& file)
{
    return ! isIntegerWav (format, options) || relabelAsIntegerPcm (file);
}
}
