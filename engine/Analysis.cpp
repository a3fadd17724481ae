#include "Analysis.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "OutputFormat.h"
#include "Texts.h"

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

// The true-peak interpolator is the bulk of the work. It is compiled for several
// instruction sets and picked at run time; every path multiplies and adds in the same
// order without fused multiply-add (this file is built with -ffp-contract=off), so the
// results are identical whichever runs. ThreadSanitizer builds keep one path: the
// resolver that picks a clone would run before the sanitizer's runtime is ready.
#if defined(__SANITIZE_THREAD__)
 #define BEXMOOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define BEXMOOR_THREAD_SANITIZER 1
 #endif
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && ! defined(BEXMOOR_THREAD_SANITIZER)
 #define BEXMOOR_SIMD_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
 #define BEXMOOR_SIMD_CLONES
#endif

namespace bexmoor
{
namespace
{
constexpr int slotSize = 32;
constexpr int blocksPerChunk = 256;
constexpr int tapCount = 32;
constexpr int tapsBefore = 15; // the taps reach x[p - 15] .. x[p + 16]
constexpr int phases = 7;

// A thread's buffer holds one piece of a chunk at a time, with this many samples of the
// previous piece in front (a slot starting up to 31 samples before the piece still sees
// its 15 samples of history) and 17 read ahead behind it.
constexpr int history = 48;
constexpr int lookAhead = 17;

// True peaks are computed for this many consecutive samples at a time, a multiple of
// the slot size small enough for the partial sums to stay in the first-level cache.
constexpr int tile = 256;

// Pieces hold a power of two of whole blocks, up to about a megabyte of samples, so a
// thread's memory stays small whatever the rate and the channel count, and every block
// is still summed channel after channel. Only where one block of all channels is larger
// than maxPieceFloats (8 MB) do pieces split blocks; a block's sum then runs piece by
// piece, which is still the same on any number of threads.
constexpr juce::int64 pieceFloats = 1 << 18;
constexpr juce::int64 maxPieceFloats = 1 << 21;

int pieceLength (int blockSize, int numChannels)
{
    const auto perBlock = (juce::int64) blockSize * numChannels;

    if (perBlock > maxPieceFloats)
        return std::max (slotSize, (int) (maxPieceFloats / numChannels) / slotSize * slotSize);

    int blocks = 1;
    while (blocks < blocksPerChunk && perBlock * blocks * 2 <= pieceFloats)
        blocks *= 2;

    return blocks * blockSize;
}

// Gives v n zeros. The envelopes of a long recording take tens of megabytes, and
// touching them page by page costs one fault per 4 KiB, most of the set-up time on some
// systems: where the system offers huge pages for memory that asks, ask first.
void assignZeros (std::vector<float>& v, size_t n)
{
    v.reserve (n);

#if JUCE_LINUX
    constexpr uintptr_t hugePage = 2u << 20;
    const auto begin = (reinterpret_cast<uintptr_t> (v.data()) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t> (v.data() + n)) & ~(hugePage - 1);
    if (end > begin)
        madvise (reinterpret_cast<void*> (begin), end - begin, MADV_HUGEPAGE); // only advice: failure is harmless
#endif

    v.assign (n, 0.0f);
}

double besselI0 (double x)
{
    double sum = 0.0, term = 1.0;
    for (int j = 0; j < 30; ++j)
    {
        if (j > 0)
            term *= (x / 2.0) / j;
        sum += term * term;
    }
    return sum;
}

// peaks[i] = the true peak of samples[i] for i in [0, tile): the largest of |x[p]| and the
// seven interpolated points after it. samples[-15] .. samples[tile + 16] must be readable.
BEXMOOR_SIMD_CLONES
void truePeakTile (const float* __restrict samples, const float* __restrict taps, float* __restrict peaks)
{
    alignas (64) float sums[phases][tile];
    const float* const x = samples - tapsBefore;

    // Taps run in the outer loop and consecutive samples in the inner one, so SIMD lanes
    // hold different samples while each sum still adds its products for m = 0 .. 31 in
    // order. All seven phases share each load and give seven independent chains of adds.
    for (int i = 0; i < tile; ++i)
    {
        const float x0 = x[i], x1 = x[i + 1], x2 = x[i + 2], x3 = x[i + 3];

#pragma GCC unroll 7
        for (int k = 0; k < phases; ++k)
        {
            const float* const t = taps + k * tapCount;
            sums[k][i] = x0 * t[0] + x1 * t[1] + x2 * t[2] + x3 * t[3];
        }
    }

    for (int m = 4; m < tapCount; m += 4)
    {
        const float* const xm = x + m;

        for (int i = 0; i < tile; ++i)
        {
            const float x0 = xm[i], x1 = xm[i + 1], x2 = xm[i + 2], x3 = xm[i + 3];

#pragma GCC unroll 7
            for (int k = 0; k < phases; ++k)
            {
                const float* const t = taps + k * tapCount + m;
                sums[k][i] = sums[k][i] + x0 * t[0] + x1 * t[1] + x2 * t[2] + x3 * t[3];
            }
        }
    }

    for (int i = 0; i < tile; ++i)
    {
        float peak = std::abs (samples[i]);

        for (int k = 0; k < phases; ++k)
        {
            const float magnitude = std::abs (sums[k][i]);
            peak = magnitude > peak ? magnitude : peak;
        }

        peaks[i] = peak;
    }
}

struct FilterState
{
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
};

// One sample through both sections. The coefficients are copied in, so the compiler keeps
// them in registers rather than reloading them past every store.
struct FilterStep
{
    const double b0, b1, b2, a1, a2, c1, c2;

    explicit FilterStep (const KWeighting& f)
        : b0 (f.b0), b1 (f.b1), b2 (f.b2), a1 (f.a1), a2 (f.a2), c1 (f.highPassA1), c2 (f.highPassA2)
    {
    }

    double operator() (FilterState& st, double x) const
    {
        const double y1 = b0 * x + st.s1;
        st.s1 = st.s2 + b1 * x - a1 * y1;
        st.s2 = b2 * x - a2 * y1;
        const double y = y1 + st.s3;
        st.s3 = st.s4 - 2.0 * y1 - c1 * y;
        st.s4 = y1 - c2 * y;
        return y;
    }
};

// Runs the K-weighting over count samples; when measuring, adds each output squared to sum.
template <bool measure>
void kWeight (const KWeighting& f, FilterState& state, const float* x, int count, double& sum)
{
    const FilterStep step (f);
    auto st = state;
    auto total = sum;

    for (int i = 0; i < count; ++i)
    {
        const double y = step (st, x[i]);
        if constexpr (measure)
            total += y * y;
    }

    state = st;
    sum = total;
}

// Two channels at once: the filter is a chain of dependent operations, and two chains
// keep the processor busy. The first channel's squares are added to sum as they come;
// the second's are added after them, in order, so sum grows exactly as channel by channel.
void kWeightPair (const KWeighting& f, FilterState& stateA, FilterState& stateB,
                  const float* a, const float* b, int count, double& sum, double* squares)
{
    const FilterStep step (f);
    auto stA = stateA, stB = stateB;
    auto total = sum;

    for (int i = 0; i < count; ++i)
    {
        const double ya = step (stA, a[i]);
        const double yb = step (stB, b[i]);
        total += ya * ya;
        squares[i] = yb * yb;
    }

    for (int i = 0; i < count; ++i)
        total += squares[i];

    stateA = stA;
    stateB = stB;
    sum = total;
}

// What one call of analyse shares with its chunk threads.
struct Run
{
    Analysis& analysis;
    juce::int64 numSamples;
    int chunkLength;
    int chunks;
    int preroll;
    std::atomic<int> nextChunk { 0 };
    std::atomic<int> done { 0 };
    std::atomic<bool> failed { false };
    std::atomic<bool> cancelled { false };
    // Where a reader found the audio unreadable, counted within the range; -1: nowhere.
    std::atomic<juce::int64> readableTo { -1 };

    void noteReadableTo (juce::int64 sample)
    {
        auto earliest = readableTo.load();
        while ((earliest < 0 || sample < earliest) && ! readableTo.compare_exchange_weak (earliest, sample))
        {
        }
    }
};

// One chunk thread: its own reader, buffer and accumulators, reused for every chunk it takes.
class ChunkWorker
{
public:
    explicit ChunkWorker (Run& r)
        : run (r), info (r.analysis.info), blockSize (r.analysis.blockSize),
          numChannels (info.numChannels), piece (pieceLength (blockSize, numChannels)),
          filter (kWeightingFor (info.sampleRate)),
          clean (info.isFloat || info.readerFormatName.containsIgnoreCase ("MP3"))
    {
    }

    // Nothing may escape a chunk thread: a failure of any kind is a failed read.
    void operator()() noexcept
    {
        try
        {
            work();
        }
        catch (...)
        {
            run.failed = true;
        }
    }

private:
    Run& run;
    const AudioInfo& info;
    const int blockSize, numChannels, piece;
    const KWeighting filter;
    const bool clean;

    std::unique_ptr<juce::AudioFormatReader> reader;
    const juce::AudioFormatReader* fileReader = nullptr; // the whole file's reader, inside reader
    const float* taps = nullptr;
    juce::AudioBuffer<float> buffer;
    std::vector<float*> destination;
    std::vector<FilterState> states;
    std::vector<double> blockSums, slotPowers, squares;
    std::vector<float> slotPeaks;
    std::vector<float> peaks;

    juce::int64 chunkStart = 0, chunkEnd = 0;
    juce::int64 bufferStart = 0; // the sample at buffer position 0
    juce::int64 filledTo = 0;    // the first sample not yet in the buffer

    void work()
    {
        reader = createReader (info.file);
        fileReader = reader.get();

        // A file that holds less now than when the analysis began has lost audio.
        if (reader != nullptr && reader->lengthInSamples < info.fileLength)
            reader.reset();

        if (reader != nullptr)
            reader = readerForRange (std::move (reader), info);

        if (reader == nullptr)
        {
            run.failed = true;
            return;
        }

        static_assert (sizeof (TruePeakTaps) == sizeof (float) * phases * tapCount, "the rows lie end to end");
        taps = getTruePeakTaps()[0].data();

        buffer.setSize (numChannels, history + piece + lookAhead + tile);
        buffer.clear();
        destination.resize ((size_t) numChannels);
        states.resize ((size_t) numChannels);
        blockSums.resize (blocksPerChunk);
        slotPeaks.resize ((size_t) (piece / slotSize + 2));
        slotPowers.resize (slotPeaks.size());
        peaks.resize (tile);
        squares.resize ((size_t) std::min (blockSize, piece));

        for (;;)
        {
            if (run.cancelled || run.failed)
                return;

            const int chunk = run.nextChunk++;
            if (chunk >= run.chunks)
                return;

            if (! measureChunk (chunk))
            {
                run.failed = true;
                return;
            }

            ++run.done;
        }
    }

    bool measureChunk (int chunk)
    {
        chunkStart = (juce::int64) chunk * run.chunkLength;
        chunkEnd = std::min (chunkStart + run.chunkLength, run.numSamples);
        const auto pre = std::min (chunkStart, (juce::int64) run.preroll);

        std::fill (blockSums.begin(), blockSums.end(), 0.0);
        std::fill (states.begin(), states.end(), FilterState {});

        // Nothing before the pre-roll takes part: the buffer starts as zeros.
        buffer.clear();
        bufferStart = chunkStart - pre - history;
        filledTo = chunkStart - pre;

        // The filter runs over the pre-roll with its output discarded, then over the chunk.
        for (auto a = chunkStart - pre; a < chunkStart;)
        {
            const auto b = std::min (a + piece, chunkStart);
            if (! load (a, b))
                return false;
            filterPiece (a, b, false);
            a = b;
        }

        for (auto a = chunkStart; a < chunkEnd;)
        {
            const auto b = std::min (a + piece, chunkEnd);
            if (! load (a, b))
                return false;
            filterPiece (a, b, true);
            measurePeaks (a, b);
            a = b;
        }

        const auto count = chunkEnd - chunkStart;
        const auto firstBlock = (size_t) (chunkStart / blockSize);
        const auto blocks = (count + blockSize - 1) / blockSize;

        for (juce::int64 b = 0; b < blocks; ++b)
        {
            const auto samples = std::min (count - b * blockSize, (juce::int64) blockSize);
            run.analysis.blockPower[firstBlock + (size_t) b] = (float) (blockSums[(size_t) b] / (double) samples);
        }

        return true;
    }

    float* at (int channel, juce::int64 sample)
    {
        return buffer.getWritePointer (channel, (int) (sample - bufferStart));
    }

    // Brings samples [a - history, b + 17) into the buffer, with zeros beyond the range.
    bool load (juce::int64 a, juce::int64 b)
    {
        if (a - history != bufferStart)
        {
            // Keep the previous piece's tail: its history and the samples already read ahead.
            const auto keep = (size_t) (filledTo - (a - history));
            for (int ch = 0; ch < numChannels; ++ch)
                std::memmove (buffer.getWritePointer (ch), at (ch, a - history), keep * sizeof (float));
            bufferStart = a - history;
        }

        const auto end = b + lookAhead;
        const auto readEnd = std::min (end, run.numSamples);

        if (readEnd > filledTo)
        {
            const auto count = (int) (readEnd - filledTo);
            for (int ch = 0; ch < numChannels; ++ch)
                destination[(size_t) ch] = at (ch, filledTo);

            if (! reader->read (destination.data(), numChannels, filledTo, count))
                return false;

            // The readers fill what the file no longer holds with zeros and report success.
            if (fileShrankWhileRead (*fileReader))
                return false;

            if (const auto unreadable = unreadableFrom (*fileReader); unreadable >= 0)
                run.noteReadableTo (std::max ((juce::int64) 0, unreadable - info.startSample));

            if (clean)
                cleanSamples (destination.data(), numChannels, 0, count);
        }

        const auto zeroFrom = std::max (filledTo, readEnd);
        if (end > zeroFrom)
            for (int ch = 0; ch < numChannels; ++ch)
                std::fill (at (ch, zeroFrom), at (ch, end), 0.0f);

        filledTo = end;
        return true;
    }

    void filterPiece (juce::int64 a, juce::int64 b, bool measure)
    {
        for (int ch = 0; ch < numChannels; ch += 2)
        {
            const bool pair = ch + 1 < numChannels;

            if (! measure)
            {
                double unused = 0.0;
                for (int c = ch; c < ch + (pair ? 2 : 1); ++c)
                    kWeight<false> (filter, states[(size_t) c], at (c, a), (int) (b - a), unused);
                continue;
            }

            for (auto q = a; q < b;)
            {
                const auto block = (q - chunkStart) / blockSize;
                const auto blockEnd = std::min (b, chunkStart + (block + 1) * blockSize);
                auto& sum = blockSums[(size_t) block];

                if (pair)
                    kWeightPair (filter, states[(size_t) ch], states[(size_t) ch + 1], at (ch, q), at (ch + 1, q),
                                 (int) (blockEnd - q), sum, squares.data());
                else
                    kWeight<true> (filter, states[(size_t) ch], at (ch, q), (int) (blockEnd - q), sum);

                q = blockEnd;
            }
        }
    }

    // True peaks and mean squares of the whole slots that end in this piece (the last piece
    // also takes the chunk's last, possibly shorter, slot).
    void measurePeaks (juce::int64 a, juce::int64 b)
    {
        const auto r0 = chunkStart + (a - chunkStart) / slotSize * slotSize;
        const auto r1 = b == chunkEnd ? chunkEnd : chunkStart + (b - chunkStart) / slotSize * slotSize;
        if (r1 <= r0)
            return;

        const auto length = (int) (r1 - r0);
        const int slots = (length + slotSize - 1) / slotSize;
        std::fill_n (slotPeaks.begin(), slots, 0.0f);
        std::fill_n (slotPowers.begin(), slots, 0.0);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* const x = at (ch, r0);

            for (int t = 0; t < length; t += tile)
            {
                truePeakTile (x + t, taps, peaks.data());
                const int valid = std::min (tile, length - t);
                const int firstSlotOfTile = t / slotSize;

                if (valid == tile)
                {
                    // Eight slots side by side, each still summed in sample order.
                    constexpr int slotsPerTile = tile / slotSize;
                    float peak[slotsPerTile];
                    double power[slotsPerTile];
                    for (int s = 0; s < slotsPerTile; ++s)
                    {
                        peak[s] = slotPeaks[(size_t) (firstSlotOfTile + s)];
                        power[s] = slotPowers[(size_t) (firstSlotOfTile + s)];
                    }

                    for (int j = 0; j < slotSize; ++j)
                    {
                        for (int s = 0; s < slotsPerTile; ++s)
                        {
                            const int i = s * slotSize + j;
                            peak[s] = peaks[(size_t) i] > peak[s] ? peaks[(size_t) i] : peak[s];
                            const double sample = x[t + i];
                            power[s] += sample * sample;
                        }
                    }

                    for (int s = 0; s < slotsPerTile; ++s)
                    {
                        slotPeaks[(size_t) (firstSlotOfTile + s)] = peak[s];
                        slotPowers[(size_t) (firstSlotOfTile + s)] = power[s];
                    }
                    continue;
                }

                for (int i = 0; i < valid; i += slotSize)
                {
                    const int slot = firstSlotOfTile + i / slotSize;
                    const int end = std::min (i + slotSize, valid);
                    auto peak = slotPeaks[(size_t) slot];
                    auto power = slotPowers[(size_t) slot];

                    for (int j = i; j < end; ++j)
                    {
                        peak = peaks[(size_t) j] > peak ? peaks[(size_t) j] : peak;
                        const double sample = x[t + j];
                        power += sample * sample;
                    }

                    slotPeaks[(size_t) slot] = peak;
                    slotPowers[(size_t) slot] = power;
                }
            }
        }

        const auto count = chunkEnd - chunkStart;
        const auto firstSlot = (r0 - chunkStart) / slotSize;
        const auto envelopeStart = (size_t) (chunkStart / slotSize + firstSlot);

        for (int j = 0; j < slots; ++j)
        {
            const auto samples = std::min (count - (firstSlot + j) * slotSize, (juce::int64) slotSize);
            run.analysis.peakEnvelope[envelopeStart + (size_t) j] = slotPeaks[(size_t) j];
            run.analysis.powerEnvelope[envelopeStart + (size_t) j]
                = (float) (slotPowers[(size_t) j] / (double) (samples * numChannels));
        }
    }
};

// Joins every chunk thread that was started, also when the caller's progress throws.
struct Joiner
{
    std::vector<std::thread>& threads;
    std::atomic<bool>& stop;

    void joinAll()
    {
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
    }

    ~Joiner()
    {
        stop = true;
        joinAll();
    }
};
}

KWeighting kWeightingFor (double fs)
{
    KWeighting f;

    {
        const double K = std::tan (5284.078578647628 / fs);
        const double Q = 0.7071752369554196;
        const double Vh = 1.5848647011308556;
        const double Vb = 1.2587209302325617;
        const double a0 = 1.0 + K / Q + K * K;
        f.b0 = (Vh + Vb * K / Q + K * K) / a0;
        f.b1 = 2.0 * (K * K - Vh) / a0;
        f.b2 = (Vh - Vb * K / Q + K * K) / a0;
        f.a1 = 2.0 * (K * K - 1.0) / a0;
        f.a2 = (1.0 - K / Q + K * K) / a0;
    }

    {
        const double K = std::tan (119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        f.highPassA1 = 2.0 * (K * K - 1.0) / a0;
        f.highPassA2 = (1.0 - K / Q + K * K) / a0;
    }

    return f;
}

const TruePeakTaps& getTruePeakTaps()
{
    static const TruePeakTaps taps = []
    {
        TruePeakTaps table {};
        const double pi = juce::MathConstants<double>::pi;
        const double i0OfBeta = 1093.5883545113745;

        for (int k = 1; k <= phases; ++k)
        {
            double products[tapCount];
            double sum = 0.0;

            for (int m = 0; m < tapCount; ++m)
            {
                const double t = (m - tapsBefore) - k / 8.0;
                const double s = std::abs (t) < 1e-9 ? 1.0 : std::sin (pi * t) / (pi * t);
                const double u = t / 16.0;
                const double w = std::abs (u) < 1.0 ? besselI0 (9.0 * std::sqrt (1.0 - u * u)) / i0OfBeta : 0.0;
                products[m] = s * w;
                sum += products[m];
            }

            for (int m = 0; m < tapCount; ++m)
                table[(size_t) k - 1][(size_t) m] = (float) ((double) (float) products[m] / sum);
        }

        return table;
    }();

    return taps;
}

int analysisThreadCount (juce::int64 chunks, int hardwareThreads)
{
    if (hardwareThreads < 2)
        return 1;

    return (int) std::max ((juce::int64) 1, std::min ({ chunks, (juce::int64) hardwareThreads - 1, (juce::int64) 16 }));
}

float Analysis::integratedLoudness (const std::vector<float>* gains) const
{
    const auto blocks = blockPower.size();
    if (blocks < 4)
        return -120.0f;

    // A gains vector of the wrong length counts missing blocks as unchanged.
    jassert (gains == nullptr || gains->size() == blocks);
    const auto power = [&] (size_t b)
    {
        if (gains == nullptr || b >= gains->size())
            return blockPower[b];
        return blockPower[b] * (*gains)[b];
    };

    const auto windows = blocks - 3;
    std::vector<double> z (windows);
    std::vector<float> l (windows);

    for (size_t i = 0; i < windows; ++i)
    {
        z[i] = ((double) power (i) + power (i + 1) + power (i + 2) + power (i + 3)) / 4.0;
        l[i] = z[i] > 1e-13 ? (float) (-0.691 + 10.0 * std::log10 (z[i])) : -120.0f;
    }

    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < windows; ++i)
    {
        if (l[i] > -70.0f)
        {
            sum += z[i];
            ++count;
        }
    }

    if (count == 0)
        return -120.0f;

    const auto relativeGate = (float) (-0.691 + 10.0 * std::log10 (sum / (double) count)) - 10.0f;

    sum = 0.0;
    count = 0;
    for (size_t i = 0; i < windows; ++i)
    {
        if (l[i] > -70.0f && l[i] > relativeGate)
        {
            sum += z[i];
            ++count;
        }
    }

    if (count == 0)
        return -120.0f;

    return (float) (-0.691 + 10.0 * std::log10 (sum / (double) count));
}

namespace
{
juce::String readFailure() { return bx::tr ("Reading the file failed part-way. Is it complete?"); }

// One run over range. When the readers found the audio unreadable inside the range,
// nothing is returned, error stays empty and readable is the part that could be read.
std::unique_ptr<Analysis> analyseOnce (const juce::File& file,
                                       juce::String& error,
                                       const Progress& progress,
                                       Range range,
                                       int hardwareThreads,
                                       Range& readable)
{
    error.clear();
    const auto sizeAtStart = file.getSize();

    auto reader = createReader (file);
    if (reader == nullptr)
    {
        error = bx::tr ("Bexmoor can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");
        return {};
    }

    const auto length = reader->lengthInSamples;
    const auto first = juce::jlimit ((juce::int64) 0, length, range.start);
    const auto rest = length - first;
    const auto n = range.length < 0 ? rest : std::min (rest, range.length);

    if (n < (juce::int64) reader->sampleRate || reader->numChannels == 0)
    {
        error = bx::tr ("This file is too short (or empty) to level.");
        return {};
    }

    std::unique_ptr<Analysis> analysis;
    int chunkLength = 0, chunks = 0, preroll = 0;

    try
    {
        analysis = std::make_unique<Analysis>();
        auto& info = analysis->info;
        info.file = file;
        info.readerFormatName = reader->getFormatName();
        info.sampleRate = reader->sampleRate;
        info.numChannels = (int) reader->numChannels;
        info.bitsPerSample = (int) reader->bitsPerSample;
        info.isFloat = reader->usesFloatingPointData;
        info.metadata = reader->metadataValues;
        info.numSamples = n;
        info.startSample = first;
        info.fileLength = length;
        reader.reset();

        const auto blockSize = std::max (1, (int) std::round (info.sampleRate * 0.1));
        analysis->blockSize = blockSize;
        assignZeros (analysis->blockPower, (size_t) ((n + blockSize - 1) / blockSize));
        assignZeros (analysis->peakEnvelope, (size_t) ((n + slotSize - 1) / slotSize));
        assignZeros (analysis->powerEnvelope, analysis->peakEnvelope.size());

        chunkLength = blocksPerChunk * blockSize;
        chunks = (int) ((n + chunkLength - 1) / chunkLength);
        preroll = (int) std::round (info.sampleRate);
    }
    catch (...)
    {
        // Most likely the envelopes of a very long range did not fit in memory.
        error = readFailure();
        return {};
    }

    Run run { *analysis, n, chunkLength, chunks, preroll };
    const int h = hardwareThreads > 0 ? hardwareThreads : (int) std::thread::hardware_concurrency();
    const int wanted = analysisThreadCount (chunks, h);

    std::vector<std::thread> threads;
    Joiner joiner { threads, run.cancelled };

    try
    {
        threads.reserve ((size_t) wanted);
        for (int i = 0; i < wanted; ++i)
            threads.emplace_back (ChunkWorker (run));
    }
    catch (...)
    {
        // The system refused a thread: those already running share out every chunk.
    }

    if (threads.empty())
    {
        error = readFailure();
        return {};
    }

    while (run.done < chunks)
    {
        if (run.failed)
            break;

        if (progress && ! progress ((double) run.done / chunks))
        {
            run.cancelled = true;
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (30));
    }

    joiner.joinAll();

    if (run.cancelled)
    {
        error = "Cancelled.";
        return {};
    }

    // A file cut while it was read: whatever the chunks saw of it, it no longer holds
    // the recording that was measured.
    if (! run.failed && run.done == chunks && file.getSize() >= sizeAtStart)
    {
        if (const auto to = run.readableTo.load(); to >= 0 && to < n)
        {
            readable = { first, to };
            return {};
        }

        if (progress)
            progress (1.0);
        error.clear();
        return analysis;
    }

    error = readFailure();
    return {};
}
} // namespace

std::unique_ptr<Analysis> analyse (const juce::File& file,
                                   juce::String& error,
                                   const Progress& progress,
                                   Range range,
                                   int hardwareThreads)
{
    // A FLAC frame that does not match its stream ends the readable audio: the set ends
    // there, measured again up to that point (a file that is damaged again further in
    // is given up after a few rounds).
    juce::int64 fileEnd = -1;

    for (int round = 0; round < 3; ++round)
    {
        Range readable { 0, -1 };
        auto analysis = analyseOnce (file, error, progress, range, hardwareThreads, readable);

        if (analysis != nullptr)
        {
            if (fileEnd >= 0)
                analysis->info.fileLength = std::min (analysis->info.fileLength, fileEnd);
            return analysis;
        }

        if (readable.length < 0)
            return {};

        fileEnd = readable.start + readable.length;
        range = readable;
    }

    error = readFailure();
    return {};
}
}
