#include "AudioFile.h"

#include "FlacFrameCheck.h"
#include "FlacInputStream.h"
#include "HeaderRepair.h"
#include "Mp3Reader.h"
#include "RecordingInputStream.h"
#include "Texts.h"

namespace bexmoor
{
namespace
{
// The file as the readers read it, watching for bytes it held when opened and holds
// no more: JUCE's readers fill what they cannot read with zeros and report success,
// so a recording that shrinks while it is read would be measured as silence.
class ShrinkWatch : public juce::InputStream
{
public:
    ShrinkWatch (std::unique_ptr<juce::InputStream> sourceToUse, std::shared_ptr<std::atomic<bool>> shrunkFlag)
        : source (std::move (sourceToUse)), shrunk (std::move (shrunkFlag)), lengthWhenOpened (source->getTotalLength())
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto position = source->getPosition();
        const auto got = source->read (destBuffer, maxBytesToRead);
        const auto held = juce::jlimit ((juce::int64) 0, (juce::int64) maxBytesToRead, lengthWhenOpened - position);

        if (got < held)
            *shrunk = true;

        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::shared_ptr<std::atomic<bool>> shrunk;
    const juce::int64 lengthWhenOpened;
};

// What createReader hands out: the format's reader, with what was seen while it read.
class OpenedReader : public juce::AudioFormatReader
{
public:
    OpenedReader (std::unique_ptr<juce::AudioFormatReader> sourceToUse, std::shared_ptr<std::atomic<bool>> shrunkFlag,
                  std::shared_ptr<FlacFrames> flacFrames)
        : juce::AudioFormatReader (nullptr, sourceToUse->getFormatName()),
          source (std::move (sourceToUse)), shrunk (std::move (shrunkFlag)), frames (std::move (flacFrames))
    {
        takeFormatOf (*this, *source);
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);

        if (numSamples <= 0)
            return true;

        return source->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    }

    void setLength (juce::int64 length) { lengthInSamples = source->lengthInSamples = length; }

    bool hasShrunk() const { return shrunk != nullptr && shrunk->load(); }
    const FlacFrames* flacFrames() const { return frames.get(); }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::shared_ptr<std::atomic<bool>> shrunk;
    std::shared_ptr<FlacFrames> frames;
};

std::unique_ptr<juce::InputStream> openWatched (const juce::File& file, const std::shared_ptr<std::atomic<bool>>& shrunk)
{
    auto stream = std::make_unique<RecordingInputStream> (file);

    if (stream->failedToOpen())
        return {};

    return std::make_unique<ShrinkWatch> (std::move (stream), shrunk);
}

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

std::unique_ptr<juce::AudioFormatReader> readerFromGeneralPath (const juce::File& file,
                                                                const std::shared_ptr<std::atomic<bool>>& shrunk)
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

        auto stream = openWatched (file, shrunk);

        if (stream == nullptr)
            continue;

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
                                                               BytePatches patches,
                                                               const std::shared_ptr<std::atomic<bool>>& shrunk)
{
    auto stream = openWatched (file, shrunk);

    if (stream == nullptr)
        return {};

    // The reader owns the stream; it is deleted when no reader results. Buffered,
    // because a damaged header can make the reader walk a chunk every 8 bytes.
    auto buffered = std::make_unique<juce::BufferedInputStream> (stream.release(), 65536, true);
    auto* fixed = new HeaderFixStream (std::move (buffered), std::move (patches));
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (fixed, true));
}

// True when the reader's first frame decodes and matches the stream. A frame lost to
// damage is passed over by the decoder, one per read; a few are tried.
bool firstFrameMatches (OpenedReader& reader, const FlacFrames& frames)
{
    std::vector<int> sample (reader.numChannels);
    std::vector<int*> channels;

    for (auto& s : sample)
        channels.push_back (&s);

    for (int attempt = 0; attempt < 16 && frames.delivered == 0 && frames.refused == 0; ++attempt)
        reader.readSamples (channels.data(), (int) channels.size(), 0, 0, 1);

    return frames.delivered > 0;
}

// A FLAC file's length is what its frames can give: the STREAMINFO's claim (all of
// it: JUCE keeps its low 32 bits), cut to what the frames near the end count when
// the recording ended early, and never more than its frame bytes can hold. A stream
// that claims audio but whose first frame does not decode to it is refused (false).
bool settleFlacLength (OpenedReader& reader, const FlacFrames& frames, const juce::File& file)
{
    const auto claims = flacClaims (file);

    if (claims.totalSamples > 0xFFFFFFFF && reader.lengthInSamples == (claims.totalSamples & 0xFFFFFFFF))
        reader.setLength (claims.totalSamples);

    if (reader.lengthInSamples > 0 && ! firstFrameMatches (reader, frames))
        return false;

    const auto there = flacSamplesThere (file);

    // A tenth of a second or less of difference is left as claimed.
    if (there >= 1 && there + (juce::int64) (reader.sampleRate / 10.0) < reader.lengthInSamples)
        reader.setLength (there);

    if (claims.samplesAtMost >= 0 && reader.lengthInSamples > claims.samplesAtMost)
        reader.setLength (claims.samplesAtMost);

    return true;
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
    // A pipe, a device or a socket is refused before anything is opened; every stream
    // below checks its own descriptor again.
    if (! isRegularFile (file))
        return {};

    const auto extension = extensionOf (file);
    const auto shrunk = std::make_shared<std::atomic<bool>> (false);
    std::unique_ptr<juce::AudioFormatReader> reader;
    takeFlacFramesOfLastDecoder(); // nothing left over from an earlier opening on this thread

    // A file that needed patches is read only through them: unpatched, the reader
    // would believe the sizes and counts that were wrong. The general path tries
    // the same format for these extensions, so it has nothing to add.
    if (extension == "wav" || extension == "wave" || extension == "bwf")
    {
        auto patches = wavHeaderFixes (file);

        if (! patches.empty())
        {
            juce::WavAudioFormat wav;
            reader = readerThroughPatches (wav, file, std::move (patches), shrunk);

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
            reader = readerThroughPatches (aiff, file, std::move (patches), shrunk);

            if (reader == nullptr)
                return {};
        }
    }

    if (reader == nullptr)
        reader = readerFromGeneralPath (file, shrunk);

    if (reader == nullptr)
        return {};

    const bool isFlac = reader->getFormatName().containsIgnoreCase ("FLAC");
    auto frames = isFlac ? takeFlacFramesOfLastDecoder() : nullptr;
    auto opened = std::make_unique<OpenedReader> (std::move (reader), shrunk, frames);

    if (isFlac && (frames == nullptr || ! settleFlacLength (*opened, *frames, file)))
        return {};

    if (! withinAcceptanceLimits (*opened))
        return {};

    return opened;
}

namespace
{
// A FLAC set the analysis ended where a frame stops matching the stream is whole
// as analysed, while its reader goes on past that frame (with silence). Whether the
// audio at sample is such a frame is asked of a reader of its own: a refused frame
// leaves the decoder that met it unable to read on.
bool flacUnreadableFrom (const juce::File& file, juce::int64 sample)
{
    if (extensionOf (file) != "flac")
        return false;

    auto probe = createReader (file);
    auto* opened = dynamic_cast<OpenedReader*> (probe.get());

    if (opened == nullptr || opened->flacFrames() == nullptr)
        return false;

    const auto refusedBefore = opened->flacFrames()->refused.load();
    int value = 0;
    int* channels[64] {};
    channels[0] = &value;
    opened->readSamples (channels, 1, 0, sample, 1);
    return opened->flacFrames()->refused > refusedBefore;
}
} // namespace

juce::int64 unreadableFrom (const juce::AudioFormatReader& reader)
{
    if (auto* opened = dynamic_cast<const OpenedReader*> (&reader))
        if (auto* frames = opened->flacFrames())
            return frames->readableTo;

    return -1;
}

void takeFormatOf (juce::AudioFormatReader& wrapper, const juce::AudioFormatReader& wrapped)
{
    wrapper.sampleRate = wrapped.sampleRate;
    wrapper.bitsPerSample = wrapped.bitsPerSample;
    wrapper.lengthInSamples = wrapped.lengthInSamples;
    wrapper.numChannels = wrapped.numChannels;
    wrapper.usesFloatingPointData = wrapped.usesFloatingPointData;
    wrapper.metadataValues = wrapped.metadataValues;
}

bool fileShrankWhileRead (const juce::AudioFormatReader& reader)
{
    auto* opened = dynamic_cast<const OpenedReader*> (&reader);
    return opened != nullptr && opened->hasShrunk();
}

std::unique_ptr<juce::AudioFormatReader> readerForRange (std::unique_ptr<juce::AudioFormatReader> reader,
                                                         const AudioInfo& info)
{
    if (reader == nullptr)
        return {};

    if (info.startSample <= 0 && info.fileLength <= info.numSamples
        && ! (reader->lengthInSamples > info.numSamples && flacUnreadableFrom (info.file, info.numSamples)))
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
