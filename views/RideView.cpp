/*
 * Lays out the time view and turns setter calls and mouse input into view state. resized splits
 * the component into a plot, a time axis and a scroll-bar strip, then divides the plot into lanes
 * and compare halves. The visible window lives in viewStart and viewLength. setWindow changes
 * both, marks the column cache stale and repaints. setPlayhead repaints only a thin strip unless
 * it pages the window. A scroll-bar drag runs from mouseDown through mouseDrag to mouseUp, sharing
 * draggingBar and grabOffset; other presses and drags leave through onSeek.
 */
#include "views/RideView.h"

#include <cmath>

namespace timeline = bx::timeline;

namespace
{
// The plot takes the width less this column; a view narrower than it gets a plot of zero width.
constexpr int labelColumn = 52;
constexpr int scrollStrip = 12;
constexpr int axisHeight = 20;
constexpr int laneGap = 8;
constexpr int limiterHeight = 14;
// The playhead's triangle reaches 5 px either side of its line; a moved playhead
// repaints a strip a pixel wider than that on both sides.
constexpr float playheadReach = 6.0f;
}

RideView::RideView()
{
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::IBeamCursor);
}

RideView::~RideView() = default;

double RideView::duration() const
{
    return timeline::duration (analysis.get());
}

RideView::Layout RideView::getLayout() const
{
    return { plotArea, waveLane, loudnessLane, rideLane, limiterStrip, axisArea, scrollBarArea, compareBefore, compareAfter };
}

void RideView::resized()
{
    const int w = getWidth(), h = getHeight();
    const int plotWidth = w - juce::jmin (w, labelColumn);

    // The strip is up to 12 px high and the bar inside it 4 px shorter: at h = 300 the strip
    // starts at 288 and the bar covers 290 to 298.
    const int bar = juce::jmin (h, scrollStrip);
    const int barHeight = juce::jmax (bar - 4, 0);
    // A view under 4 px high keeps the empty bar inside itself.
    scrollBarArea = { 0, juce::jmin (h - bar + 2, h - barHeight), plotWidth, barHeight };

    // With h = 300 the axis takes the 20 px above the strip, leaving a plot of p = 268.
    const int above = h - bar;
    const int axis = juce::jmin (above, axisHeight);
    const int p = above - axis;
    axisArea = { 0, p, plotWidth, axis };
    plotArea = { 0, 0, plotWidth, p };

    // Lanes: 40 % waveform, 33 % loudness, the rest for the fader ride, 8 px apart.
    // A plot under 16 px gives the waveform and loudness lanes nothing, never less.
    const auto share = [p] (float factor) { return juce::jmax (0, (int) ((float) (p - 16) * factor)); };
    int y = 0;
    // take hands out the next band from y down, cut to what is left of the plot, so no lane passes
    // its bottom; asking for p lets the ride lane have the rest. With p = 268 the waveform is 0 to
    // 100, loudness 108 to 191 and the ride 199 to 268.
    const auto take = [&] (int wanted)
    {
        const auto height = juce::jlimit (0, p - y, wanted);
        const juce::Rectangle<int> r (0, y, plotWidth, height);
        y += height;
        return r;
    };
    waveLane = take (share (0.4f));
    take (laneGap);
    loudnessLane = take (share (0.33f));
    take (laneGap);
    rideLane = take (p);

    // The limiter strip is the plot's bottom 14 px, lying over the foot of the ride lane.
    limiterStrip = { 0, juce::jmax (p - limiterHeight, 0), plotWidth, juce::jmin (p, limiterHeight) };

    // The compare halves share the plot around one gap: p = 268 gives 130 px each, the second
    // starting at 138; under 8 px the first half is empty.
    const auto half = juce::jmax (0, juce::jmin (p, (p - laneGap) / 2));
    compareBefore = { 0, 0, plotWidth, half };
    const auto gap = juce::jmin (p - half, laneGap);
    compareAfter = { 0, half + gap, plotWidth, p - half - gap };

    // The column cache has one entry per pixel column, so a new width makes it stale.
    columnsValid = false;
}

void RideView::setAnalysis (std::shared_ptr<const bexmoor::Analysis> newAnalysis)
{
    analysis = std::move (newAnalysis);
    // The plan and the slot summary were made for the previous analysis and are dropped with it.
    plan = nullptr;
    summary = nullptr;
    summaryWanted = false;
    playhead = 0.0;
    viewStart = 0.0;
    viewLength = duration();
    columnsValid = false;
    repaint();
}

void RideView::setPlan (std::shared_ptr<const bexmoor::Plan> newPlan)
{
    plan = std::move (newPlan);
    // The summary is built from the analysis and the plan together, so a new plan drops it as
    // well.
    summary = nullptr;
    summaryWanted = false;
    columnsValid = false;
    repaint();
}

void RideView::setLeveled (bool isLeveled)
{
    // std::exchange returns the previous value, so only a real change repaints; each cached column
    // holds both versions, so the columns stay valid.
    if (std::exchange (leveled, isLeveled) != isLeveled)
        repaint();
}

void RideView::setMode (Mode newMode)
{
    if (std::exchange (mode, newMode) != newMode)
        repaint();
}

void RideView::setWindow (timeline::Window w)
{
    viewStart = w.start;
    viewLength = w.length;
    columnsValid = false;
    repaint();
}

float RideView::playheadX (double t) const
{
    return timeline::xAt (t, plotArea, window());
}

juce::Rectangle<int> RideView::playheadStrip (float oldX, float newX, int viewWidth, int viewHeight)
{
    // Far-off positions are brought near the view first, so the conversion stays defined.
    const auto lo = juce::jlimit (-10.0f, (float) viewWidth + 10.0f, juce::jmin (oldX, newX) - playheadReach);
    const auto hi = juce::jlimit (-10.0f, (float) viewWidth + 10.0f, juce::jmax (oldX, newX) + playheadReach);
    // With oldX = 100 and newX = 103.5 the strip runs from 94 to 110, 16 px wide and as tall as
    // the view.
    const auto left = juce::jmax ((int) std::floor (lo), 0);
    const auto right = juce::jmin ((int) std::ceil (hi), viewWidth);

    if (! (lo == lo && hi == hi) || right <= left || viewHeight <= 0)
        return {};

    return { left, 0, right - left, viewHeight };
}

void RideView::setPlayhead (double seconds)
{
    // Moves under 0.1 ms are ignored along with non-finite times.
    if (! std::isfinite (seconds) || std::abs (seconds - playhead) < 0.0001)
        return;

    const auto old = playhead;
    const auto end = viewStart + viewLength;
    // Visibility is judged against the window before the move, with both ends counted in.
    const bool wasVisible = old >= viewStart && old <= end;

    // Paging follows a visible playhead off screen; one the user scrolled away from stays put.
    if (wasVisible && ! draggingBar && (seconds < viewStart || seconds > end))
    {
        // The new position is stored before the window changes, so the full repaint from setWindow
        // already shows it.
        playhead = seconds;
        setWindow (timeline::pagedTo (window(), seconds, duration()));
        return;
    }

    playhead = seconds;

    // A zero or NaN window length gives no usable x positions, so the whole view repaints.
    if (! (viewLength > 0.0))
    {
        repaint();
        return;
    }

    // The strip spans both the old and the new position, so the old line and triangle are erased
    // in the same repaint that draws the new ones.
    const auto strip = playheadStrip (playheadX (old), playheadX (seconds), getWidth(), getHeight());

    if (! strip.isEmpty())
        repaint (strip);
}

void RideView::seekTo (float mouseX)
{
    if (onSeek != nullptr)
        onSeek (timeline::timeAt (mouseX, plotArea, window(), duration()));
}

void RideView::mouseMove (const juce::MouseEvent& e)
{
    hoverX = e.position.x;
    repaint();
}

void RideView::mouseExit (const juce::MouseEvent&)
{
    hoverX = -1.0f;
    repaint();
}

void RideView::mouseDown (const juce::MouseEvent& e)
{
    if (analysis == nullptr)
        return;

    const auto total = duration();

    // The bar takes presses only while zoomed in, and 3 px above and below it also count as hits.
    if (timeline::isZoomed (window(), total) && scrollBarArea.toFloat().expanded (0.0f, 3.0f).contains (e.position))
    {
        // The offset is kept for every later drag step, and calling mouseDrag at once moves the
        // window for the press itself.
        grabOffset = timeline::grabOffset (scrollBarArea, window(), total, e.position.x);
        draggingBar = true;
        mouseDrag (e);
        return;
    }

    const auto x = e.position.x, y = e.position.y;
    // The hit area runs from the plot's top to the axis's bottom, so a click on the time axis also
    // seeks, but only with the left button.
    const bool inLanesOrAxis = y >= (float) plotArea.getY() && y < (float) axisArea.getBottom()
                            && x >= (float) plotArea.getX() && x < (float) plotArea.getRight();

    if (e.mods.isLeftButtonDown() && inLanesOrAxis)
        seekTo (x);
}

void RideView::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingBar)
    {
        setWindow (timeline::thumbDraggedTo (scrollBarArea, window(), duration(), e.position.x, grabOffset));
        return;
    }

    // Dragging scrubs, wherever the press began.
    hoverX = e.position.x;

    // Unlike a press, a drag seeks with any button and at any height, once an analysis is loaded.
    if (analysis != nullptr)
        seekTo (e.position.x);

    repaint();
}

void RideView::mouseUp (const juce::MouseEvent&)
{
    // Clears the flag either way and repaints only if a bar drag was under way.
    if (std::exchange (draggingBar, false))
        repaint();
}

void RideView::mouseDoubleClick (const juce::MouseEvent&)
{
    setWindow ({ 0.0, duration() });
}

void RideView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (analysis != nullptr)
        setWindow (timeline::wheeled (window(), wheel, e.mods.isShiftDown(), e.position.x, plotArea, duration()));
}

void RideView::mouseMagnify (const juce::MouseEvent& e, float scale)
{
    // Zero and negative scales are ignored.
    if (analysis != nullptr && scale > 0.0f)
        setWindow (timeline::magnified (window(), scale, e.position.x, plotArea, duration()));
}
