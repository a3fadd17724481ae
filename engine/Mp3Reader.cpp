#include "Mp3Reader.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <vector>

#include <mpg123.h>
#include <sys/stat.h>

#include "RecordingInputStream.h"

// Why stretches: a layer III decoder carries state from frame to frame (the bit
// reservoir, the overlap of the previous granule, the synthesis filter's ring and the
// place in that ring), and the place in the ring decides the order in which the filter
// sums, so a decoder that starts later gives the same sound but not always the same
// bits. Every sample is therefore decoded by a fresh decoder started a fixed way before
// its stretch of frames: reading on from anywhere, or jumping anywhere, decodes each
// stretch exactly as reading from the top does, and only a few frames are decoded to
// reach any position.
namespace bexmoor
{
namespace
{
const char* const mp3FormatName = "MP3 file";

// Frames per stretch (about 3.3 s at 44.1 kHz): every stretch costs one warm-up, and a
// jump decodes on average half a stretch.
constexpr juce::int64 framesPerStretch = 128;

// The warm-up covers a layer III bit reservoir (at most 511 bytes back) several times
// over, and at least two whole frames for the overlap and the synthesis filter.
constexpr juce::int64 warmUpBytes = 4096;
constexpr juce::int64 warmUpFramesAtLeast = 2;
constexpr juce::int64 warmUpFramesAtMost = 64;

// Files whose frame positions are kept, most recently used first.
constexpr size_t filesKept = 4;

struct DecoderDeleter
{
    void operator() (mpg123_handle* handle) const { mpg123_delete (handle); }
};

using Decoder = std::unique_ptr<mpg123_handle, DecoderDeleter>;

// A decoder that gives 32-bit float at the stream's own rate, without gapless trimming,
// and skips ID3v2 tags without parsing them. With a rate given it gives only that rate
// and channel count; without one, any.
Decoder makeDecoder (long rate, int channels)
{
    static const int initialised = mpg123_init();
    if (initialised != MPG123_OK)
        return {};

    int error = 0;
    Decoder decoder (mpg123_new (nullptr, &error));
    if (decoder == nullptr)
        return {};

    // Garbage between frames is searched through to its end, however long: by default the
    // decoder gives up after 1 KiB and the rest of the set would be lost.
    const long flags = MPG123_FORCE_FLOAT | MPG123_QUIET | MPG123_SKIP_ID3V2;
    if (mpg123_param (decoder.get(), MPG123_FLAGS, flags, 0.0) != MPG123_OK
        || mpg123_param (decoder.get(), MPG123_RESYNC_LIMIT, -1, 0.0) != MPG123_OK
        || mpg123_format_none (decoder.get()) != MPG123_OK)
        return {};

    if (rate > 0)
    {
        const int layout = channels == 1 ? MPG123_MONO : MPG123_STEREO;
        if (mpg123_format (decoder.get(), rate, layout, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return {};
        return decoder;
    }

    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates (&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        if (mpg123_format (decoder.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return {};

    return decoder;
}

// What tells one version of a file from another: a file rewritten in place keeps its
// name, and may keep its size and (within the clock's step) its modification time.
struct Version
{
    juce::int64 size = -1, device = 0, inode = 0, seconds = 0, nanoseconds = 0;

    bool operator== (const Version& other) const
    {
        return size == other.size && device == other.device && inode == other.inode && seconds == other.seconds
               && nanoseconds == other.nanoseconds;
    }

    static Version of (const juce::File& file)
    {
        struct stat info {};
        if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return {};
#if JUCE_MAC
        const auto& modified = info.st_mtimespec;
#else
        const auto& modified = info.st_mtim;
#endif
        return { (juce::int64) info.st_size, (juce::int64) info.st_dev, (juce::int64) info.st_ino,
                 (juce::int64) modified.tv_sec, (juce::int64) modified.tv_nsec };
    }
};

// Where every frame of one version of a file starts; made once and then only read.
struct FrameIndex
{
    juce::File file;
    Version version;
    long rate = 0;
    int channels = 0;
    int samplesPerFrame = 0;
    std::vector<juce::int64> frameOffsets;

    juce::int64 length() const { return (juce::int64) frameOffsets.size() * samplesPerFrame; }
};

struct CloseOnExit
{
    mpg123_handle* handle;
    ~CloseOnExit() { mpg123_close (handle); }
};

// The scan reads through a buffered stream: mpg123's own file reading asks the system
// for every frame header and body, which is most of the time of a scan.
mpg123_ssize_t readFromStream (void* stream, void* buffer, size_t bytes)
{
    auto& in = *static_cast<juce::InputStream*> (stream);
    size_t done = 0;
    while (done < bytes)
    {
        const int got = in.read (static_cast<char*> (buffer) + done, (int) std::min (bytes - done, (size_t) 1 << 20));
        if (got <= 0)
            break;
        done += (size_t) got;
    }
    return (mpg123_ssize_t) done;
}

off_t seekInStream (void* stream, off_t offset, int whence)
{
    auto& in = *static_cast<juce::InputStream*> (stream);
    const juce::int64 from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in.getPosition() : in.getTotalLength();
    const auto target = from + (juce::int64) offset;
    if (target < 0 || target > in.getTotalLength() || ! in.setPosition (target))
        return -1;
    return (off_t) target;
}

// One pass over the file's frame headers (the bodies are skipped, nothing is decoded).
std::shared_ptr<const FrameIndex> scanFrames (const juce::File& file, const Version& version)
{
    auto decoder = makeDecoder (0, 0);
    // The index grows as needed, so it keeps every frame rather than every n-th.
    if (decoder == nullptr || mpg123_param (decoder.get(), MPG123_INDEX_SIZE, -65536, 0.0) != MPG123_OK)
        return {};

    auto fileStream = std::make_unique<RecordingInputStream> (file);
    if (fileStream->failedToOpen())
        return {};

    juce::BufferedInputStream stream (fileStream.release(), 1 << 16, true);
    if (mpg123_replace_reader_handle (decoder.get(), readFromStream, seekInStream, nullptr) != MPG123_OK
        || mpg123_open_handle (decoder.get(), &stream) != MPG123_OK)
        return {};

    CloseOnExit closer { decoder.get() };
    long rate = 0;
    int channels = 0, encoding = 0;

    if (mpg123_getformat (decoder.get(), &rate, &channels, &encoding) != MPG123_OK
        || rate <= 0 || (channels != 1 && channels != 2)
        || mpg123_scan (decoder.get()) != MPG123_OK)
        return {};

    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    const int samplesPerFrame = mpg123_spf (decoder.get());

    if (mpg123_index (decoder.get(), &offsets, &step, &fill) != MPG123_OK || step != 1 || fill == 0
        || samplesPerFrame <= 0)
        return {};

    auto index = std::make_shared<FrameIndex>();
    index->file = file;
    index->version = version;
    index->rate = rate;
    index->channels = channels;
    index->samplesPerFrame = samplesPerFrame;
    index->frameOffsets.assign (offsets, offsets + fill);
    return index;
}

// The frame index of the file as it is now: from the last few files opened when the file
// has not changed since, else scanned (once, however many threads ask at the same time).
std::shared_ptr<const FrameIndex> frameIndexFor (const juce::File& file)
{
    static std::mutex mutex;
    static std::list<std::shared_ptr<const FrameIndex>> kept;

    const auto version = Version::of (file);
    if (version.size < 0)
        return {};

    const std::lock_guard<std::mutex> lock (mutex);

    for (auto i = kept.begin(); i != kept.end(); ++i)
    {
        if ((*i)->file == file && (*i)->version == version)
        {
            kept.splice (kept.begin(), kept, i);
            return kept.front();
        }
    }

    auto index = scanFrames (file, version);
    if (index == nullptr)
        return {};

    kept.remove_if ([&] (const auto& other) { return other->file == file; });
    kept.push_front (index);
    if (kept.size() > filesKept)
        kept.pop_back();

    return index;
}

class Mp3Reader final : public juce::AudioFormatReader
{
public:
    Mp3Reader (std::shared_ptr<const FrameIndex> frameIndex, std::unique_ptr<RecordingInputStream> stream)
        : juce::AudioFormatReader (nullptr, mp3FormatName),
          index (std::move (frameIndex)),
          source (std::move (stream)),
          samplesPerFrame (index->samplesPerFrame)
    {
        sampleRate = (double) index->rate;
        numChannels = (unsigned int) index->channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = index->length();

        decoded.resize ((size_t) samplesPerFrame * 4 * numChannels);
        input.resize (1 << 16);
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // A float reader is handed float buffers through JUCE's int pointers.
        const auto destination = reinterpret_cast<float* const*> (destSamples);

        while (numSamples > 0)
        {
            if (startSampleInFile >= lengthInSamples)
            {
                clear (destination, numDestChannels, startOffsetInDestBuffer, numSamples);
                return true;
            }

            if (! reach (startSampleInFile))
            {
                clear (destination, numDestChannels, startOffsetInDestBuffer, numSamples);
                return false;
            }

            const auto count = (int) std::min ({ (juce::int64) numSamples, pendingEnd - pendingStart,
                                                 stretchEnd - position });

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (auto* out = destination[ch])
                {
                    const float* in = decoded.data() + pendingStart * numChannels
                                      + std::min (ch, (int) numChannels - 1);
                    out += startOffsetInDestBuffer;
                    for (int i = 0; i < count; ++i)
                        out[i] = in[(size_t) i * numChannels];
                }
            }

            pendingStart += count;
            position += count;
            startSampleInFile += count;
            startOffsetInDestBuffer += count;
            numSamples -= count;
        }

        return true;
    }

private:
    const std::shared_ptr<const FrameIndex> index;
    const std::unique_ptr<RecordingInputStream> source;
    const juce::int64 samplesPerFrame;

    Decoder decoder;
    juce::int64 stretch = -1;     // the stretch the decoder is in
    juce::int64 stretchEnd = 0;   // the first sample after it
    juce::int64 position = 0;     // the sample at decoded[pendingStart]
    juce::int64 pendingStart = 0, pendingEnd = 0; // decoded samples not yet given out
    std::vector<float> decoded;   // interleaved
    std::vector<char> input;

    static void clear (float* const* destination, int channels, int offset, int count)
    {
        for (int ch = 0; ch < channels; ++ch)
            if (destination[ch] != nullptr)
                std::fill_n (destination[ch] + offset, count, 0.0f);
    }

    // Makes the next decoded sample the one at target (which lies before the length).
    bool reach (juce::int64 target)
    {
        const auto wanted = target / samplesPerFrame / framesPerStretch;

        if (decoder == nullptr || wanted != stretch || target < position)
            if (! startStretch (wanted))
                return false;

        for (;;)
        {
            if (pendingStart == pendingEnd && ! decodeMore())
                return false;

            const auto skip = std::min (target - position, pendingEnd - pendingStart);
            pendingStart += skip;
            position += skip;

            if (position == target && pendingStart < pendingEnd)
                return true;
        }
    }

    // A fresh decoder fed from the warm-up frame before the stretch (from the top of the
    // file, tags and all, when the warm-up would reach the first frame).
    bool startStretch (juce::int64 wanted)
    {
        const auto& offsets = index->frameOffsets;
        const auto first = wanted * framesPerStretch;
        auto warmUp = first;

        while (warmUp > 0 && first - warmUp < warmUpFramesAtMost
               && (first - warmUp < warmUpFramesAtLeast || offsets[(size_t) first] - offsets[(size_t) warmUp] < warmUpBytes))
            --warmUp;

        decoder.reset();
        stretch = -1;
        pendingStart = pendingEnd = 0;

        auto fresh = makeDecoder (index->rate, index->channels);
        if (fresh == nullptr || mpg123_open_feed (fresh.get()) != MPG123_OK)
            return false;

        if (! source->setPosition (warmUp == 0 ? 0 : offsets[(size_t) warmUp]))
            return false;

        decoder = std::move (fresh);
        stretch = wanted;
        stretchEnd = std::min ((wanted + 1) * framesPerStretch * samplesPerFrame, lengthInSamples);
        position = warmUp * samplesPerFrame;
        return true;
    }

    bool decodeMore()
    {
        for (;;)
        {
            size_t bytes = 0;
            const int result = mpg123_read (decoder.get(), reinterpret_cast<unsigned char*> (decoded.data()),
                                            decoded.size() * sizeof (float), &bytes);
            const auto frames = (juce::int64) (bytes / (sizeof (float) * numChannels));

            if (frames > 0)
            {
                pendingStart = 0;
                pendingEnd = frames;
                return true;
            }

            if (result == MPG123_NEW_FORMAT)
                continue;

            if (result != MPG123_NEED_MORE)
                return false;

            const int got = source->read (input.data(), (int) input.size());
            if (got <= 0 || mpg123_feed (decoder.get(), reinterpret_cast<const unsigned char*> (input.data()),
                                         (size_t) got) != MPG123_OK)
                return false;
        }
    }

    JUCE_DECLARE_NON_COPYABLE (Mp3Reader)
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> createMp3Reader (const juce::File& file)
{
    auto index = frameIndexFor (file);
    if (index == nullptr)
        return {};

    auto stream = std::make_unique<RecordingInputStream> (file);
    if (stream->failedToOpen())
        return {};

    return std::make_unique<Mp3Reader> (std::move (index), std::move (stream));
}
} // namespace bexmoor
