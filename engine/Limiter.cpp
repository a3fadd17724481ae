#include "PlanSteps.h"

#include <algorithm>
#include <cstdint>

#if defined (__linux__)
 #include <sys/mman.h>
#endif

namespace bexmoor
{
namespace
{
// The ride gain at slot boundaries (multiples of 32 samples), as gainAt interpolates it
// but with a reciprocal in place of the division. The slots are visited in runs that
// start in one ride step each, so the loops over a run are plain and vectorise.
class Ride
{
public:
    explicit Ride (const Plan& plan)
        : ride (plan.rideGain.data()), count ((juce::int64) plan.rideGain.size()), step (plan.step),
          inverse (1.0 / plan.step)
    {
    }

    // Any position x >= 0.
    float at (juce::int64 x) const
    {
        const auto i = x / step;
        return atStep (i, x - i * step);
    }

    // The same at offset samples into step i (0 <= offset < step).
    float atStep (juce::int64 i, juce::int64 offset) const
    {
        if (i + 1 >= count)
            return ride[count - 1];
        return inStep (i, (int) offset);
    }

    juce::int64 stepLength() const { return step; }

    // Calls visit (first, n) for consecutive runs of slots covering [0, N): the slots
    // starting in one step each, then those past the last step.
    template <typename Visit>
    void runs (juce::int64 N, Visit&& visit) const
    {
        juce::int64 g = 0;
        for (juce::int64 i = 0; i + 1 < count && g < N; ++i)
        {
            const auto end = std::min (((i + 1) * step + 31) / 32, N);
            if (end > g)
                visit (g, (size_t) (end - g));
            g = std::max (g, end);
        }
        if (g < N)
            visit (g, (size_t) (N - g));
    }

    // For a run given by runs(): the larger ride gain at the two ends of each slot.
    // out needs room for n + 1 values.
    void rideMax (juce::int64 first, size_t n, float* out) const
    {
        const auto i = (32 * first) / step;
        if (i + 1 < count)
        {
            const auto base = (int) (32 * first - i * step);
            for (size_t j = 0; j < n; ++j) // all in step i
                out[j] = inStep (i, base + 32 * (int) j);
        }
        else
        {
            for (size_t j = 0; j < n; ++j)
                out[j] = ride[count - 1];
        }
        out[n] = at (32 * (first + (juce::int64) n));
        for (size_t j = 0; j < n; ++j)
            out[j] = std::max (out[j], out[j + 1]);
    }

private:
    float inStep (juce::int64 i, int offset) const
    {
        return ride[i] + (ride[i + 1] - ride[i]) * (float) ((double) offset * inverse);
    }

    const float* ride;
    const juce::int64 count;
    const juce::int64 step;
    const double inverse;
};

// A new plan's limiter gains are the one large block of fresh memory it needs (40 MB for
// two hours at 44.1 kHz). Where the system offers it, the block is backed by huge pages,
// so it is mapped in a few dozen faults rather than ten thousand. Reserved only: the
// first pass appends to it, so it is written once, not cleared first.
void reserveFresh (std::vector<float>& v, size_t n)
{
    v.clear();
    v.reserve (n);
#if defined (__linux__) && defined (MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t { 2 } << 20;
    const auto from = ((std::uintptr_t) v.data() + huge - 1) & ~(huge - 1);
    const auto to = ((std::uintptr_t) (v.data() + n)) & ~(huge - 1);
    if (to > from)
        madvise ((void*) from, to - from, MADV_HUGEPAGE);
#endif
}

struct Constants
{
    float ceilLin;
    float release;
    juce::int64 L;
};

// How far slot g must come down to keep its true peak under the ceiling.
inline float needOf (float rideMax, float peak, float ceilLin)
{
    const float p = rideMax * peak;
    if (ceilLin > 0.0f)
        return ceilLin / std::max (p, ceilLin); // exactly 1 at or under the ceiling
    return p > 0.0f ? 0.0f : 1.0f;
}

inline float envelopeAfter (float previous, float need, float release)
{
    return std::min (need, 1.0f - (1.0f - previous) * release);
}

// The instant-attack, 80 ms-release envelope, in place over the needs. The recursion is
// a long chain of dependent operations, so eight stretches run side by side, each
// starting as if fully released; then each stretch's start is redone from the true
// value before it until it meets what was computed (from there on they agree, since an
// envelope that starts higher never ends lower).
void envelopeInPlace (float* buf, juce::int64 N, const Constants& c, const Analysis& analysis, const Ride& ride)
{
    constexpr int lanes = 8;
    const juce::int64 S = N / lanes;
    float e[lanes];
    std::fill (e, e + lanes, 1.0f);
    for (juce::int64 i = 0; i < S; ++i)
        for (int k = 0; k < lanes; ++k)
        {
            float& x = buf[k * S + i];
            e[k] = envelopeAfter (e[k], x, c.release);
            x = e[k];
        }
    float previous = S > 0 ? e[lanes - 1] : 1.0f;
    for (auto g = lanes * S; g < N; ++g)
        previous = buf[g] = envelopeAfter (previous, buf[g], c.release);

    // While the lane rests at a value its release no longer moves (1, or the last float
    // steps below it), its needs are at least that value, and the true envelope, which
    // is never above the lane's, only releases: no need has to be worked out again.
    const auto& peaks = analysis.peakEnvelope;
    const auto step = ride.stepLength();
    auto resting = [&] (float e) { return envelopeAfter (e, 1.0f, c.release) == e; };
    for (int k = 1; k < lanes && S > 0; ++k)
    {
        previous = buf[k * S - 1];
        float lanePrevious = 1.0f; // each lane starts as if fully released
        juce::int64 i = 0, offset = 0; // the ride step and offset where slot g starts
        float rideBefore = 0.0f;
        bool walking = false;
        for (auto g = k * S; g < N;)
        {
            const float lane = buf[g];
            if (lane == lanePrevious && resting (lane))
            {
                if (previous == lane)
                    break;
                if (resting (previous))
                {
                    for (; g < N && buf[g] == lane; ++g)
                        buf[g] = previous;
                }
                else
                {
                    previous = envelopeAfter (previous, 1.0f, c.release);
                    if (previous == lane)
                        break;
                    buf[g++] = previous;
                }
                walking = false;
                continue;
            }
            if (! walking)
            {
                i = (32 * g) / step;
                offset = 32 * g - i * step;
                rideBefore = ride.atStep (i, offset);
                walking = true;
            }
            offset += 32;
            for (; offset >= step; offset -= step)
                ++i;
            const float rideAfter = ride.atStep (i, offset);
            const float rideMax = std::max (rideBefore, rideAfter);
            rideBefore = rideAfter;
            const float value = envelopeAfter (previous, needOf (rideMax, peaks[(size_t) g], c.ceilLin), c.release);
            if (value == lane)
                break;
            previous = buf[g] = value;
            lanePrevious = lane;
            ++g;
        }
    }
}

// How many of the 16 values from p differ from the value before each (a plain loop, so
// it vectorises). p[-1] must exist.
inline int changes16 (const float* p)
{
    int n = 0;
    for (int k = 0; k < 16; ++k)
        n += p[k] != p[k - 1] ? 1 : 0;
    return n;
}

// The first index j in [max (from, 1), N) whose value differs from the one before, or N.
juce::int64 nextChange (const float* buf, juce::int64 from, juce::int64 N)
{
    auto g = std::max<juce::int64> (from, 1);
    while (g + 16 <= N && changes16 (buf + g) == 0)
        g += 16;
    for (; g < N; ++g)
        if (buf[g] != buf[g - 1])
            return g;
    return N;
}

// From a change at j: an index at or after the last change that is followed by more
// than gap unchanged values (or by the end), at most 15 past that change.
juce::int64 lastChangeBeforeGap (const float* buf, juce::int64 j, juce::int64 N, juce::int64 gap)
{
    auto last = j;
    auto g = j + 1;
    for (; g + 16 <= N && g - last <= gap; g += 16)
        if (changes16 (buf + g) > 0)
            last = g + 15;
    for (; g < N && g - last <= gap; ++g)
        if (buf[g] != buf[g - 1])
            last = g;
    return last;
}

// Look-ahead hold, the two moving averages and the three-slot minimum over slots
// [s0, s1), in place: the envelope is read 2L slots ahead of where the gain is written.
// Outside the stretch the envelope stays at one value for at least 2L + 1 slots, and
// there every gain equals it. A moving average over L + 1 values (the first value
// standing in for those before the start of the set) is a difference of prefix sums in
// double, counted from the stretch's start; only the last L + 1 prefix sums of each
// average are kept.
void smoothStretch (float* buf, juce::int64 s0, juce::int64 s1, juce::int64 N, const Constants& c)
{
    const auto L = c.L;
    const auto ahead = 2 * L;
    size_t ringSize = 8;
    while (ringSize < (size_t) ahead + 4)
        ringSize *= 2;
    const size_t mask = ringSize - 1;
    std::vector<juce::int64> queueIndex (ringSize); // a monotonic queue: envelope increasing
    std::vector<float> queueValue (ringSize);
    std::vector<double> prefixes (2 * ringSize, 0.0);
    juce::int64* qi = queueIndex.data();
    float* qv = queueValue.data();
    double* prefix1 = prefixes.data();
    double* prefix2 = prefix1 + ringSize;
    size_t head = 0, tail = 0;
    const double scale = 1.0 / (double) (L + 1);

    // Before a stretch that does not start the set, every value was the envelope's there.
    const float before = buf[s0];
    for (juce::int64 j = 0; j <= L; ++j)
    {
        prefix1[(size_t) (s0 - j) & mask] = (double) -j * before;
        prefix2[(size_t) (s0 - j) & mask] = (double) -j * before;
    }
    double running1 = 0.0, running2 = 0.0;
    float first1 = 1.0f, first2 = 1.0f;
    const float outside = s0 > 0 ? before : 1.0f;
    float b1 = outside, b2 = outside; // b[g - 2] and b[g - 1]; 1 stands for b[-1]

    auto push = [&] (juce::int64 k)
    {
        const float e = buf[k];
        while (tail > head && qv[(tail - 1) & mask] >= e)
            --tail;
        qi[tail & mask] = k;
        qv[tail++ & mask] = e;
    };

    const float after = s1 < N ? buf[s1] : 1.0f; // b[s1], or 1 past the end
    for (auto k = s0; k < std::min (s0 + ahead, N); ++k)
        push (k);
    const auto padded = s0 == 0 ? std::min (L, s1) : s0; // the set's first L slots pad the averages
    for (auto g = s0; g < s1; ++g)
    {
        if (g + ahead < N)
            push (g + ahead);
        if (qi[head & mask] < g)
            ++head;
        const float hold = qv[head & mask];

        if (g == 0)
            first1 = hold;
        running1 += hold;
        prefix1[(size_t) (g + 1) & mask] = running1;
        const double sum1 = g < padded ? running1 + (double) (L - g) * first1
                                       : running1 - prefix1[(size_t) (g - L) & mask];
        const auto smooth1 = (float) (sum1 * scale);

        if (g == 0)
            first2 = smooth1;
        running2 += smooth1;
        prefix2[(size_t) (g + 1) & mask] = running2;
        const double sum2 = g < padded ? running2 + (double) (L - g) * first2
                                       : running2 - prefix2[(size_t) (g - L) & mask];
        const float b = std::min ((float) (sum2 * scale), buf[g]);

        if (g > s0)
            buf[g - 1] = std::min ({ b1, b2, b });
        b1 = b2;
        b2 = b;
    }
    buf[s1 - 1] = std::min ({ b1, b2, after });
}
}

// In place in the plan's own limiterGain: the need per slot, the envelope, then the
// look-ahead hold and smoothing, then the figures. Where the envelope holds one value
// (1, or a value a hair below it: in single precision the release stops within 55 float
// steps of 1) the gain is that value, and only the stretches where it moves are smoothed. Besides limiterGain
// only rings of about 2L values and one step's worth of ride values are needed.
LimiterSummary makeLimiter (Plan& plan, const Analysis& analysis)
{
    LimiterSummary summary;
    const auto& peaks = analysis.peakEnvelope;
    const auto N = (juce::int64) peaks.size();
    if (N == 0)
        return summary;

    Constants c;
    const float ceiling = plan.settings.ceilingDb - 0.05f;
    c.ceilLin = ceiling > -100.0f ? std::pow (10.0f, ceiling / 20.0f) : 0.0f;
    const double dt = 32.0 / plan.sampleRate;
    c.release = (float) std::exp (-dt / 0.08);
    const double slotsIn3ms = std::round (0.003 / dt);
    c.L = slotsIn3ms >= 1.0 ? (juce::int64) std::min (slotsIn3ms, 1.0e6) : 1;

    auto& gain = plan.limiterGain;
    reserveFresh (gain, (size_t) N);
    const Ride ride (plan);
    std::vector<float> rideMax, need;
    std::vector<float> runPeak; // per run: the largest true peak times the ride
    float before[8] = {};

    // 1. The need per slot, and the largest true peak before and times the ride.
    ride.runs (N, [&] (juce::int64 first, size_t n)
    {
        rideMax.resize (n + 1);
        need.resize (n);
        ride.rideMax (first, n, rideMax.data());
        const float* peak = peaks.data() + first;
        float m[8] = {};
        size_t j = 0;
        for (; j + 8 <= n; j += 8)
            for (size_t k = 0; k < 8; ++k)
            {
                m[k] = std::max (m[k], rideMax[j + k] * peak[j + k]);
                before[k] = std::max (before[k], peak[j + k]);
            }
        for (; j < n; ++j)
        {
            m[0] = std::max (m[0], rideMax[j] * peak[j]);
            before[0] = std::max (before[0], peak[j]);
        }
        runPeak.push_back (*std::max_element (m, m + 8));

        const float ceilLin = c.ceilLin;
        if (ceilLin > 0.0f)
            for (j = 0; j < n; ++j)
                need[j] = ceilLin / std::max (rideMax[j] * peak[j], ceilLin); // needOf, vectorised
        else
            for (j = 0; j < n; ++j)
                need[j] = needOf (rideMax[j], peak[j], ceilLin);
        gain.insert (gain.end(), need.begin(), need.end());
    });
    float* buf = gain.data();

    // 2. The envelope.
    envelopeInPlace (buf, N, c, analysis, ride);

    // 3. Hold and smoothing, stretch by stretch. A change of the envelope at slot j
    // reaches the gains of slots j - 2L - 1 to j + 2L; changes closer than a few thousand
    // slots share a stretch.
    auto& stretches = summary.stretches;
    {
        const auto reach = 2 * c.L + 1;
        const auto join = std::max<juce::int64> (4 * reach, 4096);
        for (auto j = nextChange (buf, 0, N); j < N;)
        {
            const auto last = lastChangeBeforeGap (buf, j, N, join);
            const auto next = nextChange (buf, std::min (last + 1, N), N); // scanned before it is overwritten
            const auto s0 = std::max<juce::int64> (j - reach, 0);
            const auto s1 = std::min (last + reach, N);
            smoothStretch (buf, s0, s1, N, c);
            stretches.emplace_back (s0, s1);
            j = next;
        }
    }

    // 4. What the figures need: the true peak after, the deepest reduction and how many
    // slots lose more than 0.5 dB. Runs that no stretch touches have one gain throughout
    // and take the largest peak times ride found in step 1.
    const float halfDb = std::pow (10.0f, -0.025f);
    float after[8] = {}, smallest[8];
    juce::int64 reduced[8] = {};
    std::fill (smallest, smallest + 8, 1.0f);
    size_t run = 0, stretch = 0;
    ride.runs (N, [&] (juce::int64 first, size_t n)
    {
        const auto end = first + (juce::int64) n;
        while (stretch < stretches.size() && stretches[stretch].second <= first)
            ++stretch;
        const float largest = runPeak[run++];
        if (stretch == stretches.size() || stretches[stretch].first >= end)
        {
            const float value = buf[first];
            after[0] = std::max (after[0], largest * value);
            smallest[0] = std::min (smallest[0], value);
            reduced[0] += value < halfDb ? (juce::int64) n : 0;
            return;
        }
        rideMax.resize (n + 1);
        ride.rideMax (first, n, rideMax.data());
        const float* peak = peaks.data() + first;
        const float* value = buf + first;
        auto take = [&] (size_t j, size_t k)
        {
            after[k] = std::max (after[k], peak[j] * rideMax[j] * value[j]);
            smallest[k] = std::min (smallest[k], value[j]);
            reduced[k] += value[j] < halfDb ? 1 : 0;
        };
        size_t j = 0;
        for (; j + 8 <= n; j += 8)
            for (size_t k = 0; k < 8; ++k)
                take (j + k, k);
        for (; j < n; ++j)
            take (j, 0);
    });
    for (int k = 0; k < 8; ++k)
    {
        summary.peakBefore = std::max (summary.peakBefore, before[k]);
        summary.peakAfter = std::max (summary.peakAfter, after[k]);
        summary.smallestGain = std::min (summary.smallestGain, smallest[k]);
        summary.slotsReduced += reduced[k];
    }
    return summary;
}
}
