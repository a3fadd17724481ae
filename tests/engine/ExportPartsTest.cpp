// The pieces an export is built from: the encoder binding, the integer conversion
// with its dither, the same-file rule, the checked stream and the final move.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

#include "engine/ExportFile.h"
#include "engine/ExportStream.h"
#include "engine/Lame.h"
#include "engine/SameFile.h"
#include "engine/SampleConversion.h"
#include "engine/WriterFactory.h"
#include "support/TestAudio.h"
#include "support/FileSizeLimit.h"

using namespace bexmoor;

namespace
{
// Looks for the distribution's libmp3lame.so.0 in three library folders in turn and returns the
// first one that exists as a file. When none exists it returns an empty File, which the test's
// first assertion then rejects.
juce::File systemLame()
{
    for (auto dir : { "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib" })
    {
        juce::File f (juce::String (dir) + "/libmp3lame.so.0");
        if (f.existsAsFile())
            return f;
    }
    return {};
}

// Asks the dynamic loader which shared object holds the given code address. It returns an empty
// string for a null pointer or when dladdr cannot place the address, so a comparison with an
// expected path fails instead of crashing.
juce::String libraryOf (const void* function)
{
    Dl_info where {};
    if (function == nullptr || dladdr (function, &where) == 0 || where.dli_fname == nullptr)
        return {};
    return juce::File (where.dli_fname).getFullPathName();
}

// A library with LAME's first functions but not lame_get_lametag_frame and lame_close.
juce::File buildIncompleteLame (const testaudio::TempDir& dir)
{
    // Each stub ignores its handle and returns its argument or zero, which is just enough for the
    // symbols to resolve. A binding must still pass this library over, because it has no
    // lame_get_lametag_frame or lame_close.
    auto source = dir.file ("stub.c");
    source.replaceWithText ("void* lame_init(void){return 0;}\n"
                            "int lame_set_num_channels(void* h,int v){(void)h;return v;}\n"
                            "int lame_set_in_samplerate(void* h,int v){(void)h;return v;}\n"
                            "int lame_set_out_samplerate(void* h,int v){(void)h;return v;}\n"
                            "int lame_set_mode(void* h,int v){(void)h;return v;}\n"
                            "int lame_set_VBR(void* h,int v){(void)h;return v;}\n"
                            "int lame_set_brate(void* h,int v){(void)h;return v;}\n"
                            "int lame_set_quality(void* h,int v){(void)h;return v;}\n"
                            "void lame_set_write_id3tag_automatic(void* h,int v){(void)h;(void)v;}\n"
                            "int lame_init_params(void* h){(void)h;return 0;}\n"
                            "int lame_encode_buffer_ieee_float(void* h,const float* l,const float* r,int n,unsigned char* b,int s){(void)h;(void)l;(void)r;(void)n;(void)b;(void)s;return 0;}\n"
                            "int lame_encode_flush(void* h,unsigned char* b,int s){(void)h;(void)b;(void)s;return 0;}\n");
    auto library = dir.file ("libincomplete.so");
    // When the C compiler is missing or fails, an empty File comes back and the test's existence
    // check stops there.
    if (! testaudio::runTool ({ "cc", "-shared", "-fPIC", "-o", library.getFullPathName(), source.getFullPathName() }))
        return {};
    return library;
}
}

TEST (Lame, SearchOrderAndFallThrough)
{
    const auto lame = systemLame();
    ASSERT_TRUE (lame.existsAsFile()) << "Debian's libmp3lame0 is needed for this test";

    testaudio::TempDir dir;
    const auto incomplete = buildIncompleteLame (dir);
    ASSERT_TRUE (incomplete.existsAsFile());
    // A byte-for-byte copy of the system library under another path lets libraryOf tell which of
    // two identical libraries a binding resolved from.
    const auto copy = dir.file ("libmp3lame-copy.so.0");
    ASSERT_TRUE (lame.copyFileTo (copy));

    // The environment variable comes first, then beside the executable, then the loader.
    const auto outside = juce::SystemStats::getEnvironmentVariable ("BEXMOOR_LAME", {});
    ::setenv ("BEXMOOR_LAME", copy.getFullPathName().toRawUTF8(), 1);
    // The candidates are read while the variable is set, and it is removed at once. A value the
    // surrounding environment had is put back only after the unset count has been checked.
    const auto candidates = Lame::candidates();
    ::unsetenv ("BEXMOOR_LAME");
    ASSERT_EQ (candidates.size(), 3);
    EXPECT_EQ (candidates[0], copy.getFullPathName());
    EXPECT_EQ (candidates[1], juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                  .getSiblingFile ("libmp3lame.so.0").getFullPathName());
    EXPECT_EQ (candidates[2], "libmp3lame.so.0");
    EXPECT_EQ (Lame::candidates().size(), 2); // unset: not a candidate
    if (outside.isNotEmpty())
        ::setenv ("BEXMOOR_LAME", outside.toRawUTF8(), 1);

    {
        // A complete library named first wins over the system's.
        Lame binding ({ copy.getFullPathName(), "libmp3lame.so.0" });
        ASSERT_TRUE (binding.isLoaded());
        // Casting the function pointer to void* gives dladdr an address inside whichever library
        // supplied lame_init.
        EXPECT_EQ (libraryOf (reinterpret_cast<void*> (binding.lame_init)), copy.getFullPathName());
    }
    {
        // A missing file, a folder and a library lacking functions are passed over.
        Lame binding ({ dir.file ("missing.so").getFullPathName(), dir.folder().getFullPathName(),
                        incomplete.getFullPathName(), lame.getFullPathName() });
        ASSERT_TRUE (binding.isLoaded());
        // The candidates are tried in order. lame_close coming from the fourth path shows that the
        // missing file, the folder and the stub were each rejected.
        EXPECT_EQ (libraryOf (reinterpret_cast<void*> (binding.lame_close)), lame.getFullPathName());
        // The stub has no lame_get_lametag_frame, so a non-null pointer here also shows the
        // functions were not mixed from two libraries.
        EXPECT_NE (binding.lame_get_lametag_frame, nullptr);
    }
    {
        // Nothing usable: not loaded, and no pointer of the incomplete library survives.
        Lame binding ({ incomplete.getFullPathName(), dir.file ("missing.so").getFullPathName() });
        EXPECT_FALSE (binding.isLoaded());
        // The stub does define lame_init and lame_encode_flush, so both being null shows that
        // pointers resolved from a rejected library are cleared.
        EXPECT_EQ (binding.lame_init, nullptr);
        EXPECT_EQ (binding.lame_encode_flush, nullptr);
    }

    // The process's binding finds a complete library.
    EXPECT_TRUE (Lame::get().isLoaded());
    // Every call returns one shared instance.
    EXPECT_EQ (&Lame::get(), &Lame::get());
    {
        Lame none (juce::StringArray {});
        // While forced is alive, Lame::get returns the empty binding. Once the scope ends, the
        // process binding is back, as the next check confirms.
        Lame::ScopedOverride forced (none);
        EXPECT_FALSE (Lame::get().isLoaded());
    }
    EXPECT_TRUE (Lame::get().isLoaded());
}

// Each next() advances state, so the four values depend on both the starting seed and the three
// shifts.
TEST (SampleConversion, DitherGeneratorIsMarsagliaXorshiftFromTheFixedSeed)
{
    // Values computed independently from s ^= s<<13; s ^= s>>17; s ^= s<<5.
    DitherNoise noise;
    EXPECT_EQ (noise.next(), 0x510c4619u);
    EXPECT_EQ (noise.next(), 0xe02e553eu);
    EXPECT_EQ (noise.next(), 0x7bb98f3au);
    EXPECT_EQ (noise.next(), 0x0183a8b5u);
}

TEST (SampleConversion, ExactWhereUntouchedDitheredWhereGained)
{
    // bits is the output width. expected is compared with the left-justified output shifted right
    // by 32 - bits.
    struct Case
    {
        int bits;
        float x, gain;
        juce::int64 expected; // right-justified value
    };
    // Gain exactly 1: plain rounding, clamped, never dithered.
    const Case exact[] = {
        { 16, 12345.0f / 32768.0f, 1.0f, 12345 },
        { 16, -12345.0f / 32768.0f, 1.0f, -12345 },
        { 24, 4194303.0f / 8388608.0f, 1.0f, 4194303 },
        { 24, 1.0f, 1.0f, 8388607 },
        { 24, 2.0f, 1.0f, 8388607 },
        { 24, -1.0f, 1.0f, -8388608 },
        { 24, -3.0f, 1.0f, -8388608 },
        { 16, 1.5f, 1.0f, 32767 },
        { 16, -1.5f, 1.0f, -32768 },
        { 8, 0.5f, 1.0f, 64 },
        { 16, 2.5f / 32768.0f, 1.0f, 3 },   // halves away from zero
        { 16, -2.5f / 32768.0f, 1.0f, -3 },
        { 32, 0.25f, 1.0f, 536870912 },
        { 32, 1.0f, 1.0f, 2147483647 },
        { 32, -1.0f, 1.0f, -2147483648LL },
    };
    // A fresh generator for each case, so the state check sees only whether this one conversion
    // drew noise.
    for (const auto& c : exact)
    {
        DitherNoise noise;
        int out = 0;
        toIntegers (&c.x, &c.gain, 1, c.bits, noise, &out);
        // The arithmetic shift recovers the signed value. For example, at 16 bits 12345 is stored
        // as 12345 << 16 and comes back as 12345.
        EXPECT_EQ ((juce::int64) (out >> (32 - c.bits)), c.expected) << c.bits << " bits, x " << c.x;
        // The low 32 - bits bits must be zero. At 32 bits the mask is 0, so this check always
        // holds there.
        EXPECT_EQ (out & ((1LL << (32 - c.bits)) - 1), 0) << "left-justified";
        // The state still equals the fixed seed only if next() was never called.
        EXPECT_EQ (noise.state, 0x9E3779B9u) << "no dither drawn";
    }

    // Gain 0.5 at 16 bits, values worked out by hand from the same generator:
    // silence draws nothing, every other sample draws two values.
    const float x[] = { 0.15f, -0.35f, 0.0f, 0.75f, -0.75f, 0.061728f };
    const float g[] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    // These are not halved: 0.75 gives 24576, which is 0.75 × 32768, and 0.15 gives 4915 from
    // 4915.2. Here the gain does not scale the sample; a gain other than 1 only makes the
    // conversion dither.
    const juce::int64 expected[] = { 4915, -11468, 0, 24576, -24576, 2023 };
    DitherNoise noise;
    int out[6] {};
    toIntegers (x, g, 6, 16, noise, out);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (out[i] >> 16, expected[i]) << i;
    DitherNoise tenDraws;
    for (int i = 0; i < 10; ++i)
        tenDraws.next();
    // Five non-silent samples at two draws each make ten. The zero at index 2 must draw nothing,
    // or the two states would differ.
    EXPECT_EQ (noise.state, tenDraws.state);

    // 32-bit output is never dithered, even where the gain changes the signal.
    DitherNoise none;
    const float half = 0.5f, y = 0.3f;
    int out32 = 0;
    toIntegers (&y, &half, 1, 32, none, &out32);
    EXPECT_EQ (none.state, 0x9E3779B9u);
    // As above, the 0.5 gain does not enter the result: it is 0.3 × 2^31 rounded.
    EXPECT_EQ (out32, (int) std::llround (0.3f * 2147483648.0));
}

TEST (SampleConversion, DitherIsOneLsbEitherWayAndUnbiased)
{
    constexpr int n = 200000;
    // Each input sits a quarter LSB above 1000 at 16 bits. The 0.999 gain makes every conversion
    // dither.
    std::vector<float> x ((size_t) n, 1000.25f / 32768.0f), g ((size_t) n, 0.999f);
    std::vector<int> out ((size_t) n);
    DitherNoise noise;
    toIntegers (x.data(), g.data(), n, 16, noise, out.data());
    double sum = 0;
    for (auto v : out)
    {
        // Shifting by 16 takes the 16-bit value out of its left-justified int.
        const int q = v >> 16;
        EXPECT_GE (q, 999);
        EXPECT_LE (q, 1002);
        sum += q;
    }
    // A plain rounding would give 1000 every time. A mean at the input's 1000.25 shows the dither
    // adds no bias across 200,000 draws.
    EXPECT_NEAR (sum / n, 1000.25, 0.01);
}

TEST (SameFile, EveryPathToTheRecordingIsCaught)
{
    testaudio::TempDir dir;
    const auto recording = dir.file ("Set.wav");
    ASSERT_TRUE (recording.replaceWithText ("audio"));
    const auto other = dir.file ("Other.wav");
    ASSERT_TRUE (other.replaceWithText ("other"));

    const auto linkToRecording = dir.file ("link.wav");
    ASSERT_TRUE (recording.createSymbolicLink (linkToRecording, true));
    const auto hardLink = dir.file ("hard.wav");
    // POSIX link gives the recording a second name for the same inode, which only an inode
    // comparison can match.
    ASSERT_EQ (::link (recording.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    const auto linkToNowhere = dir.file ("dangling.wav");
    // gone.wav is never created, so this link dangles and must not match anything.
    ASSERT_TRUE (dir.file ("gone.wav").createSymbolicLink (linkToNowhere, true));
    const auto folder = dir.file ("sub");
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_TRUE (isSameFile (recording, recording));
    // set.WAV is never created on disk. This match comes from comparing names without regard to
    // letter case, not from the file system.
    EXPECT_TRUE (isSameFile (recording, dir.file ("set.WAV")));             // letter case
    EXPECT_TRUE (isSameFile (recording, linkToRecording));                 // target links to it
    EXPECT_TRUE (isSameFile (linkToRecording, recording));                 // recording is a link
    EXPECT_TRUE (isSameFile (recording, hardLink));                        // same inode
    // Going through sub/.. yields a different string for the same file.
    EXPECT_TRUE (isSameFile (recording, folder.getChildFile ("../Set.wav")));

    EXPECT_FALSE (isSameFile (recording, other));
    EXPECT_FALSE (isSameFile (recording, dir.file ("Set (Leveled).wav")));
    EXPECT_FALSE (isSameFile (recording, linkToNowhere));
    EXPECT_FALSE (isSameFile (recording, folder));
}

TEST (ExportStream, ShortWritesOfAFullDiskAreCaught)
{
    testaudio::TempDir dir;
    std::vector<char> chunk (10000, 'x');

    {
        // Twenty 10,000-byte chunks, then four bytes rewritten at the start, so the size stays
        // 200,000.
        ExportStream stream (dir.file ("ok.bin"));
        ASSERT_TRUE (stream.openedOk());
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE (stream.write (chunk.data(), chunk.size()));
        ASSERT_TRUE (stream.setPosition (0));
        ASSERT_TRUE (stream.write ("head", 4));
        // close reports whether every byte reached the file.
        EXPECT_TRUE (stream.close());
        EXPECT_EQ (dir.file ("ok.bin").getSize(), 200000);
    }
    {
        // The file system takes 150,000 bytes. Buffered writes all "succeed"; the seek
        // back to the header empties the buffer and JUCE drops the short write silently.
        testaudio::FileSizeLimit limit (150000);
        ExportStream stream (dir.file ("full.bin"));
        ASSERT_TRUE (stream.openedOk());
        // Fourteen chunks reach 140,000 bytes. The fifty 300-byte writes add 15,000 more, passing
        // the limit by 5,000. Their results, and those of the seek and header write, are ignored,
        // because only close has to report the loss.
        for (int i = 0; i < 14; ++i)
            ASSERT_TRUE (stream.write (chunk.data(), chunk.size()));
        for (int i = 0; i < 50; ++i)
            stream.write (chunk.data(), 300);
        stream.setPosition (0);
        stream.write ("head", 4);
        EXPECT_FALSE (stream.close());
    }
    // A missing parent folder is not created, so opening fails.
    EXPECT_FALSE (ExportStream (dir.file ("no/such/folder/x.bin")).openedOk());
}

TEST (ExportFile, TemporaryBesideTheTargetAndGoneAfterwards)
{
    testaudio::TempDir dir;
    const auto target = dir.file ("Set (Leveled).wav");
    juce::File tempPath;
    {
        // The temporary file sits beside the target under a derived name. Left without
        // moveIntoPlace, it is deleted when temp goes out of scope, and the target is never made.
        ExportFile temp (target);
        tempPath = temp.getFile();
        EXPECT_EQ (tempPath.getParentDirectory(), dir.folder());
        EXPECT_TRUE (tempPath.getFileName().startsWith ("Set (Leveled)_temp"));
        EXPECT_EQ (tempPath.getFileExtension(), ".wav");
        ASSERT_TRUE (tempPath.replaceWithText ("partial"));
    }
    EXPECT_FALSE (tempPath.exists());
    EXPECT_FALSE (target.exists());
}

TEST (ExportFile, MoveIntoPlaceReplacesOrLeavesTheTargetAlone)
{
    testaudio::TempDir dir;
    const auto target = dir.file ("out.wav");
    ASSERT_TRUE (target.replaceWithText ("old"));
    {
        ExportFile temp (target);
        ASSERT_TRUE (temp.getFile().replaceWithText ("new"));
        // On success the target now holds the new bytes and the temporary name no longer exists.
        EXPECT_TRUE (moveIntoPlace (temp));
        EXPECT_FALSE (temp.getFile().exists());
    }
    EXPECT_EQ (target.loadFileAsString(), "new");

    // A target that became a non-empty folder cannot be replaced: the temporary file
    // goes, the folder stays.
    const auto blocked = dir.file ("blocked.wav");
    // Creating blocked.wav/inside turns the target path into a non-empty folder.
    ASSERT_TRUE (blocked.getChildFile ("inside").create());
    {
        ExportFile temp (blocked);
        ASSERT_TRUE (temp.getFile().replaceWithText ("new"));
        // With a second argument of 1 the move returns false, and the temporary file is removed
        // all the same.
        EXPECT_FALSE (moveIntoPlace (temp, 1));
        EXPECT_FALSE (temp.getFile().exists());
    }
    EXPECT_TRUE (blocked.getChildFile ("inside").existsAsFile());
}

TEST (WriterFactory, ThirtyTwoBitIntegerWavIsLabelledInteger)
{
    testaudio::TempDir dir;
    juce::WavAudioFormat wav;
    for (int channels : { 2, 6 }) // plain and extensible "fmt " chunks
    {
        const auto file = dir.file ("int32-" + juce::String (channels) + ".wav");
        WriterOptions options;
        options.numChannels = channels;
        options.bitsPerSample = 32;
        options.floatingPoint = false;

        std::vector<std::vector<int>> data ((size_t) channels, std::vector<int> (100));
        std::vector<const int*> pointers;
        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < 100; ++i)
                data[(size_t) c][(size_t) i] = (i * 21474836 + c * 7) * (i % 2 == 0 ? 1 : -1) + 1;
            pointers.push_back (data[(size_t) c].data());
        }
        // JUCE's write takes a null-terminated array of channel pointers.
        pointers.push_back (nullptr);

        {
            ExportStream stream (file);
            auto writer = createWriterFor (wav, stream, options);
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->write (pointers.data(), 100));
            // The writer is destroyed before the stream closes, so its final header writes go
            // through the stream and are covered by close's result.
            writer.reset();
            ASSERT_TRUE (stream.close());
        }
        // finishWrittenFile works on the closed file on disk, before anything reads it back.
        ASSERT_TRUE (finishWrittenFile (wav, options, file));

        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        // The file must be labelled integer at 32 bits, and every sample must round-trip exactly.
        EXPECT_FALSE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        std::vector<std::vector<int>> back ((size_t) channels, std::vector<int> (100));
        std::vector<int*> backPointers;
        for (auto& b : back)
            backPointers.push_back (b.data());
        ASSERT_TRUE (reader->read (backPointers.data(), channels, 0, 100, false));
        EXPECT_EQ (back, data);
    }

    // Float stays float.
    const auto floatFile = dir.file ("float.wav");
    WriterOptions floats;
    floats.bitsPerSample = 32;
    floats.floatingPoint = true;
    {
        ExportStream stream (floatFile);
        auto writer = createWriterFor (wav, stream, floats);
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> buffer (2, 10);
        buffer.clear();
        // A single non-zero sample in an otherwise silent stereo buffer.
        buffer.setSample (0, 3, 0.25f);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, 10));
        writer.reset();
        ASSERT_TRUE (stream.close());
    }
    ASSERT_TRUE (finishWrittenFile (wav, floats, floatFile));
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (floatFile.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // With floatingPoint set, the same path keeps the float label.
    EXPECT_TRUE (reader->usesFloatingPointData);
}
