/*
 * Holds the window arithmetic and gesture maths behind both zoomable time views, plus the scroll
 * bar, time axis and per-column cache helpers. Every gesture (wheel, pinch, paging, thumb drag)
 * ends in clamped, so a window never starts before 0 or runs past the set. thumbSpan is the one
 * geometry for drawing, hit-testing and dragging the thumb. columnSlots maps a cache column to its
 * 32-sample envelope slots, and forColumns splits the columns over threads.
 */
#include "views/Timeline.h"

#include "views/Theme.h"

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace bx::timeline
{
namespace
{
// Zooming in stops here, so a long set still shows some music per pixel.
constexpr double shortestWindow = 10.0;
constexpr double scrollPerWheelUnit = 0.6;
constexpr double zoomPerWheelUnit = 1.2;
constexpr float minimumTickSpacing = 70.0f;
}

double duration (const bexmoor::Analysis* analysis)
{
    if (analysis == nullptr)
        return 1.0;

    const auto rate = analysis->info.sampleRate;
    return rate > 0.0 ? (double) analysis->info.numSamples / rate : 0.0;
}

double clampLength (double wanted, double total)
{
    // With total 600: wanted 3 gives 10 and wanted 900 gives 600; with total 5 both bounds are 5,
    // so the whole short set shows.
    return juce::jmax (juce::jmin (total, shortestWindow), juce::jmin (total, wanted));
}

double clampStart (double wanted, double length, double total)
{
    // With length 30 and total 600, a wanted start of 590 becomes 570, the last start that still
    // fills the window.
    return wanted < 0.0 ? 0.0 : juce::jmin (juce::jmax (total - length, 0.0), wanted);
}

Window clamped (Window wanted, double total)
{
    const auto length = clampLength (wanted.length, total);
    return { clampStart (wanted.start, length, total), length };
}

bool isZoomed (Window view, double total)
{
    // The millisecond of slack keeps rounding error in a full-set window from showing the scroll
    // bar.
    return total - 0.001 > view.length;
}

double timeAt (float x, juce::Rectangle<int> area, Window view, double total)
{
    // The width is floored at 1 so a zero-width area does not divide by zero.
    const auto f = (double) (x - (float) area.getX()) / juce::jmax (area.getWidth(), 1);
    return juce::jlimit (0.0, juce::jmax (total, 0.0), view.start + f * view.length);
}

float xAt (double t, juce::Rectangle<int> area, Window view)
{
    // Not clamped: a time outside the window gives an x outside the area. It divides by
    // view.length, so the window's length must be positive.
    return (float) area.getX() + (float) ((t - view.start) / view.length * area.getWidth());
}

Window zoomedAround (Window view, double newLength, float mouseX, juce::Rectangle<int> area, double total)
{
    const auto f = (double) (mouseX - (float) area.getX()) / juce::jmax (area.getWidth(), 1);
    // View {100, 60} with the mouse a quarter across (f 0.25) anchors at 115; a new length of 30
    // starts at 107.5, so 115 stays a quarter across.
    const auto anchor = view.start + f * view.length;
    return clamped ({ anchor - f * newLength, newLength }, total);
}

Window wheeled (Window view, const juce::MouseWheelDetails& wheel, bool shift, float mouseX,
                juce::Rectangle<int> area, double total)
{
    const bool horizontal = std::abs (wheel.deltaX) > std::abs (wheel.deltaY);

    if (shift || horizontal)
    {
        const auto d = (double) (horizontal ? wheel.deltaX : wheel.deltaY);
        // A positive delta moves the window earlier; the step scales with the window's length, so
        // scrolling feels the same at any zoom.
        return clamped ({ view.start - scrollPerWheelUnit * view.length * d, view.length }, total);
    }

    // exp makes each wheel unit scale the length by the same factor: a deltaY of 0.5 multiplies it
    // by exp(-0.6), about 0.55.
    return zoomedAround (view, view.length * std::exp (-zoomPerWheelUnit * (double) wheel.deltaY), mouseX, area, total);
}

Window magnified (Window view, float scale, float mouseX, juce::Rectangle<int> area, double total)
{
    // Written as a negated comparison so a NaN scale is also turned away.
    if (! (scale > 0.0f))
        return view;

    return zoomedAround (view, view.length / (double) scale, mouseX, area, total);
}

Window pagedTo (Window view, double t, double total)
{
    const auto length = clampLength (view.length, total);
    // With length 60 and t 300, the start is 294; clampStart then stops it at the set's end.
    return { clampStart (t - 0.1 * length, length, total), length };
}

namespace
{
// The thumb's left edge and width along a bar `width` px wide.
std::pair<double, double> thumbSpan (int width, Window view, double total)
{
    const auto w = (double) width;
    // Never narrower than 28 px, so a long set still has a thumb to grab.
    const auto thumbWidth = juce::jlimit (juce::jmin (w, 28.0), w, w * view.length / juce::jmax (total, 1e-9));
    const auto position = juce::jlimit (0.0, 1.0, view.start / juce::jmax (total - view.length, 1e-9));
    // Example: width 200, total 600, view {270, 60}: the proportional width 20 becomes 28,
    // position 270 / 540 = 0.5, so the left edge is 0.5 * 172 = 86.
    return { position * (w - thumbWidth), thumbWidth };
}
}

juce::Rectangle<float> scrollThumb (juce::Rectangle<int> area, double viewStart, double viewLength, double total)
{
    // An empty rectangle here is what tells drawScrollBar to draw nothing.
    if (! isZoomed ({ viewStart, viewLength }, total) || area.getWidth() < 1 || area.getHeight() < 1)
        return {};

    const auto [left, width] = thumbSpan (area.getWidth(), { viewStart, viewLength }, total);
    return { (float) (area.getX() + left), (float) area.getY(), (float) width, (float) area.getHeight() };
}

void drawScrollBar (juce::Graphics& g, juce::Rectangle<int> area, double viewStart, double viewLength,
                    double total, bool active)
{
    const auto thumb = scrollThumb (area, viewStart, viewLength, total);

    if (thumb.isEmpty())
        return;

    // A radius of half the height gives the track and thumb rounded ends; the track is filled
    // first so the thumb paints over it.
    const auto radius = (float) area.getHeight() * 0.5f;
    g.setColour (theme::well);
    g.fillRoundedRectangle (area.toFloat(), radius);

    g.setColour (active ? theme::accent : theme::accent.withAlpha (0.75f));
    g.fillRoundedRectangle (thumb, radius);
}

float grabOffset (juce::Rectangle<int> bar, Window view, double total, float mouseX)
{
    const auto [left, width] = thumbSpan (bar.getWidth(), view, total);
    const auto thumbLeft = (float) (bar.getX() + left);

    // The returned offset pairs with thumbDraggedTo, which puts the thumb's left edge at mouseX
    // minus the offset.
    if (thumbLeft <= mouseX && mouseX < thumbLeft + (float) width)
        return mouseX - thumbLeft;

    return (float) width * 0.5f;
}

Window thumbDraggedTo (juce::Rectangle<int> bar, Window view, double total, float mouseX, float grabOffset)
{
    const auto thumbWidth = thumbSpan (bar.getWidth(), view, total).second;
    // The travel is floored at 1 px so a thumb filling the bar does not divide by zero.
    const auto travel = juce::jmax ((double) bar.getWidth() - thumbWidth, 1.0);
    const auto frac = juce::jlimit (0.0, 1.0, (double) (mouseX - grabOffset - (float) bar.getX()) / travel);
    // The inverse of thumbSpan's position: a fraction of the travel becomes the same fraction of
    // the scrollable range.
    return clamped ({ juce::jmax (total - view.length, 0.0) * frac, view.length }, total);
}

double axisStep (double viewLength, int width)
{
    // Example: a 60 s window over 600 px gives 10 px per second; steps 1, 2 and 5 give 10, 20 and
    // 50 px, so 10 s (100 px) is chosen.
    for (auto step : { 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0 })
        if (step / viewLength * width >= minimumTickSpacing)
            return step;

    return 3600.0;
}

void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> lanes, juce::Rectangle<int> axis,
                   Window view, double total, std::optional<int> labelsRight)
{
    if (lanes.getWidth() < 1 || ! (view.length > 0.0))
        return;

    const auto step = axisStep (view.length, lanes.getWidth());
    const bool hours = total >= 3600.0;
    const auto end = view.start + view.length;
    const auto font = theme::nexa (10.0f);
    const auto right = labelsRight.value_or (axis.getRight());
    // Starting at the lowest int means the first label is never skipped for overlap.
    auto previousLabelEnd = std::numeric_limits<int>::min();
    g.setFont (font);

    // Each tick from its own index, so long sets gather no rounding drift.
    for (auto k = std::ceil (view.start / step); k * step <= end; k += 1.0)
    {
        const auto t = k * step;
        const auto x = (int) xAt (t, lanes, view);

        g.setColour (theme::grid);
        g.fillRect (x, lanes.getY(), 1, lanes.getHeight());
        g.setColour (theme::headerDim);
        // The tick is at most 4 px tall and never taller than the axis.
        g.fillRect (x, axis.getY(), 1, juce::jmin (4, axis.getHeight()));

        // The last tick may stand at the very edge: its label moves left to stay in view.
        const auto label = theme::formatTime (t, hours);
        const auto width = (int) std::ceil (font.getStringWidthFloat (label));
        const auto left = juce::jmin (x + 4, right - width);

        // A label starting within 4 px of the previous one's end is dropped, but its grid line and
        // tick are still drawn.
        if (left < previousLabelEnd + 4)
            continue;

        g.drawText (label, left, axis.getY() + 3, 70, 14, juce::Justification::centredLeft);
        previousLabelEnd = left + width;
    }
}

Slots columnSlots (Window view, int column, int columns, double sampleRate, juce::int64 slotCount)
{
    if (slotCount < 1 || columns < 1)
        return {};

    const auto t0 = view.start + view.length * column / columns;
    const auto t1 = view.start + view.length * (column + 1) / columns;
    // Each envelope slot covers 32 samples. Example: rate 48000, view {0, 10}, 1000 columns:
    // column 5 spans 0.05 s to 0.06 s, slots 75 to 90.
    const auto s0 = sampleRate * t0 / 32.0, s1 = sampleRate * t1 / 32.0;

    // Compared as doubles first, so a far-off window cannot overflow the conversion.
    const auto first = s0 < 0.0 ? (juce::int64) 0 : (juce::int64) juce::jmin (std::trunc (s0), (double) (slotCount - 1));
    const auto last = (juce::int64) juce::jlimit (-1.0, (double) slotCount, std::trunc (s1));
    // When a column is narrower than one slot, last can equal first, so the span is widened to
    // that one slot.
    return { first, last <= first ? first + 1 : juce::jmin (last, slotCount) };
}

void forColumns (int columns, juce::int64 slotsInView, const std::function<void (int begin, int end)>& work,
                 int threads)
{
    if (columns < 1)
        return;

    // Starting a thread costs about as much as reducing half a million slots.
    constexpr juce::int64 slotsPerThread = 500000;
    const auto hardware = (int) juce::jmax (1u, std::thread::hardware_concurrency());
    // With no thread count given, one thread per half-million slots, between 1 and the smaller of
    // the hardware count and 8: two million slots ask for 4.
    const auto wanted = threads > 0 ? threads : (int) juce::jlimit ((juce::int64) 1, (juce::int64) juce::jmin (hardware, 8),
                                                                   slotsInView / slotsPerThread);
    // Never more pieces than columns, so each piece gets at least one column.
    const auto pieces = juce::jmin (wanted, columns);

    if (pieces <= 1)
    {
        work (0, columns);
        return;
    }

    std::vector<std::thread> helpers;
    helpers.reserve ((size_t) pieces - 1);

    for (int p = 1; p < pieces; ++p)
        helpers.emplace_back (work, (int) ((juce::int64) columns * p / pieces), (int) ((juce::int64) columns * (p + 1) / pieces));

    // The calling thread does the first piece itself instead of idling while the helpers run.
    work (0, columns / pieces);

    // Joining before returning keeps everything the work function captured alive until every piece
    // has finished.
    for (auto& h : helpers)
        h.join();
}
}
