#include <gtest/gtest.h>

#include "engine/AudioFile.h"
#include "engine/HeaderRepair.h"
#include "support/TestAudio.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Damaged headers whose sizes or counts claim far more than the file holds: JUCE's
// readers believe them (a 4 GiB allocation, millions of rounds of metadata), so
// they must be held to the file before any reader sees them.
using namespace testaudio;
using bexmoor::BytePatches;

namespace
{
juce::MemoryBlock bytesOf (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryOutputStream out;
    for (auto& p : parts)
        out << p;
    return out.getMemoryBlock();
}

juce::MemoryBlock text (const char* s) { return juce::MemoryBlock (s, std::strlen (s)); }

juce::MemoryBlock le (juce::uint64 value, int numBytes)
{
    juce::MemoryBlock b ((size_t) numBytes, true);
    putLE (b, 0, value, numBytes);
    return b;
}

juce::MemoryBlock be (juce::uint64 value, int numBytes)
{
    juce::MemoryBlock b ((size_t) numBytes, true);
    putBE (b, 0, value, numBytes);
    return b;
}

juce::MemoryBlock zeros (size_t n) { return juce::MemoryBlock (n, true); }

// A chunk whose size field says claimed, followed by body.
juce::MemoryBlock wavChunk (const char* id, juce::uint64 claimed, const juce::MemoryBlock& body)
{
    return bytesOf ({ text (id), le (claimed, 4), body });
}

juce::MemoryBlock aiffChunk (const char* id, juce::uint64 claimed, const juce::MemoryBlock& body)
{
    return bytesOf ({ text (id), be (claimed, 4), body });
}

// The damaged recorder file: RIFF/WAVE, float mono 8000 Hz, fact, then a bext
// chunk of size 0xFFFFFFFF with a few dozen bytes after it (161 bytes in all).
juce::MemoryBlock wavWithEndlessBext()
{
    auto fmt = bytesOf ({ le (3, 2), le (1, 2), le (8000, 4), le (32000, 4), le (4, 2), le (32, 2), le (0, 2) });
    auto body = bytesOf ({ text ("WAVE"), wavChunk ("fmt ", 18, fmt), wavChunk ("fact", 4, le (0, 4)),
                           wavChunk ("bext", 0xFFFFFFFF, zeros (161 - 12 - 26 - 12 - 8)) });
    return bytesOf ({ text ("RIFF"), le (body.getSize(), 4), body });
}

// The same header, RF64 with a ds64 chunk.
juce::MemoryBlock rf64WithEndlessBext()
{
    auto ds64 = bytesOf ({ le (0, 8), le (0, 8), le (0, 8), le (0, 4) });
    auto fmt = bytesOf ({ le (3, 2), le (1, 2), le (8000, 4), le (32000, 4), le (4, 2), le (32, 2) });
    auto bytes = bytesOf ({ text ("RF64"), le (0xFFFFFFFF, 4), text ("WAVE"), wavChunk ("ds64", 28, ds64),
                            wavChunk ("fmt ", 16, fmt), wavChunk ("bext", 0xFFFFFFFF, zeros (40)) });
    putLE (bytes, 20, bytes.getSize() - 8, 8);
    return bytes;
}

// A healthy 16-bit mono WAV or RF64 of n samples with these bytes after its audio.
juce::MemoryBlock wavThenChunks (const juce::AudioBuffer<float>& signal, const juce::MemoryBlock& after, bool rf64 = false)
{
    WavLayout l;
    l.rf64 = rf64;
    l.sampleRate = 8000.0;
    l.extraData = after;
    auto bytes = makeWav (l, signal);
    const auto total = bytes.getSize();
    putLE (bytes, rf64 ? 20 : 4, total - 8, rf64 ? 8 : 4); // the RIFF reaches over the chunks after the audio
    return bytes;
}

// A healthy 16-bit mono AIFF or AIFC with chunks before its sound and after it.
juce::MemoryBlock aiffWithChunks (const juce::AudioBuffer<float>& signal, const juce::MemoryBlock& before,
                                  const juce::MemoryBlock& after, bool aifc = false)
{
    AiffLayout l;
    l.aifc = aifc;
    l.sampleRate = 8000.0;
    l.extraData = after;
    auto bytes = makeAiff (l, signal);
    const size_t commEnd = aifc ? 12 + 12 + 32 : 12 + 26;
    juce::MemoryBlock result (bytes.getData(), commEnd);
    result.append (before.getData(), before.getSize());
    result.append (static_cast<const char*> (bytes.getData()) + commEnd, bytes.getSize() - commEnd);
    putBE (result, 4, result.getSize() - 8, 4);
    return result;
}

// n AIFF markers (id, position, a one-letter name) or comments (time, marker, one-letter text).
juce::MemoryBlock aiffMarkers (int n)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < n; ++i)
        out << bytesOf ({ be ((juce::uint64) i + 1, 2), be ((juce::uint64) i * 10, 4), be (1, 1), text ("m") });
    return out.getMemoryBlock();
}

juce::MemoryBlock aiffComments (int n)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < n; ++i)
        out << bytesOf ({ be ((juce::uint64) i, 4), be (0, 2), be (1, 2), text ("c"), zeros (1) });
    return out.getMemoryBlock();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizerBuild = true;
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitizerBuild = true;
 #else
constexpr bool sanitizerBuild = false;
 #endif
#else
constexpr bool sanitizerBuild = false;
#endif

juce::int64 addressSpaceBytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmSize:", 0) == 0)
            return std::stoll (line.substr (7)) * 1024;
    return 0;
}

struct Opened
{
    bool finished = false; // false: the child crashed, was killed by a failed allocation, or hung
    juce::int64 length = -1; // -1: no reader
    juce::String metadataValue;
};

// Opens and reads the file in a child process that may map at most 1 GiB more than
// this process already does, so any large allocation fails there (and a reader
// that writes through the null pointer it gets crashes the child, not the tests).
Opened openUnderMemoryLimit (const juce::File& file, const juce::String& metadataKey)
{
    int fds[2];
    if (pipe (fds) != 0)
        return {};

    const auto limit = (rlim_t) (addressSpaceBytes() + ((juce::int64) 1 << 30));
    const auto pid = fork();

    if (pid == 0)
    {
        close (fds[0]);

        // A sanitizer build maps terabytes of shadow memory: there the child only guards
        // against crashes and hangs.
        if (! sanitizerBuild)
        {
            rlimit r { limit, limit };
            setrlimit (RLIMIT_AS, &r);
        }

        juce::String report ("none");

        if (auto reader = bexmoor::createReader (file))
        {
            const auto length = juce::jmin (reader->lengthInSamples, (juce::int64) 1 << 20);
            juce::AudioBuffer<float> buffer ((int) reader->numChannels, 4096);
            for (juce::int64 pos = 0; pos < length; pos += 4096)
                reader->read (&buffer, 0, (int) juce::jmin ((juce::int64) 4096, length - pos), pos, true, true);

            report = juce::String (reader->lengthInSamples) + "\n" + reader->metadataValues[metadataKey];
        }

        const auto utf8 = report.toStdString();
        [[maybe_unused]] auto written = write (fds[1], utf8.data(), utf8.size());
        _exit (0);
    }

    close (fds[1]);
    Opened result;

    if (pid < 0)
    {
        close (fds[0]);
        return result;
    }

    // The child's pipe and exit are waited for with a generous time-out: a hang is a failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);
    int status = 0;

    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            close (fds[0]);
            return result;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    std::string report;
    char buffer[256];
    for (ssize_t got; (got = read (fds[0], buffer, sizeof (buffer))) > 0;)
        report.append (buffer, (size_t) got);
    close (fds[0]);

    result.finished = WIFEXITED (status) && WEXITSTATUS (status) == 0;

    if (report != "none")
    {
        const auto lines = juce::StringArray::fromLines (juce::String (report));
        result.length = lines[0].getLargeIntValue();
        result.metadataValue = lines[1];
    }

    return result;
}
} // namespace

//==============================================================================
// Each damaged header opens (with the audio it really holds) or is refused, within
// a small memory limit, and every count the reader loops over is what fits.
TEST (ChunkFit, DamagedHeadersOpenWithinASmallMemoryLimit)
{
    TempDir dir;
    const int n = 100;
    const auto signal = makeSignal (1, n, 8000.0, 16);
    const auto endless = (juce::uint64) 0xFFFFFFFF;

    // cue points and sample loops: a 4-byte count, then 24-byte entries (smpl's after 36 bytes)
    const auto twoCues = bytesOf ({ le (11600000, 4), zeros (48) });
    const auto smplOneLoop = bytesOf ({ zeros (28), le (5000, 4), zeros (4), zeros (24) });
    // LIST/adtl labels whose length is shorter than their 4-byte cue id
    juce::MemoryOutputStream shortLabels;
    shortLabels << text ("adtl");
    for (int i = 0; i < 50; ++i)
        shortLabels << wavChunk ("labl", 0, {});

    struct Case
    {
        const char* name;
        const char* fileName;
        juce::MemoryBlock bytes;
        juce::int64 length;        // -1: refused
        const char* metadataKey;
        const char* metadataValue;
    };

    const Case cases[] = {
        { "WAV: bext claims 4 GiB, no audio after it", "a.wav", wavWithEndlessBext(), 0, "", "" },
        { "RF64: bext claims 4 GiB", "a.wav", rf64WithEndlessBext(), 0, "", "" },
        { ".bwf: bext claims 4 GiB", "a.bwf", wavWithEndlessBext(), 0, "", "" },
        { "WAV: bext claims 4 GiB after the audio", "a.wav", wavThenChunks (signal, wavChunk ("bext", endless, zeros (40))), n, "", "" },
        { "WAV: LIST claims 4 GiB after the audio", "a.wav",
          wavThenChunks (signal, wavChunk ("LIST", endless, bytesOf ({ text ("adtl"), zeros (30) }))), n, "", "" },
        { "WAV: ID3 claims 4 GiB after the audio", "a.wav", wavThenChunks (signal, wavChunk ("id3 ", endless, zeros (30))), n, "", "" },
        { "WAV: cue claims 1.6 GB and 11.6 million points", "a.wav",
          wavThenChunks (signal, wavChunk ("cue ", 1600000000, twoCues)), n, "NumCuePoints", "2" },
        { "WAV: cue chunk fits, its count does not", "a.wav",
          wavThenChunks (signal, wavChunk ("cue ", 52, twoCues)), n, "NumCuePoints", "2" },
        { "WAV: smpl counts more loops than it holds", "a.wav",
          wavThenChunks (signal, wavChunk ("smpl", 60, smplOneLoop)), n, "NumSampleLoops", "1" },
        { "WAV: labels shorter than their fields", "a.wav",
          wavThenChunks (signal, wavChunk ("LIST", (juce::uint64) shortLabels.getDataSize(), shortLabels.getMemoryBlock())),
          n, "NumCueLabels", "" },
        { "RF64: cue claims 1.6 GB after the audio", "a.wav",
          wavThenChunks (signal, wavChunk ("cue ", 1600000000, twoCues), true), n, "NumCuePoints", "2" },

        { "AIFF: COMT after the sound claims 64,000 notes", "a.aif",
          aiffWithChunks (signal, {}, aiffChunk ("COMT", 2 + 2 * 10, bytesOf ({ be (64000, 2), aiffComments (2) }))),
          n, "NumCueNotes", "2" },
        { "AIFF: MARK before the sound claims 64,000 markers", "a.aif",
          aiffWithChunks (signal, aiffChunk ("MARK", 2 + 3 * 8, bytesOf ({ be (64000, 2), aiffMarkers (3) })), {}),
          n, "NumCuePoints", "3" },
        { "AIFF: MARK too small for its count", "a.aif",
          aiffWithChunks (signal, aiffChunk ("MARK", 0, {}), {}), n, "NumCuePoints", "" },
        { "AIFF: COMT claims 4 GiB after the sound", "a.aif",
          aiffWithChunks (signal, {}, aiffChunk ("COMT", endless, bytesOf ({ be (64000, 2), aiffComments (3) }))),
          n, "NumCueNotes", "3" },
        { "AIFF: INST claims 4 GiB after the sound", "a.aif", aiffWithChunks (signal, {}, aiffChunk ("INST", endless, zeros (20))), n, "", "" },
        { "AIFF: ID3 claims 4 GiB after the sound", "a.aif", aiffWithChunks (signal, {}, aiffChunk ("ID3 ", endless, zeros (30))), n, "", "" },
        { "AIFC: MARK claims 4 GiB after the sound", "a.aifc",
          aiffWithChunks (signal, {}, aiffChunk ("MARK", endless, bytesOf ({ be (64000, 2), aiffMarkers (2) })), true),
          n, "NumCuePoints", "2" },
        // Before the sound, a chunk past the end leaves no sound to read: refused, as always.
        { "AIFC: COMT claims 4 GiB before the sound", "a.aifc",
          aiffWithChunks (signal, aiffChunk ("COMT", endless, bytesOf ({ be (64000, 2) })), {}, true), -1, "", "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.fileName);
        ASSERT_TRUE (writeBytes (file, c.bytes));

        const auto opened = openUnderMemoryLimit (file, c.metadataKey);
        EXPECT_TRUE (opened.finished);
        EXPECT_EQ (opened.length, c.length);
        EXPECT_EQ (opened.metadataValue, juce::String (c.metadataValue));
    }
}

// The exact patches for the recorder's 161-byte file and a cut chunk of odd length:
// the size becomes the even number of bytes the file holds after the header.
TEST (ChunkFit, OversizedChunkIsCutToTheEvenBytesTheFileHolds)
{
    TempDir dir;
    const auto file = dir.file ("endless.wav");
    const auto bytes = wavWithEndlessBext();
    ASSERT_EQ (bytes.getSize(), 161u);
    ASSERT_TRUE (writeBytes (file, bytes));

    // bext's header at 12 + 26 + 12: 103 bytes follow it, an odd number.
    BytePatches expected;
    for (int i = 0; i < 4; ++i)
        expected[50 + 4 + i] = (juce::uint8) (102 >> (8 * i));
    EXPECT_EQ (bexmoor::wavHeaderFixes (file), expected);
}

// Files whose chunks all fit, metadata included, are read exactly as before: no patches.
TEST (ChunkFit, HealthyMetadataChunksGetNoPatches)
{
    TempDir dir;
    const auto signal = makeSignal (2, 1000, 44100.0, 16);

    juce::StringPairArray metadata = juce::WavAudioFormat::createBWAVMetadata ("set", "bexmoor", "ref",
                                                                               juce::Time (2024, 1, 2, 3, 4), 1234, "A=PCM");
    metadata.set ("NumCuePoints", "2");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "10");
    metadata.set ("Cue1Identifier", "2");
    metadata.set ("Cue1Offset", "500");
    metadata.set ("NumCueLabels", "2");
    metadata.set ("CueLabel0Identifier", "1");
    metadata.set ("CueLabel0Text", "intro");
    metadata.set ("CueLabel1Identifier", "2");
    metadata.set ("CueLabel1Text", "drop!");
    metadata.set ("NumCueNotes", "1");
    metadata.set ("CueNote0Identifier", "1");
    metadata.set ("CueNote0Text", "odd");
    metadata.set ("CueNote0TimeStamp", "0");

    for (auto* name : { "meta.wav", "meta.aif" })
    {
        SCOPED_TRACE (name);
        const auto file = dir.file (name);
        ASSERT_TRUE (writeWithJuce (file, signal, 44100.0, 16, metadata));

        BytePatches patches;
        if (file.hasFileExtension ("wav"))
            patches = bexmoor::wavHeaderFixes (file);
        else
            ASSERT_TRUE (bexmoor::aiffHeaderFixes (file, patches));

        EXPECT_EQ (patches, BytePatches());

        auto reader = bexmoor::createReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->metadataValues["NumCuePoints"], "2");
        EXPECT_EQ (reader->lengthInSamples, 1000);
    }
}
