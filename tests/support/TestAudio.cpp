/*
 * Supplies audio test material: a temporary folder removed on destruction, a repeatable test
 * signal, files written through JUCE's writers, and WAV and AIFF bytes assembled by hand. The hand
 * builders encode samples with encodePcm, write each size field as a placeholder, then patch it
 * with putLE or putBE. Any layout field that is set replaces the value the builder would compute,
 * so a header can disagree with its data. runTool, readAll and maxDifference support round-trip
 * checks.
 */
#include "TestAudio.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace testaudio
{
// mkdtemp makes the folder in one step: ctest runs test processes side by side,
// and a look for a free name followed by a create lets two of them share (and
// then delete) one folder.
TempDir::TempDir()
{
    // mkdtemp replaces the six X's with a unique suffix in place.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("bexmoor-test-XXXXXX").getFullPathName().toStdString();
    // The system temp folder must exist for mkdtemp to create a folder inside it.
    juce::File::getSpecialLocation (juce::File::tempDirectory).createDirectory();

    if (::mkdtemp (pattern.data()) != nullptr)
        dir = juce::File (pattern);
}

TempDir::~TempDir()
{
    dir.deleteRecursively();
}

juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate, int bits, juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);
    // Float keeps 24 significant bits, so finer steps would not survive a round trip.
    const double scale = bits > 0 ? std::ldexp (1.0, juce::jmin (bits, 24) - 1) : 0.0;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        // Each channel gets its own pair of tones. At 8000 Hz, channel 0 keeps 3150 Hz, while
        // channel 1's 3260 Hz is capped to 0.4·8000 = 3200.
        const double f1 = 220.0 * (ch + 1), f2 = 3150.0 + 110.0 * ch;

        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            // The amplitudes 0.45 + 0.25 + 0.1 keep each sample within about ±0.8, and the same
            // seed gives the same buffer.
            double v = 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * f1 * t)
                     + 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * juce::jmin (f2, sampleRate * 0.4) * t)
                     + 0.1 * (random.nextDouble() * 2.0 - 1.0);

            // With bits 16 the scale is 32768, so each value snaps to a multiple of 1/32768; bits
            // 0 leaves values unquantised.
            if (scale > 0.0)
                v = std::round (v * scale) / scale;

            out[i] = (float) v;
        }
    }

    return buffer;
}

bool writeWithJuce (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits,
                    const juce::StringPairArray& metadata)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto ext = file.getFileExtension().toLowerCase();

    // The extension is compared in lower case; any other extension, including .mp3, returns false
    // without touching the file.
    if (ext == ".wav" || ext == ".wave" || ext == ".bwf")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (ext == ".aif" || ext == ".aiff" || ext == ".aifc")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (ext == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        return false;

    // JUCE's FileOutputStream appends to an existing file, so the old file is removed first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bits, metadata, 0));

    // A writer that rejects the rate, channel count or bit depth comes back null; the stream is
    // still owned here and is freed.
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

// Overwrites numBytes bytes at offset, low byte first: 0x1234 over 2 bytes becomes 34 12. The
// block must already reach offset + numBytes.
void putLE (juce::MemoryBlock& block, size_t offset, juce::uint64 value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        block[offset + (size_t) i] = (char) (juce::uint8) (value >> (8 * i));
}

// Writes high byte first instead: 0x1234 becomes 12 34.
void putBE (juce::MemoryBlock& block, size_t offset, juce::uint64 value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        block[offset + (size_t) i] = (char) (juce::uint8) (value >> (8 * (numBytes - 1 - i)));
}

juce::MemoryBlock encodePcm (const juce::AudioBuffer<float>& samples, int bits, bool isFloat, bool bigEndian)
{
    // Each sample takes bits / 8 bytes, so 24 bits take 3; frames are interleaved channel by
    // channel.
    const int bytes = bits / 8;
    const int channels = samples.getNumChannels();
    juce::MemoryBlock out ((size_t) samples.getNumSamples() * (size_t) channels * (size_t) bytes, true);
    size_t pos = 0;

    for (int i = 0; i < samples.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const float x = samples.getSample (ch, i);
            juce::uint64 word;

            if (isFloat)
            {
                juce::uint32 b;
                // Float samples keep their raw 32-bit pattern, while bits still sets how many
                // bytes are written.
                std::memcpy (&b, &x, 4);
                word = b;
            }
            else
            {
                const double full = std::ldexp (1.0, bits - 1);
                auto v = (juce::int64) std::llround ((double) x * full);
                // The value is scaled by 2^(bits-1) and clamped: in 16 bits, 1.0 becomes 32767 and
                // -1.0 becomes -32768.
                v = juce::jlimit ((juce::int64) -full, (juce::int64) full - 1, v);

                if (bits == 8 && ! bigEndian)
                    v += 128; // WAV's 8-bit samples are unsigned, AIFF's signed

                // Negative values keep their two's-complement low bytes, so -1 in 16 bits becomes
                // FF FF.
                word = (juce::uint64) v;
            }

            if (bigEndian)
                putBE (out, pos, word, bytes);
            else
                putLE (out, pos, word, bytes);

            pos += (size_t) bytes;
        }
    }

    return out;
}

namespace
{
void appendId (juce::MemoryOutputStream& out, const char* id)
{
    out.write (id, 4);
}

void appendLE (juce::MemoryOutputStream& out, juce::uint64 value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        out.writeByte ((char) (juce::uint8) (value >> (8 * i)));
}

void appendBE (juce::MemoryOutputStream& out, juce::uint64 value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        out.writeByte ((char) (juce::uint8) (value >> (8 * (numBytes - 1 - i))));
}
} // namespace

juce::MemoryBlock makeWav (const WavLayout& layout, const juce::AudioBuffer<float>& samples)
{
    const auto pcm = encodePcm (samples, layout.bits, layout.isFloat, false);
    const int channels = samples.getNumChannels();
    // Bytes per frame: 2 channels of 24 bits give 6.
    const int blockAlign = channels * layout.bits / 8;

    juce::MemoryOutputStream out;
    appendId (out, layout.rf64 ? "RF64" : "RIFF");
    appendLE (out, 0, 4); // RIFF size, filled in below
    appendId (out, "WAVE");

    size_t ds64Offset = 0;

    // The ds64 body is 28 bytes: the RIFF size and data size of 8 bytes each (patched below from
    // ds64Offset), the sample count in 8, and a table count of 0 in 4.
    if (layout.rf64 && layout.ds64)
    {
        appendId (out, "ds64");
        appendLE (out, 28, 4);
        ds64Offset = (size_t) out.getPosition();
        appendLE (out, 0, 8);
        appendLE (out, 0, 8);
        appendLE (out, (juce::uint64) samples.getNumSamples(), 8);
        appendLE (out, 0, 4);
    }

    appendId (out, "fmt ");
    // A non-zero validBits selects the 40-byte extensible form with tag 0xFFFE; otherwise the
    // chunk is 16 bytes with tag 3 for float or 1 for integer PCM.
    appendLE (out, layout.validBits > 0 ? 40 : 16, 4);
    appendLE (out, layout.validBits > 0 ? 0xFFFE : (layout.isFloat ? 3 : 1), 2);
    appendLE (out, (juce::uint64) channels, 2);
    appendLE (out, (juce::uint64) layout.sampleRate, 4);
    // Bytes per second, e.g. 44100 × 4 = 176400 for 16-bit stereo.
    appendLE (out, (juce::uint64) (layout.sampleRate * blockAlign), 4);
    appendLE (out, (juce::uint64) blockAlign, 2);
    appendLE (out, (juce::uint64) layout.bits, 2);

    if (layout.validBits > 0)
    {
        static const juce::uint8 subFormat[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        // 22 counts the bytes that follow: 2 for valid bits, 4 for the channel mask and 16 for the
        // sub-format.
        appendLE (out, 22, 2);
        appendLE (out, (juce::uint64) layout.validBits, 2);
        appendLE (out, channels == 1 ? 4 : 3, 4); // front centre, or front left and right
        out.write (subFormat, 16);
    }

    for (auto& chunk : layout.chunksBeforeData)
    {
        // Only the id's first four bytes are written; an odd-sized body gets a zero pad byte that
        // its size field leaves out.
        out.write (chunk.first.toRawUTF8(), 4);
        appendLE (out, chunk.second.getSize(), 4);
        out.write (chunk.second.getData(), chunk.second.getSize());

        if (chunk.second.getSize() % 2 != 0)
            out.writeByte (0);
    }

    appendId (out, "data");
    const auto dataSizeOffset = (size_t) out.getPosition();
    appendLE (out, 0, 4);
    out.write (pcm.getData(), pcm.getSize());
    // extraData trails the samples in the file but is left out of the default data size.
    out.write (layout.extraData.getData(), layout.extraData.getSize());

    auto block = out.getMemoryBlock();
    const auto total = (juce::uint64) block.getSize();
    const auto realData = (juce::uint64) pcm.getSize();

    if (layout.rf64)
    {
        // RF64 puts 0xFFFFFFFF in the 32-bit size fields unless overridden; the real sizes go in
        // ds64 when it is present.
        putLE (block, 4, layout.riffSize.value_or (0xFFFFFFFFu), 4);
        putLE (block, dataSizeOffset, layout.dataSize.value_or (0xFFFFFFFFu), 4);

        if (ds64Offset != 0)
        {
            putLE (block, ds64Offset, layout.ds64RiffSize.value_or (total - 8), 8);
            putLE (block, ds64Offset + 8, layout.ds64DataSize.value_or (realData), 8);
        }
    }
    else
    {
        // The RIFF size counts everything after its own field: 16-bit stereo with 10 frames gives
        // a total of 84 bytes and a size of 76.
        putLE (block, 4, layout.riffSize.value_or ((juce::uint32) (total - 8)), 4);
        putLE (block, dataSizeOffset, layout.dataSize.value_or ((juce::uint32) realData), 4);
    }

    return block;
}

// Writes an 80-bit big-endian extended value: 2 bytes of biased exponent, then a 64-bit mantissa
// whose top bit is explicit. For 44100, frexp gives exponent 16, so the exponent bytes are 40 0E
// and the mantissa begins AC 44. Zero or negative values leave all ten bytes zero.
void writeExtended80 (juce::uint8* dest, double value)
{
    std::memset (dest, 0, 10);

    if (value <= 0.0)
        return;

    int exponent = 0;
    const double mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, 0.5 <= m < 1
    const auto biased = (juce::uint16) (exponent - 1 + 16383);
    const auto bits = (juce::uint64) std::ldexp (mantissa, 64);

    dest[0] = (juce::uint8) (biased >> 8);
    dest[1] = (juce::uint8) biased;

    for (int i = 0; i < 8; ++i)
        dest[2 + i] = (juce::uint8) (bits >> (8 * (7 - i)));
}

juce::MemoryBlock makeAiff (const AiffLayout& layout, const juce::AudioBuffer<float>& samples)
{
    const auto pcm = encodePcm (samples, layout.bits, false, true);
    const int channels = samples.getNumChannels();
    // The default COMM size is 18 bytes (channels 2, frames 4, bits 2, rate 10), or 24 for AIFC,
    // which adds the 4-byte compression id and a 2-byte empty name.
    const auto commSize = layout.commSize.value_or (layout.aifc ? 24u : 18u);

    juce::MemoryOutputStream body;
    appendBE (body, (juce::uint64) channels, 2);
    appendBE (body, layout.numSampleFrames.value_or ((juce::uint32) samples.getNumSamples()), 4);
    appendBE (body, (juce::uint64) layout.bits, 2);
    juce::uint8 rate[10];
    writeExtended80 (rate, layout.sampleRate);
    body.write (rate, 10);

    if (layout.aifc)
    {
        appendId (body, "NONE");
        body.writeByte (0); // empty name, padded to even
        body.writeByte (0);
    }

    // The declared size decides how much of the body is kept (a short COMM is cut).
    auto commBody = body.getMemoryBlock();
    // setSize cuts the body to a shorter declared size and zero-fills up to a longer one; a size
    // of 16 drops the last two rate bytes.
    commBody.setSize (commSize, true);

    juce::MemoryOutputStream comm;
    appendId (comm, "COMM");
    appendBE (comm, commSize, 4);
    comm << commBody;

    if (commSize % 2 != 0)
        comm.writeByte (0);

    const auto commBlock = comm.getMemoryBlock();

    juce::MemoryOutputStream ssnd;
    appendId (ssnd, "SSND");
    // The default counts the offset and block-size fields (8 bytes), the offset padding and the
    // samples, but not extraData.
    appendBE (ssnd, layout.ssndSize.value_or (8u + layout.ssndOffset + (juce::uint32) pcm.getSize()), 4);
    appendBE (ssnd, layout.ssndOffset, 4);
    appendBE (ssnd, 0, 4);

    for (juce::uint32 i = 0; i < layout.ssndOffset; ++i)
        ssnd.writeByte (0);

    ssnd.write (pcm.getData(), pcm.getSize());
    ssnd.write (layout.extraData.getData(), layout.extraData.getSize());

    juce::MemoryOutputStream out;
    appendId (out, "FORM");
    appendBE (out, 0, 4);
    appendId (out, layout.aifc ? "AIFC" : "AIFF");

    if (layout.aifc)
    {
        appendId (out, "FVER");
        appendBE (out, 4, 4);
        appendBE (out, 0xA2805140u, 4);
    }

    // ssndBeforeComm places the sound data ahead of COMM, so a reader must find COMM after the
    // samples.
    if (layout.ssndBeforeComm)
    {
        out << ssnd.getMemoryBlock();
        out << commBlock;
    }
    else
    {
        out << commBlock;
        out << ssnd.getMemoryBlock();
    }

    auto block = out.getMemoryBlock();
    // The FORM size counts everything after its own field unless overridden.
    putBE (block, 4, layout.formSize.value_or ((juce::uint32) (block.getSize() - 8)), 4);
    return block;
}

bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

bool runTool (const juce::StringArray& args, int timeoutMs)
{
    juce::ChildProcess process;

    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    process.readAllProcessOutput(); // drains the pipe so a chatty tool cannot block
    // Returns false when the tool could not start, did not finish within timeoutMs, or exited
    // non-zero.
    return process.waitForProcessToFinish (timeoutMs) && process.getExitCode() == 0;
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    // The whole length is read into one buffer, so it must fit an int.
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numSamples)
{
    // A negative count compares the shorter length. Only channels both buffers have are compared,
    // and a count that is given must not exceed either buffer.
    if (numSamples < 0)
        numSamples = juce::jmin (a.getNumSamples(), b.getNumSamples());

    float worst = 0.0f;

    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < numSamples; ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}
} // namespace testaudio
