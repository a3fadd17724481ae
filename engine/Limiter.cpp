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
// The ride gain at a slot boundary x (a multiple of 32 samples), as gainAt interpolates
// it but with a reciprocal in place of the division.
class Ride
{
public:
    explicit Ride (const Plan& plan)
        : ride (plan.rideGain.data()), count ((juce::int64) plan.rideGain.size()), step (plan.step),
          inverse (1.0 / plan.step)
    {
    }

    float at (juce::int64 x) const
    {
        const auto i = x / step;
        if (i + 1 >= count)
            return ride[count - 1];
        return inStep (i, (int) (x - i * step));
    }

    float inStep (juce::int64 i, int offset) const
    {
        return ride[i] + (ride[i + 1] - ride[i]) * (float) ((double) offset * inverse);
    }

    // Calls body (first, n, rideMax) for consecutive runs of slots covering [0, N), with
    // rideMax[j] the larger ride gain at the two ends of slot first + j. The runs follow
    // the ride's steps, so the loops inside are plain and vectorise.
    template <typename Body>
    void forSlots (juce::int64 N, std::vector<float>& scratch, Body&& body) const
    {
        juce::int64 g = 0;
        for (juce::int64 i = 0; i + 1 < count && g < N; ++i)
        {
            // Slots starting in [i step, (i + 1) step); the last one ends in the next step.
            const auto end = std::min (((i + 1) * step + 31) / 32, N);
            if (end <= g)
                continue;
            const auto n = (size_t) (end - g);
            scratch.resize (n + 1);
            const auto base = (int) (32 * g - i * step);
            for (size_t j = 0; j < n; ++j)
                scratch[j] = inStep (i, base + 32 * (int) j);
            scratch[n] = at (32 * end);
            runOf (g, n, scratch, body);
            g = end;
        }
        if (g < N)
        {
            // Slots straddling the last step, then the flat part after it.
            const auto n = (size_t) (N - g);
            scratch.resize (n + 1);
            for (size_t j = 0; j <= n; ++j)
                scratch[j] = at (32 * (g + (juce::int64) j));
            runOf (g, n, scratch, body);
        }
    }

private:
    template <typename Body>
    static void runOf (juce::int64 first, size_t n, std::vector<float>& scratch, Body& body)
    {
        float* r = scratch.data();
        for (size_t j = 0; j < n; ++j)
            r[j] = std::max (r[j], r[j + 1]);
        body (first, n, (const float*) r);
    }

    const float* ride;
    const juce::int64 count;
    const juce::int64 step;
    const double inverse;
};

// A new plan's limiter gains are the one large block of fresh memory it needs (40 MB for
// two hours at 44.1 kHz). Where the system offers it, the block is backed by huge pages,
// so it is mapped in a few dozen faults rather than ten thousand.
void sizeFresh (std::vector<float>& v, size_t n)
{
    v.reserve (n);
#if defined (__linux__) && defined (MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t { 2 } << 20;
    const auto from = ((std::uintptr_t) v.data() + huge - 1) & ~(huge - 1);
    const auto to = ((std::uintptr_t) (v.data() + n)) & ~(huge - 1);
    if (to > from)
        madvise ((void*) from, to - from, MADV_HUGEPAGE);
#endif
    v.resize (n);
}

struct Constants
{
    float ceilLin;
    float release;
    int L;
};

// How far slot g must come down to keep its true peak under the ceiling, given the
// larger of the ride gains at its two ends.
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
void envelopeInPlace (float* buf, juce::int64 N, const Constants& c, const Analysis& analysis,
                      const Ride& ride)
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

    const auto& peaks = analysis.peakEnvelope;
    for (int k = 1; k < lanes && S > 0; ++k)
    {
        previous = buf[k * S - 1];
        for (auto g = k * S; g < N; ++g)
        {
            const float rideMax = std::max (ride.at (32 * g), ride.at (32 * g + 32));
            const float value = envelopeAfter (previous, needOf (rideMax, peaks[(size_t) g], c.ceilLin), c.release);
            if (value == buf[g])
                break;
            previous = buf[g] = value;
        }
    }
}

}

// Four passes over the slots, all in the plan's own limiterGain: the need per slot; the
// envelope; the look-ahead minimum (a monotonic queue over [g, g + 2L]), the two moving
// averages and the three-slot minimum, which run 2L slots behind the envelope they read
// and overwrite; and the figures. Besides limiterGain only rings of about 2L values and
// one step's worth of ride values are needed.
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
    c.L = slotsIn3ms >= 1.0 ? (int) std::min (slotsIn3ms, 1.0e6) : 1;
    const juce::int64 ahead = 2 * (juce::int64) c.L;

    auto& gain = plan.limiterGain;
    sizeFresh (gain, (size_t) N);
    float* buf = gain.data();
    const Ride ride (plan);
    std::vector<float> scratch;

    // 1. The need per slot.
    ride.forSlots (N, scratch, [&] (juce::int64 first, size_t n, const float* rideMax)
    {
        const float* peak = peaks.data() + first;
        float* out = buf + first;
        const float ceilLin = c.ceilLin;
        if (ceilLin > 0.0f)
            for (size_t j = 0; j < n; ++j)
                out[j] = ceilLin / std::max (rideMax[j] * peak[j], ceilLin); // as needOf, vectorised
        else
            for (size_t j = 0; j < n; ++j)
                out[j] = needOf (rideMax[j], peak[j], ceilLin);
    });

    // 2. The envelope.
    envelopeInPlace (buf, N, c, analysis, ride);

    // 3. Look-ahead hold and smoothing. A moving average over L + 1 values, the first
    // value standing in for those before the start, is a difference of prefix sums in
    // double; only the last L + 1 prefix sums of each average are kept.
    {
        size_t ringSize = 8;
        while (ringSize < (size_t) ahead + 4)
            ringSize *= 2;
        const size_t mask = ringSize - 1;
        std::vector<juce::int64> queue (ringSize); // slot indices, envelope increasing
        std::vector<double> prefixes (2 * ringSize, 0.0);
        double* prefix1 = prefixes.data();
        double* prefix2 = prefix1 + ringSize;
        juce::int64* q = queue.data();
        size_t head = 0, tail = 0;
        const juce::int64 L = c.L;
        const double scale = 1.0 / (double) (L + 1);
        double running1 = 0.0, running2 = 0.0;
        float first1 = 1.0f, first2 = 1.0f;
        float b1 = 1.0f, b2 = 1.0f; // b[g - 2] and b[g - 1]; 1 stands for b[-1]

        auto push = [&] (juce::int64 k)
        {
            const float e = buf[k];
            while (tail > head && buf[q[(tail - 1) & mask]] >= e)
                --tail;
            q[tail++ & mask] = k;
        };

        // One slot; written once and specialised for the start, the middle and the end.
        auto slot = [&] (juce::int64 g, bool pushing, bool starting)
        {
            if (pushing)
                push (g + ahead);
            if (q[head & mask] < g)
                ++head;
            const float hold = buf[q[head & mask]];

            if (starting && g == 0)
                first1 = hold;
            running1 += hold;
            prefix1[(size_t) (g + 1) & mask] = running1;
            const double sum1 = starting ? running1 + (double) (L - g) * first1
                                         : running1 - prefix1[(size_t) (g - L) & mask];
            const auto smooth1 = (float) (sum1 * scale);

            if (starting && g == 0)
                first2 = smooth1;
            running2 += smooth1;
            prefix2[(size_t) (g + 1) & mask] = running2;
            const double sum2 = starting ? running2 + (double) (L - g) * first2
                                         : running2 - prefix2[(size_t) (g - L) & mask];
            const float b = std::min ((float) (sum2 * scale), buf[g]);

            if (! starting || g >= 1)
                buf[g - 1] = std::min ({ b1, b2, b });
            b1 = b2;
            b2 = b;
        };

        for (juce::int64 k = 0; k < std::min (ahead, N); ++k)
            push (k);
        const auto warm = std::min (L, N);         // g < L: the first value pads the averages
        const auto pushEnd = std::max (N - ahead, warm); // from here on nothing is left to push
        juce::int64 g = 0;
        for (; g < warm; ++g)
            slot (g, g + ahead < N, true);
        for (; g < pushEnd; ++g)
            slot (g, true, false);
        for (; g < N; ++g)
            slot (g, false, false);
        buf[N - 1] = std::min ({ b1, b2, 1.0f });
    }

    // 4. What the figures need: the true peaks before and after, the deepest reduction
    // and how many slots lose more than 0.5 dB. Several running values per loop so the
    // comparisons do not wait on each other.
    const float halfDb = std::pow (10.0f, -0.025f);
    float before[8] = {}, after[8] = {}, smallest[8];
    juce::int64 reduced[8] = {};
    std::fill (smallest, smallest + 8, 1.0f);
    ride.forSlots (N, scratch, [&] (juce::int64 first, size_t n, const float* rideMax)
    {
        const float* peak = peaks.data() + first;
        const float* value = buf + first;
        for (size_t j = 0; j < n; j += 8)
        {
            const size_t m = std::min<size_t> (8, n - j);
            for (size_t k = 0; k < m; ++k)
            {
                const float out = peak[j + k] * rideMax[j + k] * value[j + k];
                before[k] = peak[j + k] > before[k] ? peak[j + k] : before[k];
                after[k] = out > after[k] ? out : after[k];
                smallest[k] = value[j + k] < smallest[k] ? value[j + k] : smallest[k];
                reduced[k] += value[j + k] < halfDb ? 1 : 0;
            }
        }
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
