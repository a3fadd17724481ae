// The ride view's column cache: each pixel column reduces its own envelope slots and
// samples the plan's per-step curves at its centre.
#include "views/RideView.h"

#include <cmath>

namespace
{
using Column = RideView::Column;

// A per-step curve at a fractional index, linearly between neighbours; its ends beyond.
float sampleCurve (const std::vector<float>& v, double p)
{
    // An empty curve gives 0. The negated test sends NaN, as well as zero and negatives, to the
    // first value. Example: p = 2.25 on {0, 4, 8, 12} gives 8 + 0.25 * 4 = 9.
    if (v.empty())
        return 0.0f;
    if (! (p > 0.0))
        return v.front();
    // From the last index on, the last value is returned, which also keeps v[i + 1] in range
    // below.
    if (p >= (double) (v.size() - 1))
        return v.back();

    const auto i = (size_t) p;
    return v[i] + (float) (p - (double) i) * (v[i + 1] - v[i]);
}

// True when Plan::fadeAt is exactly 1 at every position in [from, to]: no fade or edge
// ramp reaches there. Each condition mirrors one factor of fadeAt.
bool fadeFree (const bexmoor::Plan& plan, double from, double to)
{
    const double lastSample = (double) (plan.numSamples - 1);

    // A ramp of length zero turns its test off. The fade-in tests only `from` and the fade-out
    // only `to`, because those are the ends of the span nearest each ramp.
    if (plan.edgeFadeIn > 0.0 && from < plan.edgeFadeIn)
        return false;
    if (plan.edgeFadeOut > 0.0 && to > lastSample - plan.edgeFadeOut)
        return false;
    if (plan.fadeInEnd > 0.0 && (from <= plan.fadeInStart || from < plan.fadeInEnd))
        return false;
    if (plan.fadeOutEnd > 0.0 && (to >= plan.fadeOutEnd || to > plan.fadeOutStart))
        return false;
    return true;
}

// The running reduction of a run of slots. The power sums before and after gain are kept
// separately, with the after sum scaled by gain squared. The defaults are the identity of add, so
// an empty lane changes nothing when merged.
struct Envelope
{
    float peakBefore = 0.0f, peakAfter = 0.0f;
    double sumBefore = 0.0, sumAfter = 0.0;
    float smallestLimiter = 1.0f;

    void add (const Envelope& o)
    {
        peakBefore = std::max (peakBefore, o.peakBefore);
        peakAfter = std::max (peakAfter, o.peakAfter);
        sumBefore += o.sumBefore;
        sumAfter += o.sumAfter;
        smallestLimiter = std::min (smallestLimiter, o.smallestLimiter);
    }
};

// A column adds up thousands of slots; four lanes side by side keep the additions and
// comparisons from waiting on each other. The order is fixed, so every run, on any
// number of threads, gives the same bits.
template <typename Slot>
Envelope overSlots (juce::int64 k0, juce::int64 k1, Slot&& slot)
{
    // Slot k0 + 4n + j goes to lane j. The lanes merge pairwise (0 with 1, 2 with 3, then both),
    // so for a given range the sums are always grouped the same way.
    Envelope lane[4];
    auto k = k0;
    for (; k + 4 <= k1; k += 4)
    {
        slot (lane[0], k);
        slot (lane[1], k + 1);
        slot (lane[2], k + 2);
        slot (lane[3], k + 3);
    }
    // The tail of up to three slots goes to lanes 0, 1 and 2 in turn. Example: k0 = 0, k1 = 10
    // spreads slots 0 to 7 four ways, and slots 8 and 9 land in lanes 0 and 1.
    for (int i = 0; k < k1; ++k, ++i)
        slot (lane[i], k);

    lane[0].add (lane[1]);
    lane[2].add (lane[3]);
    lane[0].add (lane[2]);
    return lane[0];
}

// withFades decides at compile time whether each slot's gain includes plan.fadeAt. Callers pass
// false only where fadeFree found the fade to be 1 throughout.
template <bool withFades>
Envelope reduceWithPlan (const bexmoor::Analysis& a, const bexmoor::Plan& plan, juce::int64 k0, juce::int64 k1, float rideGain)
{
    const auto* peaks = a.peakEnvelope.data();
    const auto* powers = a.powerEnvelope.data();
    const auto* limiter = plan.limiterGain.data();
    const auto limiterSlots = (juce::int64) plan.limiterGain.size();

    return overSlots (k0, k1, [&] (Envelope& e, juce::int64 k)
    {
        // Slots past the limiter curve count as unlimited. Slot k is read at sample k * 32, its
        // first sample.
        const auto l = k < limiterSlots ? limiter[k] : 1.0f;
        auto g = rideGain * l;
        if constexpr (withFades)
            g *= plan.fadeAt ((double) k * 32.0);

        e.peakBefore = std::max (e.peakBefore, peaks[k]);
        e.peakAfter = std::max (e.peakAfter, g * peaks[k]);
        e.sumBefore += (double) powers[k];
        // Power scales by the square of an amplitude gain.
        e.sumAfter += (double) (g * g) * (double) powers[k];
        e.smallestLimiter = std::min (e.smallestLimiter, l);
    });
}

Envelope reduceSlots (const bexmoor::Analysis& a, const bexmoor::Plan* plan, juce::int64 k0, juce::int64 k1, float rideGain)
{
    if (plan == nullptr)
    {
        // No plan: after equals before.
        const auto* peaks = a.peakEnvelope.data();
        const auto* powers = a.powerEnvelope.data();
        auto e = overSlots (k0, k1, [&] (Envelope& lane, juce::int64 k)
        {
            lane.peakBefore = std::max (lane.peakBefore, peaks[k]);
            lane.sumBefore += (double) powers[k];
        });
        e.peakAfter = e.peakBefore;
        e.sumAfter = e.sumBefore;
        return e;
    }

    // The fade is tested from the first sample of slot k0 to the first sample of the last slot, k1
    // - 1.
    if (fadeFree (*plan, (double) k0 * 32.0, (double) (k1 - 1) * 32.0))
        return reduceWithPlan<false> (a, *plan, k0, k1, rideGain);

    return reduceWithPlan<true> (a, *plan, k0, k1, rideGain);
}

// A column that spans many blocks reads the whole blocks from the summary and only its
// ragged ends, and any block a fade reaches, slot by slot.
Envelope reduceBlocks (const bexmoor::Analysis& a, const bexmoor::Plan* plan, const RideView::SlotSummary& summary,
                       juce::int64 k0, juce::int64 k1, float rideGain)
{
    constexpr auto size = RideView::SlotSummary::blockSlots;
    // firstBlock rounds k0 up and endBlock rounds k1 down, so blocks firstBlock to endBlock - 1
    // lie wholly inside the range. Example with a block size of 100: k0 = 150 and k1 = 520 give
    // blocks 2 to 4 (slots 200 to 499) and ragged ends 150–199 and 500–519.
    const auto firstBlock = (k0 + size - 1) / size, endBlock = k1 / size;

    // With fewer than two whole blocks, the whole range is reduced slot by slot.
    if (endBlock - firstBlock < 2)
        return reduceSlots (a, plan, k0, k1, rideGain);

    auto e = reduceSlots (a, plan, k0, firstBlock * size, rideGain);
    // The summary's limited values were taken at ride gain 1. This column's single ride gain is
    // applied here: linearly to the peak and squared to the power.
    const auto rideSquared = (double) (rideGain * rideGain);

    for (auto b = firstBlock; b < endBlock; ++b)
    {
        const auto from = b * size, to = from + size;

        // The summary holds no fade, so a block that a fade reaches is reduced slot by slot
        // instead.
        if (plan != nullptr && ! fadeFree (*plan, (double) from * 32.0, (double) (to - 1) * 32.0))
        {
            e.add (reduceSlots (a, plan, from, to, rideGain));
            continue;
        }

        const auto i = (size_t) b;
        e.peakBefore = std::max (e.peakBefore, summary.peak[i]);
        e.sumBefore += summary.power[i];

        if (plan != nullptr)
        {
            e.peakAfter = std::max (e.peakAfter, rideGain * summary.peakLimited[i]);
            e.sumAfter += rideSquared * summary.powerLimited[i];
            e.smallestLimiter = std::min (e.smallestLimiter, summary.smallestLimiter[i]);
        }
    }

    // The ragged end past the last whole block.
    e.add (reduceSlots (a, plan, endBlock * size, k1, rideGain));

    // Without a plan, the summary has no limited vectors, so "after" is copied from "before", as
    // reduceSlots does.
    if (plan == nullptr)
    {
        e.peakAfter = e.peakBefore;
        e.sumAfter = e.sumBefore;
    }
    return e;
}

// The mean short-term loudness of the steps a wide column spans, each floored at
// -60 LUFS; values that are not numbers are left out. -120 when no step counts.
float meanShortTerm (const std::vector<float>& shortTerm, double p0, double p1)
{
    // Only steps whose whole index lies in [p0, p1] count, clamped to the curve's length. Example:
    // p0 = 2.3 and p1 = 5.8 take steps 3, 4 and 5.
    const auto from = juce::jmax (std::ceil (p0), 0.0);
    const auto to = juce::jmin (std::floor (p1), (double) shortTerm.size() - 1.0);
    double sum = 0.0;
    int count = 0;

    for (auto j = from; j <= to; j += 1.0)
    {
        const auto v = shortTerm[(size_t) j];
        if (std::isnan (v))
            continue;
        sum += (double) std::max (v, -60.0f);
        ++count;
    }
    return count > 0 ? (float) (sum / count) : -120.0f;
}

void reduceColumn (Column& c, const bexmoor::Analysis& a, const bexmoor::Plan* plan, const RideView::SlotSummary* summary,
                   bx::timeline::Window w, int i, int columns, juce::int64 slotCount)
{
    const auto fs = a.info.sampleRate;
    // Column i covers [t0, t1) seconds of the window, and t1 is the next column's t0, so the
    // columns tile the window. s0, s1 and centre are the same points in samples.
    const auto t0 = w.start + w.length * i / columns;
    const auto t1 = w.start + w.length * (i + 1) / columns;
    const auto s0 = fs * t0, s1 = fs * t1, centre = fs * (t0 + t1) / 2.0;
    const auto slots = bx::timeline::columnSlots (w, i, columns, fs, slotCount);

    // An empty slot range leaves the column as it was.
    if (slots.end <= slots.first)
        return;

    float rideGain = 1.0f;
    if (plan != nullptr && ! plan->rideDb.empty())
    {
        // rideDb has one entry per plan->step samples. At -100 dB or below the gain is silence;
        // otherwise it is 10^(r/20), so -6 dB gives about 0.501.
        const auto r = sampleCurve (plan->rideDb, centre / plan->step);
        rideGain = r <= -100.0f ? 0.0f : std::pow (10.0f, r * 0.05f);
    }

    const auto e = summary != nullptr ? reduceBlocks (a, plan, *summary, slots.first, slots.end, rideGain)
                                      : reduceSlots (a, plan, slots.first, slots.end, rideGain);
    const auto n = (double) (slots.end - slots.first);
    c.peakBefore = e.peakBefore;
    c.peakAfter = e.peakAfter;
    // The rms is the square root of the mean slot power.
    c.rmsBefore = (float) std::sqrt (e.sumBefore / n);
    c.rmsAfter = (float) std::sqrt (e.sumAfter / n);

    if (plan == nullptr)
        return;

    // The short-term and track curves have one entry per five analysis blocks. Example: a
    // blockSize of 4800 gives 24000 samples per entry.
    const auto stepLength = 5.0 * a.blockSize;
    const auto p0 = s0 / stepLength, p1 = s1 / stepLength, pc = centre / stepLength;

    // A column that spans at least one whole step averages the steps. A narrower one interpolates
    // at its centre.
    c.shortTermBefore = p1 - p0 >= 1.0 ? meanShortTerm (plan->shortTerm, p0, p1) : sampleCurve (plan->shortTerm, pc);
    c.trackBefore = sampleCurve (plan->trackLevel, pc);
    c.rideDb = sampleCurve (plan->rideDb, centre / plan->step);
    // The smallest limiter gain is converted to dB and floored at -60; a gain of zero or less also
    // reads -60. Example: 0.5 gives about -6.02 dB.
    c.limiterDb = e.smallestLimiter > 0.0f ? std::max (20.0f * std::log10 (e.smallestLimiter), -60.0f) : -60.0f;
    // The "after" values are the "before" values plus the ride.
    c.trackAfter = c.trackBefore + c.rideDb;
    c.shortTermAfter = c.shortTermBefore + c.rideDb;
}
}

float RideView::rideStepFor (const bexmoor::Plan* plan)
{
    // Without a plan, or with a non-finite range, the scale is ±6 dB. Otherwise the range is
    // rounded up to a multiple of 3 and kept at no less than 3. Example: 7.5 gives 9.
    if (plan == nullptr || ! std::isfinite (plan->settings.rangeDb))
        return 6.0f;

    return std::max (std::ceil (plan->settings.rangeDb / 3.0f) * 3.0f, 3.0f);
}

std::shared_ptr<const RideView::SlotSummary> RideView::summarise (const bexmoor::Analysis& a, const bexmoor::Plan* plan,
                                                                 int threads)
{
    auto summary = std::make_shared<SlotSummary>();
    // Slots past the shorter envelope are ignored, and the last block may be partial.
    const auto slotCount = (juce::int64) std::min (a.peakEnvelope.size(), a.powerEnvelope.size());
    const auto blocks = (slotCount + SlotSummary::blockSlots - 1) / SlotSummary::blockSlots;
    summary->peak.resize ((size_t) blocks);
    summary->power.resize ((size_t) blocks);

    if (plan != nullptr)
    {
        summary->peakLimited.resize ((size_t) blocks);
        summary->powerLimited.resize ((size_t) blocks);
        summary->smallestLimiter.resize ((size_t) blocks);
    }

    // Each block writes only its own index in each vector, so no two ranges share an output
    // element.
    bx::timeline::forColumns ((int) blocks, slotCount, [&] (int begin, int end)
    {
        for (int b = begin; b < end; ++b)
        {
            // A block is the slots of a column with no ride and no fade.
            const auto from = (juce::int64) b * SlotSummary::blockSlots;
            const auto to = std::min (from + SlotSummary::blockSlots, slotCount);
            // Blocks are reduced at ride gain 1 with no fades. The column applies its own ride
            // gain, and reduceBlocks redoes fade-reached blocks slot by slot.
            const auto e = plan != nullptr ? reduceWithPlan<false> (a, *plan, from, to, 1.0f)
                                           : reduceSlots (a, nullptr, from, to, 1.0f);
            const auto i = (size_t) b;
            summary->peak[i] = e.peakBefore;
            summary->power[i] = e.sumBefore;

            if (plan != nullptr)
            {
                summary->peakLimited[i] = e.peakAfter;
                summary->powerLimited[i] = e.sumAfter;
                summary->smallestLimiter[i] = e.smallestLimiter;
            }
        }
    }, threads);

    return summary;
}

void RideView::reduceColumns (std::vector<Column>& cache, const bexmoor::Analysis& a, const bexmoor::Plan* plan,
                              bx::timeline::Window window, int threads, const SlotSummary* summary)
{
    // The cache's size sets the column count, one per pixel.
    const auto columns = (int) cache.size();
    const auto slotCount = (juce::int64) std::min (a.peakEnvelope.size(), a.powerEnvelope.size());

    if (columns < 1 || slotCount < 1)
        return;

    // The slots in view, or their blocks when the summary holds them, decide whether
    // more threads pay.
    const auto slotsInView = (juce::int64) juce::jlimit (0.0, (double) slotCount, a.info.sampleRate * window.length / 32.0);
    // With a summary, a column reads its blocks' entries plus ragged ends of under one block at
    // each side. The estimate counts both.
    const auto work = summary != nullptr ? slotsInView / SlotSummary::blockSlots + columns * SlotSummary::blockSlots * 2
                                         : slotsInView;

    bx::timeline::forColumns (columns, work, [&] (int begin, int end)
    {
        // Each column is written only by the range that owns it.
        for (int i = begin; i < end; ++i)
            reduceColumn (cache[(size_t) i], a, plan, summary, window, i, columns, slotCount);
    }, threads);
}
