#include "AudioFile.h"

#include "FlacInputStream.h"
#include "HeaderRepair.h"
#include "Mp3Reader.h"
#include "Texts.h"

namespace bexmoor
{
namespace
{
// One manager per thread: the analysis chunk threads, the export and the player
// all open files at once, and a manager is not meant to be shared between threads.
juce::AudioFormatManager& formatManagerForThread()
{
    thread_local juce::AudioFormatManager manager;
    thread_local bool registered = false;

    if (! registered)
    {
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
        manager.registerFormat (new juce::FlacAudioFormat(), false);
        manager.registerFormat (new juce::MP3AudioFormat(), false);
        registered = true;
    }

    return manager;
}

// The extensions each registered format takes, by format name; wider than the
// formats' own lists (".wave", ".bwf", ".aifc").
bool formatTakesExtension (const juce::String& formatName, const juce::String& extension)
{
    static const std::pair<const char*, juce::StringArray> lists[] = {
        { "WAV file",  { "wav", "wave", "bwf" } },
        { "AIFF file", { "aif", "aiff", "aifc" } },
        { "FLAC file", { "flac" } },
        { "MP3 file",  { "mp3" } },
    };

    for (auto& list : lists)
        if (formatName == list.first)
            return list.second.contains (extension, true);

    return false;
}

juce::String extensionOf (const juce::File& file)
{
    return file.getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
}

std::unique_ptr<juce::AudioFormatReader> readerFromGeneralPath (const juce::File& file)
{
    auto& manager = formatManagerForThread();
    const auto extension = extensionOf (file);

    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);

        if (! formatTakesExtension (format->getFormatName(), extension))
            continue;

        // JUCE's MP3 decoder finds a position only by decoding from the top of the file,
        // and crafted frames drive it out of bounds: MP3 is read through libmpg123.
        if (dynamic_cast<juce::MP3AudioFormat*> (format) != nullptr)
        {
            if (auto reader = createMp3Reader (file))
                return reader;
            continue;
        }

        auto fileStream = std::make_unique<juce::FileInputStream> (file);

        if (fileStream->failedToOpen())
            continue;

        std::unique_ptr<juce::InputStream> stream = std::move (fileStream);

        if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
        {
            if (stream->getTotalLength() > FlacInputStream::largestFile)
                continue;

            stream = std::make_unique<FlacInputStream> (std::move (stream));
        }

        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }

    return {};
}

// A reader made by format from the file seen through the patches, or null.
std::unique_ptr<juce::AudioFormatReader> readerThroughPatches (juce::AudioFormat& format, const juce::File& file,
                                                               BytePatches patches)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
        return {};

    // The reader owns the stream; it is deleted when no reader results. Buffered,
    // because a damaged header can make the reader walk a chunk every 8 bytes.
    auto buffered = std::make_unique<juce::BufferedInputStream> (stream.release(), 65536, true);
    auto* fixed = new HeaderFixStream (std::move (buffered), std::move (patches));
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (fixed, true));
}

// A recording that ends early claims more samples in its STREAMINFO than it holds.
void correctFlacLength (juce::AudioFormatReader& reader, const juce::File& file)
{
    if (! reader.getFormatName().containsIgnoreCase ("FLAC"))
        return;

    const auto there = flacSamplesThere (file);

    // A tenth of a second or less of difference is left as claimed.
    if (there >= 1 && there + (juce::int64) (reader.sampleRate / 10.0) < reader.lengthInSamples)
        reader.lengthInSamples = there;
}

bool withinAcceptanceLimits (const juce::AudioFormatReader& reader)
{
    // The K-weighting shelf at 1682 Hz needs a Nyquist frequency well above it:
    // below 4 kHz the loudness would be measured wrongly. The negated test refuses NaN.
    if (! (reader.sampleRate >= 4000.0 && reader.sampleRate <= 1000000.0))
        return false;

    if (reader.numChannels < 1 || reader.numChannels > 64)
        return false;

    if (reader.lengthInSamples < 0 || reader.lengthInSamples >= (juce::int64 (1) << 40))
        return false;

    const auto& name = reader.getFormatName();
    const auto bits = (int) reader.bitsPerSample;

    if (name.containsIgnoreCase ("MP3"))
        return true;

    if (reader.usesFloatingPointData)
        return bits == 32;

    if (name.containsIgnoreCase ("FLAC"))
        return bits >= 4 && bits <= 32;

    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file)
{
    const auto extension = extensionOf (file);
    std::unique_ptr<juce::AudioFormatReader> reader;

    // A file that needed patches is read only through them: unpatched, the reader
    // would believe the sizes and counts that were wrong. The general path tries
    // the same format for these extensions, so it has nothing to add.
    if (extension == "wav" || extension == "wave" || extension == "bwf")
    {
        auto patches = wavHeaderFixes (file);

        if (! patches.empty())
        {
            juce::WavAudioFormat wav;
            reader = readerThroughPatches (wav, file, std::move (patches));

            if (reader == nullptr)
                return {};
        }
    }
    else if (extension == "aif" || extension == "aiff" || extension == "aifc")
    {
        BytePatches patches;

        if (! aiffHeaderFixes (file, patches))
            return {};

        if (! patches.empty())
        {
            juce::AiffAudioFormat aiff;
            reader = readerThroughPatches (aiff, file, std::move (patches));

            if (reader == nullptr)
                return {};
        }
    }

    if (reader == nullptr)
        reader = readerFromGeneralPath (file);

    if (reader != nullptr)
        correctFlacLength (*reader, file);

    if (reader == nullptr || ! withinAcceptanceLimits (*reader))
        return {};

    return reader;
}

std::unique_ptr<juce::AudioFormatReader> readerForRange (std::unique_ptr<juce::AudioFormatReader> reader,
                                                         const AudioInfo& info)
{
    if (reader == nullptr)
        return {};

    if (info.startSample <= 0 && info.fileLength <= info.numSamples)
        return reader;

    const auto length = juce::jmin (info.numSamples,
                                    juce::jmax ((juce::int64) 0, reader->lengthInSamples - info.startSample));
    return std::make_unique<juce::AudioSubsectionReader> (reader.release(), info.startSample, length, true);
}

juce::String AudioInfo::describe() const
{
    auto rate = juce::String (sampleRate / 1000.0, 2);

    while (rate.containsChar ('.') && (rate.endsWithChar ('0') || rate.endsWithChar ('.')))
        rate = rate.dropLastCharacters (1);

    rate << " kHz";

    const auto bits = juce::String (bitsPerSample) + (isFloat ? "-bit float" : "-bit");

    const auto channels = numChannels == 1   ? bx::tr ("mono")
                          : numChannels == 2 ? bx::tr ("stereo")
                                             : juce::String (numChannels) + " ch";

    const auto separator = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));

    if (readerFormatName.containsIgnoreCase ("MP3"))
        return rate + separator + channels + separator + "MP3";

    const auto formatWord = readerFormatName.upToFirstOccurrenceOf (" ", false, false).toUpperCase();
    return rate + separator + bits + separator + channels + separator + formatWord;
}
} // namespace bexmoor
