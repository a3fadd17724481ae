#include "engine/AudioFile.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Every input is written to a file with the target's extension, opened through
// createReader and read to the end (at most 2^18 samples, since a header may claim far
// more than the file holds). The file lives only while its input is tried: a run
// leaves nothing behind but the file of an input that crashed it. It is written to
// BEXMOOR_FUZZ_TMP (scripts/fuzz gives each run a folder of its own and removes it),
// else to /dev/shm.
namespace
{
const juce::File& inputFile()
{
    static const juce::File file = []
    {
        const auto* folderName = std::getenv ("BEXMOOR_FUZZ_TMP");
        const juce::File shm ("/dev/shm");
        const auto folder = folderName != nullptr ? juce::File (folderName)
                            : shm.isDirectory()   ? shm
                                                  : juce::File::getSpecialLocation (juce::File::tempDirectory);
        return folder.getChildFile ("bexmoor-fuzz-" + juce::String ((int) getpid()) + BEXMOOR_FUZZ_EXTENSION);
    }();

    return file;
}

void removeInputFile()
{
    std::remove (inputFile().getFullPathName().toRawUTF8());
}

struct RemovedAtEnd
{
    ~RemovedAtEnd() { removeInputFile(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const RemovedAtEnd removed;
    const auto& file = inputFile();

    if (auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb"))
    {
        const bool written = std::fwrite (data, 1, size, out) == size;

        if (std::fclose (out) != 0 || ! written)
            return 0;
    }
    else
    {
        return 0;
    }

    if (auto reader = bexmoor::createReader (file))
    {
        constexpr int block = 4096;
        const auto total = juce::jmin (reader->lengthInSamples, ((juce::int64) 1 << 18) / reader->numChannels);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, block);

        // One jump ahead first, so seeking is exercised as well as reading on.
        reader->read (&buffer, 0, (int) juce::jmin ((juce::int64) block, total / 2), total / 2, true, true);

        for (juce::int64 pos = 0; pos < total; pos += block)
            reader->read (&buffer, 0, (int) juce::jmin ((juce::int64) block, total - pos), pos, true, true);
    }

    return 0;
}
