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

// XML nesting n elements, as a damaged or hostile iXML or axml chunk can hold.
juce::MemoryBlock nestedXml (int n)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < n; ++i)
        out << "<a>";
    for (int i = 0; i < n; ++i)
        out << "</a>";
    return out.getMemoryBlock();
}

// A healthy 16-bit mono WAV with one chunk before its audio.
juce::MemoryBlock wavWithChunkBeforeData (const juce::AudioBuffer<float>& signal, const char* id, const juce::MemoryBlock& body)
{
    WavLayout l;
    l.sampleRate = 8000.0;
    l.chunksBeforeData.emplace_back (id, body);
    return makeWav (l, signal);
}

// A mono 8 kHz WAV whose fmt chunk says WAVE_FORMAT_EXTENSIBLE with this many channels.
juce::MemoryBlock wavExtensible (int channels)
{
    const auto guid = bytesOf ({ le (1, 4), le (0x00100000, 4), le (0xAA000080, 4), le (0x719B3800, 4) });
    const auto fmt = bytesOf ({ le (0xFFFE, 2), le ((juce::uint64) channels, 2), le (8000, 4), le (8000 * 2 * (juce::uint64) channels, 4),
                                le (2 * (juce::uint64) channels, 2), le (16, 2), le (22, 2), le (16, 2), le (0, 4), guid });
    const auto body = bytesOf ({ text ("WAVE"), wavChunk ("fmt ", fmt.getSize(), fmt), wavChunk ("data", 400, zeros (400)) });
    return bytesOf ({ text ("RIFF"), le (body.getSize(), 4), body });
}

// An AIFF COMM body: channels, frames, bits and 8000 Hz.
juce::MemoryBlock commBody (int channels, juce::uint64 frames, int bits)
{
    juce::MemoryBlock rate (10, true);
    testaudio::writeExtended80 (static_cast<juce::uint8*> (rate.getData()), 8000.0);
    return bytesOf ({ be ((juce::uint64) channels, 2), be (frames, 4), be ((juce::uint64) bits, 2), rate });
}

// An AIFF "cate" chunk body: a 4-byte count, then each tag padded to its slot.
juce::MemoryBlock cateBody (std::initializer_list<std::pair<const char*, size_t>> tags)
{
    juce::MemoryOutputStream out;
    out << be ((juce::uint64) tags.size(), 4);
    for (auto& [tag, slot] : tags)
        out << bytesOf ({ text (tag), zeros (slot - std::strlen (tag)) });
    return out.getMemoryBlock();
}

// A LIST/INFO body: each item's id, its length and text, padded to an even length.
juce::MemoryBlock infoBody (std::initializer_list<std::pair<const char*, std::string>> items)
{
    juce::MemoryOutputStream out;
    out << text ("INFO");
    for (auto& [id, value] : items)
    {
        out << wavChunk (id, value.size(), juce::MemoryBlock (value.data(), value.size()));
        if (value.size() % 2 == 1)
            out.writeByte (0);
    }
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

    // Recorder metadata as it is written, and 300,000 nested elements (about 2 MB) that
    // overflow the stack of JUCE's XML parser.
    const auto ixml = text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- recorder -->\n<BWFXML>"
                            "<IXML_VERSION>2.10</IXML_VERSION><ASWG><project>Night set</project></ASWG>"
                            "<TRACK_LIST><TRACK CHANNEL_INDEX=\"1\" NAME=\"L/R\"/></TRACK_LIST></BWFXML>");
    const auto deep = nestedXml (300000);
    const auto ebuDeep = bytesOf ({ text ("<ebucore:ebuCoreMain>"), deep, text ("</ebucore:ebuCoreMain>") });
    const auto deepEntity = bytesOf ({ text ("<!DOCTYPE r [<!ENTITY e \""), deep, text ("\">]><r>&e;</r>") });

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
        { "WAV: iXML nests 300,000 elements before the audio", "a.wav", wavWithChunkBeforeData (signal, "iXML", deep), n, "", "" },
        { "WAV: axml nests 300,000 elements after the audio", "a.wav",
          wavThenChunks (signal, wavChunk ("axml", (juce::uint64) ebuDeep.getSize(), ebuDeep)), n, "", "" },
        { "WAV: iXML nests 300,000 elements in an entity", "a.wav", wavWithChunkBeforeData (signal, "iXML", deepEntity), n, "", "" },
        { "WAV: iXML claims 4 GiB and nests 300,000 elements", "a.wav",
          wavThenChunks (signal, wavChunk ("iXML", endless, deep)), n, "", "" },
        { "WAV: well-formed iXML keeps its metadata", "a.wav", wavWithChunkBeforeData (signal, "iXML", ixml), n, "project", "Night set" },
        // JUCE's XML parser turns for ever on an instruction followed by text inside an
        // element, and walks past its buffer on UTF-8 cut short or "&#x" at the end.
        { "WAV: the 34-byte file of one iXML chunk the parser turns on", "a.wav",
          bytesOf ({ text ("RIFF"), le (26, 4), text ("WAVE"), wavChunk ("iXML", 14, text ("<a><?x?>y</a>\n")) }), -1, "", "" },
        { "WAV: iXML the parser turns on, before the audio", "a.wav",
          wavWithChunkBeforeData (signal, "iXML", text ("<BWFXML><?x?>y<ASWG><project>p</project></ASWG></BWFXML>")), n, "project", "" },
        { "WAV: axml the parser turns on, after the audio", "a.wav",
          wavThenChunks (signal, wavChunk ("axml", 14, text ("<a><?x?>y</a>\n"))), n, "", "" },
        { "WAV: iXML cut inside a UTF-8 sequence", "a.wav", wavWithChunkBeforeData (signal, "iXML", text ("<a>\xe2\x82")), n, "", "" },
        { "WAV: iXML ending in a character reference cut short", "a.wav", wavWithChunkBeforeData (signal, "iXML", text ("<a>&#x")), n, "", "" },
        // More channels than any file is opened with: JUCE would build a layout of 200
        // (undefined channel types past 128) before the file is refused.
        { "WAV: WAVE_FORMAT_EXTENSIBLE with 200 channels", "a.wav", wavExtensible (200), -1, "", "" },
        // JUCE takes the last COMM's count as the length, unchecked against the sound.
        { "AIFF: a second COMM after the sound claims 2^31 - 1 frames", "a.aif",
          aiffWithChunks (signal, {}, aiffChunk ("COMM", 18, commBody (1, 0x7FFFFFFF, 16))), n, "", "" },
        { "AIFF: a second COMM after the sound with 8-bit stereo frames", "a.aif",
          aiffWithChunks (signal, {}, aiffChunk ("COMM", 18, commBody (2, 0x7FFFFFFF, 8))), n, "", "" },
        // JUCE tests three bytes at each of its steps through a category chunk.
        { "AIFF: a category chunk of 5 bytes", "a.aif",
          aiffWithChunks (signal, aiffChunk ("cate", 5, bytesOf ({ zeros (4), text ("A"), zeros (1) })), {}), n, "", "" },
        { "AIFF: a category chunk's tags are read", "a.aif",
          aiffWithChunks (signal, aiffChunk ("cate", 4 + 118 + 50, cateBody ({ { "Electronic/Dance", 118 }, { "Loop", 50 } })), {}),
          n, "apple tag", "Electronic/Dance;Loop" },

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

namespace
{
juce::MemoryBlock seenThroughPatches (juce::MemoryBlock bytes, const BytePatches& patches)
{
    for (auto& [offset, value] : patches)
        if (offset < (juce::int64) bytes.getSize())
            bytes[(size_t) offset] = (char) value;
    return bytes;
}

size_t lastOffsetOf (const juce::MemoryBlock& bytes, const char* id)
{
    const auto all = std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return all.rfind (id);
}
} // namespace

// What the readers are shown of a chunk they would loop on or read past: hidden (its
// name spoilt), or its count or length held to its bytes; what they can take is shown
// as it is. The table gives the bytes a reader sees from the chunk's header on.
TEST (ChunkFit, ChunksTheReadersWouldLoopOnOrOverrunAreHiddenOrHeld)
{
    TempDir dir;
    const int n = 100;
    const auto signal = makeSignal (1, n, 8000.0, 16);
    const auto ixml = text ("<BWFXML><ASWG><project>caf\xc3\xa9 &amp; bar</project></ASWG></BWFXML>");

    struct Case
    {
        const char* name;
        const char* fileName;
        juce::MemoryBlock bytes;
        const char* id;    // the last chunk of this id in the file
        std::string seen;  // what the reader sees from its header on
    };

    const auto seenOf = [] (const juce::MemoryBlock& header) { return std::string (static_cast<const char*> (header.getData()), header.getSize()); };
    const auto keepOf = [&] (const juce::MemoryBlock& bytes, const char* id, size_t length)
    {
        const auto at = lastOffsetOf (bytes, id);
        return std::string (static_cast<const char*> (bytes.getData()) + at, length);
    };

    const auto infoOdd = wavWithChunkBeforeData (signal, "LIST", infoBody ({ { "INAM", "Night" }, { "IART", std::string ("DJ Test\0", 8) } }));
    const auto infoUnknown = wavWithChunkBeforeData (signal, "LIST", infoBody ({ { "IXYZ", std::string ("abc\0", 4) }, { "iart", std::string ("DJ\0\0", 4) } }));
    const auto cateHealthy = aiffWithChunks (signal, aiffChunk ("cate", 4 + 118 + 50, cateBody ({ { "Electronic/Dance", 118 }, { "Loop", 50 } })), {});
    const auto wavIxml = wavWithChunkBeforeData (signal, "iXML", ixml);

    const Case cases[] = {
        { "iXML the parser turns on", "a.wav", wavWithChunkBeforeData (signal, "iXML", text ("<a><?x?>y</a>")), "iXML", "-XML" },
        { "iXML cut inside a UTF-8 sequence", "a.wav", wavWithChunkBeforeData (signal, "iXML", text ("<a>\xe2\x82")), "iXML", "-XML" },
        { "axml after the audio, not UTF-8", "a.wav", wavThenChunks (signal, wavChunk ("axml", 4, text ("<a>\xff"))), "axml", "-xml" },
        { "iXML that the parser takes", "a.wav", wavIxml, "iXML", keepOf (wavIxml, "iXML", 8) },
        { "fmt with 200 channels shows none", "a.wav", wavExtensible (200), "fmt ", seenOf (bytesOf ({ text ("fmt "), le (40, 4), le (0xFFFE, 2), le (0, 2) })) },
        { "fmt with 64 channels is left", "a.wav", wavExtensible (64), "fmt ", seenOf (bytesOf ({ text ("fmt "), le (40, 4), le (0xFFFE, 2), le (64, 2) })) },
        { "an odd INFO item shows its pad byte", "a.wav", infoOdd, "INAM", seenOf (bytesOf ({ text ("INAM"), le (6, 4), text ("Night"), zeros (1), text ("IART"), le (8, 4) })) },
        { "an INFO item the reader does not know shows the next one's name", "a.wav", infoUnknown, "IXYZ",
          seenOf (bytesOf ({ text ("IART"), le (4, 4), text ("abc"), zeros (1), text ("iart"), le (4, 4) })) },
        { "a category chunk of 5 bytes", "a.aif", aiffWithChunks (signal, aiffChunk ("cate", 5, bytesOf ({ zeros (4), text ("A"), zeros (1) })), {}), "cate", "-ate" },
        { "a category tag that is not UTF-8", "a.aif",
          aiffWithChunks (signal, aiffChunk ("cate", 4 + 50, cateBody ({ { "Abc\xff", 50 } })), {}), "cate", "-ate" },
        { "a category chunk the reader takes", "a.aif", cateHealthy, "cate", keepOf (cateHealthy, "cate", 8) },
        { "a second COMM after the sound", "a.aif", aiffWithChunks (signal, {}, aiffChunk ("COMM", 18, commBody (1, 0x7FFFFFFF, 16))), "COMM",
          seenOf (bytesOf ({ text ("COMM"), be (18, 4), be (1, 2), be (n, 4) })) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.fileName);
        ASSERT_TRUE (writeBytes (file, c.bytes));

        BytePatches patches;
        if (file.hasFileExtension ("wav"))
            patches = bexmoor::wavHeaderFixes (file);
        else
            ASSERT_TRUE (bexmoor::aiffHeaderFixes (file, patches));

        const auto at = lastOffsetOf (c.bytes, c.id);
        ASSERT_NE (at, std::string::npos);
        const auto seen = seenThroughPatches (c.bytes, patches);
        EXPECT_EQ (std::string (static_cast<const char*> (seen.getData()) + at, c.seen.size()), c.seen);
    }
}
