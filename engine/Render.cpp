/*
 * Writes the leveled copy of an analysed range to a new file. render checks the target and the
 * plan, and re-plans with a -1 dB ceiling for MP3 when the ceiling is higher. It then opens the
 * recording through a range reader wrapped in CutWatchReader, and either hands MP3 to renderMp3 or
 * writes WAV, AIFF or FLAC into an ExportFile's file. writeBlocks reads, cleans, applies the
 * plan's gains and converts block by block; the writer is reset to finish its header, and the file
 * is moved into place only after every step succeeded. Metadata is carried over only within the
 * same container, and without position keys when the range is partial.
 */
#include "Render.h"

#include <cmath>
#include <limits>
#include <vector>

#include "AudioFile.h"
#include "ExportFile.h"
#include "ExportStream.h"
#include "Mp3Export.h"
#include "SameFile.h"
#include "SampleConversion.h"
#include "Texts.h"
#include "WriterFactory.h"

namespace bexmoor
{
namespace
{
constexpr int blockSize = 65536;

// A range that starts after sample 0 or ends before the file does. For example, startSample 0,
// fileLength 1000 and numSamples 900 is partial.
bool isPartial (const AudioInfo& info)
{
    return info.startSample > 0 || info.fileLength > info.numSamples;
}

bool isFlacRate (double sampleRate)
{
    // Accepts whole rates from 1 to 65535, and above that multiples of 10 up to 655350. The cast
    // truncates, so 44100.5 is taken as 44100, and 0.5 becomes 0, which fails.
    const auto r = (juce::int64) sampleRate;
    return (r >= 1 && r <= 65535) || (r >= 65536 && r <= 655359 && r % 10 == 0);
}

// A cut moves every position, so markers and the broadcast time reference would lie.
bool isPositionKey (const juce::String& key)
{
    // Cue and loop keys are matched by prefix; the time reference is matched anywhere in the key,
    // in any case.
    return key.startsWith ("Cue") || key.startsWith ("NumCue") || key.startsWith ("Loop")
        || key.startsWith ("NumSampleLoops") || key.containsIgnoreCase ("TimeReference")
        || key.containsIgnoreCase ("time reference"); // JUCE's "bwav time reference"
}

std::unordered_map<juce::String, juce::String> metadataToKeep (const AudioInfo& info, OutputFormat written)
{
    std::unordered_map<juce::String, juce::String> kept;
    // Exporting to another container carries no metadata at all.
    if (written != containerOf (info))
        return kept;

    const bool partial = isPartial (info);
    const auto& keys = info.metadata.getAllKeys();
    const auto& values = info.metadata.getAllValues();
    for (int i = 0; i < keys.size(); ++i)
        if (! partial || ! isPositionKey (keys[i]))
            kept[keys[i]] = values[i];
    return kept;
}

// Anything but FLAC or AIFF falls to WAV. The returned reference is one of the caller's objects,
// so it lives only as long as they do.
juce::AudioFormat& formatFor (OutputFormat format, juce::WavAudioFormat& wav,
                              juce::AiffAudioFormat& aiff, juce::FlacAudioFormat& flac)
{
    if (format == OutputFormat::flac)
        return flac;
    if (format == OutputFormat::aiff)
        return aiff;
    return wav;
}

// The recording as the export reads it. JUCE's readers fill what the file no longer holds
// with zeros and report success, so a recording cut while it is exported (truncated, its
// drive pulled) would end in silence under a "saved" file: a read fails instead once the
// file was read short of the bytes it held when it was opened, or holds fewer now (the
// check that also covers MP3, which libmpg123 reads from a stream of its own).
class CutWatchReader final : public juce::AudioFormatReader
{
public:
    CutWatchReader (std::unique_ptr<juce::AudioFormatReader> rangeReader, const juce::AudioFormatReader& wholeFile,
                    juce::File recording, juce::int64 sizeWhenOpened)
        : juce::AudioFormatReader (nullptr, rangeReader->getFormatName()),
          source (std::move (rangeReader)), fileReader (wholeFile), file (std::move (recording)), size (sizeWhenOpened)
    {
        takeFormatOf (*this, *source);
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // A block counts as read only when the wrapped read succeeded, the whole-file reader saw
        // no shrinking, and the file is still at least as large as when opened. Any of these
        // failing makes writeBlocks stop with a read error.
        return source->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples)
            && ! fileShrankWhileRead (fileReader) && file.getSize() >= size;
    }

private:
    const std::unique_ptr<juce::AudioFormatReader> source;
    const juce::AudioFormatReader& fileReader; // inside source
    const juce::File file;
    const juce::int64 size;
};

// The block loop: read, clean, gain, convert, write. Empty on success.
juce::String writeBlocks (const AudioInfo& info, juce::AudioFormatReader& reader, const Plan& plan,
                          const OutputSpec& spec, juce::AudioFormatWriter& writer,
                          const std::function<bool (double)>& progress)
{
    const int channels = info.numChannels;
    juce::AudioBuffer<float> buffer (channels, blockSize);
    std::vector<float> gains ((size_t) blockSize);

    // For integer output each channel gets its own int block. The pointer list ends in a null
    // entry, as JUCE's AudioFormatWriter::write expects.
    std::vector<std::vector<int>> integers;
    std::vector<const int*> integerPointers;
    if (! spec.isFloat)
    {
        integers.assign ((size_t) channels, std::vector<int> ((size_t) blockSize));
        for (auto& channel : integers)
            integerPointers.push_back (channel.data());
        integerPointers.push_back (nullptr);
    }

    // Only float and MP3 sources pass through cleanSamples before the gain; integer PCM sources
    // are used as read.
    const bool clean = info.isFloat || info.isMp3();
    // One noise source serves the whole export, so the dither sequence runs on from block to block
    // instead of restarting.
    DitherNoise noise;

    for (juce::int64 pos = 0; pos < info.numSamples; pos += blockSize)
    {
        // The last block is shorter: 150000 samples give blocks of 65536, 65536 and 18928.
        const int n = (int) juce::jmin ((juce::int64) blockSize, info.numSamples - pos);
        auto* const* samples = buffer.getArrayOfWritePointers();

        if (! reader.read (samples, channels, pos, n))
            return bx::tr ("Reading %1 failed.", info.file.getFileName());
        if (clean)
            cleanSamples (samples, channels, 0, n);

        // The plan's gains for the n samples starting at pos, shared by every channel.
        plan.gains (gains.data(), n, pos);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::multiply (samples[c], gains.data(), n);

        bool written;
        if (spec.isFloat)
        {
            written = writer.writeFromAudioSampleBuffer (buffer, 0, n);
        }
        else
        {
            // Channel by channel: this fixes the order in which dither values are drawn.
            for (int c = 0; c < channels; ++c)
                toIntegers (samples[c], gains.data(), n, spec.bitsPerSample, noise, integers[(size_t) c].data());
            written = writer.write (integerPointers.data(), n);
        }
        if (! written)
            return bx::tr ("Writing failed. Is the disk full?");

        // progress gets the fraction done, so 131072 of 150000 samples gives about 0.874.
        // Returning false ends the export as cancelled.
        if (progress && ! progress ((double) (pos + n) / (double) info.numSamples))
            return "Cancelled.";
    }
    return {};
}
}

juce::String render (const Analysis& analysis,
                     const Plan& plan,
                     const juce::File& target,
                     const std::function<bool (double)>& progress,
                     OutputFormat choice)
{
    const auto& info = analysis.info;

    // Checked before anything is opened, so the recording itself can never be the target.
    if (isSameFile (info.file, target))
        return bx::tr ("Pick another name: Bexmoor never overwrites the original recording.");
    if (target.getFullPathName().isNotEmpty() && target.isDirectory())
        return bx::tr ("Can't replace %1.", target.getFullPathName());
    // A plan made for another range length can't be applied sample for sample.
    if (plan.numSamples != info.numSamples)
        return bx::tr ("The leveling doesn't match this part of the set. Try again in a moment.");

    const auto spec = outputSpec (info, choice);
    // The safer plan is rendered by calling render again. Its ceiling is -1, so this branch is not
    // taken a second time.
    if (spec.format == OutputFormat::mp3 && plan.settings.ceilingDb > -1.0f)
    {
        // MP3 decoders overshoot; the file always gets at least 1 dB of headroom.
        auto settings = plan.settings;
        settings.ceilingDb = -1.0f;
        const auto safer = makePlan (analysis, settings);
        if (safer == nullptr)
            return bx::tr ("The leveling doesn't match this part of the set. Try again in a moment.");
        return render (analysis, *safer, target, progress, choice);
    }

    // Taken before the reader opens: the baseline size that CutWatchReader compares the file
    // against.
    const auto sizeWhenOpened = info.file.getSize();
    auto reader = createReader (info.file);
    if (reader == nullptr)
        return bx::tr ("Can't open %1 any more. Was it moved?", info.file.getFileName());
    // The whole-file reader, referenced before readerForRange takes ownership. CutWatchReader asks
    // it whether the file shrank while read.
    const auto& fileReader = *reader;
    reader = readerForRange (std::move (reader), info);
    // A range length other than the analysed one means the file changed since analysis.
    if (reader == nullptr || reader->lengthInSamples != info.numSamples)
        return bx::tr ("%1 has changed since it was analysed. Load it again.", info.file.getFileName());
    reader = std::make_unique<CutWatchReader> (std::move (reader), fileReader, info.file, sizeWhenOpened);

    // MP3 leaves here, before the FLAC checks and before any export file is made.
    if (spec.format == OutputFormat::mp3)
        return renderMp3 (info, *reader, plan, spec, target, progress);

    // For example, a 10-channel file is refused for FLAC before anything is written.
    if (spec.format == OutputFormat::flac && info.numChannels >= 9)
        return bx::tr ("FLAC holds up to 8 channels. Pick WAV or AIFF for this file.");
    if (spec.format == OutputFormat::flac && ! isFlacRate (info.sampleRate))
        return bx::tr ("Can't write a %1 with these settings (%2).", "FLAC", info.describe());

    // Writing goes to temp's file; the target is only reached through moveIntoPlace after every
    // step passed.
    ExportFile temp (target);
    ExportStream stream (temp.getFile());
    if (! stream.openedOk())
        return bx::tr ("Can't write to %1.", target.getParentDirectory().getFullPathName());

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    auto& format = formatFor (spec.format, wav, aiff, flac);

    WriterOptions options;
    options.sampleRate = info.sampleRate;
    options.numChannels = info.numChannels;
    options.bitsPerSample = spec.bitsPerSample;
    options.floatingPoint = spec.bitsPerSample == 32 && spec.isFloat;
    options.metadata = metadataToKeep (info, spec.format);
    if (format.getQualityOptions().size() >= 6)
        options.qualityOptionIndex = 5; // FLAC level 5, its default

    auto writer = createWriterFor (format, stream, options);
    if (writer == nullptr)
        return bx::tr ("Can't write a %1 with these settings (%2).", formatName (spec.format), info.describe());

    // This JUCE's AIFF writer counts bytes in a signed 32-bit int: past 2 GiB the
    // header would be wrong. The header is written by now, so its length is known.
    if (spec.format == OutputFormat::aiff)
    {
        // For example, 2 hours of 48 kHz stereo 24-bit audio is 345600000 × 2 × 3 = 2073600000
        // bytes, which still fits. The same at 3 hours, 3110400000 bytes, is refused. An odd data
        // length adds a pad byte, and the 8 bytes of the outer chunk's own header are not counted.
        const auto audioBytes = info.numSamples * info.numChannels * (spec.bitsPerSample / 8);
        if (stream.getPosition() + audioBytes + (audioBytes & 1) - 8 > (juce::int64) std::numeric_limits<int>::max())
            return bx::tr ("AIFF holds up to 2 GB. Pick WAV or FLAC for this file.");
    }

    auto result = writeBlocks (info, *reader, plan, spec, *writer, progress);
    writer.reset(); // completes the header
    // Closed before the result is checked, so a failed or cancelled export still lets go of the
    // stream. finishWrittenFile runs only after a complete close.
    const bool complete = stream.close();
    if (result.isNotEmpty())
        return result;
    if (! complete || ! finishWrittenFile (format, options, temp.getFile()))
        return bx::tr ("Writing failed. Is the disk full?");

    // Only reached when writing, closing and finishing all succeeded.
    if (! moveIntoPlace (temp))
        return bx::tr ("Can't replace %1.", target.getFullPathName());
    return {};
}
}
