// The ride view's painting: everything comes from the column cache, and only the
// columns inside the clip region are drawn, so a playhead strip costs a few columns.
#include "views/RideView.h"

#include "engine/Texts.h"
#include "views/Theme.h"

#include <cmath>

namespace theme = bx::theme;
namespace timeline = bx::timeline;

namespace
{
// The loudness lane spans from 5 LU above the target to 13 LU below it, 18 LU in all.
constexpr float loudnessAbove = 5.0f, loudnessBelow = 13.0f;

juce::Colour alpha (juce::Colour c, int a)
{
    return c.withAlpha ((juce::uint8) a);
}

// The caption row at the top of a lane.
juce::Rectangle<int> captionRow (juce::Rectangle<int> r)
{
    // The row is 14 px tall, inset 10 px at the sides and 6 px from the top. On a lane under 26 px
    // tall it shrinks, never below zero.
    return { r.getX() + 10, r.getY() + 6, juce::jmax (r.getWidth() - 20, 0), juce::jmin (juce::jmax (r.getHeight() - 12, 0), 14) };
}

// A lane's inner span for the loudness scale: target + 5 LU at the top, target - 13 at the bottom.
float loudnessY (juce::Rectangle<int> lane, float target, float v)
{
    // There is a 4 px margin at top and bottom. Example: a lane at y 100, 188 px tall (span 180),
    // target -14: a value of -14 lands 5/18 down at y 154, and -30 clamps to -27 and lands at the
    // bottom, 284.
    const auto span = (float) juce::jmax (lane.getHeight() - 8, 0);
    const auto clamped = juce::jlimit (target - loudnessBelow, target + loudnessAbove, v);
    return (float) lane.getY() + 4.0f + (target + loudnessAbove - clamped) / (loudnessAbove + loudnessBelow) * span;
}

// A line through one value per column at x + 0.5. Values that are not numbers (a track
// level that could not be measured) leave a gap; infinities clamp like any other value.
template <typename YOf>
juce::Path curveThrough (const std::vector<RideView::Column>& columns, float plotX, int from, int to,
                         float RideView::Column::* field, YOf yOf)
{
    // field picks which Column value is plotted, and yOf maps it to a y.
    juce::Path p;
    bool drawing = false;

    for (int i = from; i < to; ++i)
    {
        const auto v = columns[(size_t) i].*field;
        if (std::isnan (v))
        {
            drawing = false;
            continue;
        }

        const juce::Point<float> point (plotX + (float) i + 0.5f, yOf (v));
        if (drawing)
            p.lineTo (point);
        else
            p.startNewSubPath (point);
        drawing = true;
    }
    return p;
}

// The hover readout's loudness: "–" where nothing was measured.
juce::String loudnessText (float v)
{
    return theme::reading (v, 1, {});
}

juce::String dbText (float v)
{
    // A ride that is not finite prints a dash in place of a number.
    return std::isfinite (v) ? theme::signedDb (v, 1) : juce::String::charToString ((juce::juce_wchar) 0x2013);
}
}

void RideView::rebuildColumnsIfNeeded()
{
    // One column per plot pixel. The cache is rebuilt when it is marked invalid or when the plot
    // width no longer matches its size.
    const auto width = juce::jmax (plotArea.getWidth(), 0);

    if (columnsValid && (int) columns.size() == width)
        return;

    // Columns are reset first, so an empty plot or a missing analysis leaves blank columns that
    // still count as valid.
    columns.assign ((size_t) width, Column {});
    columnsValid = true;

    if (width == 0 || analysis == nullptr)
        return;

    // The ride scale is set here, so the ride lane's grid and curve use the same value as this
    // rebuild.
    rideStepDb = rideStepFor (plan.get());

    // A new plan's first picture goes slot by slot; the block summary, which costs about
    // as much once, pays from the next zoomed-out rebuild of the same plan on.
    const auto slotsInView = analysis->info.sampleRate * viewLength / 32.0;
    // A summary is made only when each column spans at least four blocks' worth of slots. Example:
    // 500 columns need 2000 blocks in view.
    if (summary == nullptr && summaryWanted && slotsInView >= 4.0 * SlotSummary::blockSlots * width)
        summary = summarise (*analysis, plan.get());
    summaryWanted = true;

    reduceColumns (columns, *analysis, plan.get(), window(), 0, summary.get());
}

void RideView::paint (juce::Graphics& g)
{
    rebuildColumnsIfNeeded();

    const auto clip = g.getClipBounds();
    const auto count = (int) columns.size();
    // The range covers columns overlapping the clip plus one on each side, clamped to the cache. A
    // clip beside the plot gives first >= last and no columns.
    const int first = juce::jmax (clip.getX() - plotArea.getX() - 1, 0);
    const int last = juce::jmin (clip.getRight() - plotArea.getX() + 1, count);

    // The PLAYING tag marks the lane being heard, which `leveled` chooses.
    if (mode == Mode::compare)
    {
        drawWaveform (g, compareBefore, false, first, last, bx::tr (leveled ? "BEFORE" : "BEFORE  ·  PLAYING"));
        drawWaveform (g, compareAfter, true, first, last, bx::tr (leveled ? "AFTER  ·  PLAYING" : "AFTER"));
    }
    else
    {
        drawWaveform (g, waveLane, leveled, first, last, bx::tr (leveled ? "LEVELED" : "ORIGINAL"));
        drawLoudnessLane (g, first, last);
        drawRideLane (g, first, last);
    }

    if (analysis == nullptr)
        return;

    const auto total = duration();
    timeline::drawTimeAxis (g, plotArea, axisArea, window(), total, getWidth()); // labels may use the scale column
    timeline::drawScrollBar (g, scrollBarArea, viewStart, viewLength, total, draggingBar);

    const auto hintLane = mode == Mode::compare ? compareBefore : waveLane;
    const auto hint = bx::tr (viewLength < total - 0.5 ? "SHIFT+SCROLL OR THE BAR BELOW TO MOVE  ·  DOUBLE-CLICK FOR THE WHOLE SET"
                                                       : "SCROLL OR PINCH TO ZOOM");
    const auto hintFont = theme::nexa (10.0f);
    const auto hintArea = captionRow (hintLane);
    const auto readout = hoverReadout();

    // The hint gives way to the hover readout where the two would meet (lanes mode, one row).
    if (! readout.box.intersects (hintArea.withLeft (hintArea.getRight() - (int) std::ceil (hintFont.getStringWidthFloat (hint)))))
    {
        g.setColour (alpha (theme::dimText, 0x99));
        g.setFont (hintFont);
        g.drawText (hint, hintArea, juce::Justification::topRight, true);
    }

    // The playhead and readout are drawn last, so they sit over every lane and the axis.
    drawPlayhead (g);
    drawHoverReadout (g, readout);
}

void RideView::drawLaneFrame (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& caption, juce::Colour colour)
{
    if (r.isEmpty())
        return;

    theme::drawLane (g, r.toFloat(), 6.0f);
    g.setColour (colour);
    g.setFont (theme::nexa (11.0f));
    g.drawText (caption, captionRow (r), juce::Justification::topLeft, true);
}

void RideView::drawWaveform (juce::Graphics& g, juce::Rectangle<int> r, bool after, int first, int last,
                             const juce::String& caption)
{
    const auto colour = after ? theme::accent : theme::before;
    drawLaneFrame (g, r, caption, colour);

    if (r.isEmpty())
        return;

    // y0 is the lane's middle. a is half the height less 4 px, so a peak of 1 stops 4 px from each
    // edge; a 100 px lane gives a = 46.
    const auto y0 = (float) (r.getY() + r.getHeight() / 2);
    const auto a = juce::jmax ((float) r.getHeight() * 0.5f - 4.0f, 0.0f);
    const auto x0 = (float) plotArea.getX();

    // The light outer body is the true peak, the darker inner body the rms times 1.41.
    g.setColour (alpha (colour, 0x52));
    for (int i = first; i < last; ++i)
    {
        const auto& c = columns[(size_t) i];
        // Peaks are clamped to 0..1, so a peak above full scale stops at the full height rather
        // than spilling past it.
        const auto p = juce::jlimit (0.0f, 1.0f, after ? c.peakAfter : c.peakBefore);
        g.fillRect (juce::Rectangle<float> (x0 + (float) i, y0 - a * p, 1.0f, 2.0f * a * p));
    }

    g.setColour (alpha (colour, 0xe6));
    for (int i = first; i < last; ++i)
    {
        const auto& c = columns[(size_t) i];
        // A full-scale sine's rms times 1.41 comes to about its peak, so the two bodies meet for
        // such a signal.
        const auto q = juce::jlimit (0.0f, 1.0f, (after ? c.rmsAfter : c.rmsBefore) * 1.41f);
        g.fillRect (juce::Rectangle<float> (x0 + (float) i, y0 - a * q, 1.0f, 2.0f * a * q));
    }

    // The centre line is drawn after both bodies, so it stays visible over them.
    g.setColour (theme::grid);
    g.fillRect (r.getX(), (int) y0, r.getWidth(), 1);
}

void RideView::drawLoudnessLane (juce::Graphics& g, int first, int last)
{
    const auto& lane = loudnessLane;
    drawLaneFrame (g, lane, bx::tr ("LOUDNESS (LUFS)"), theme::dimText);

    if (plan == nullptr || lane.isEmpty())
        return;

    // The scale centres on the plan's effective target, so the target line always sits 5/18 of the
    // inner span down.
    const auto target = plan->effectiveTargetLufs;
    const auto y = [&] (float v) { return loudnessY (lane, target, v); };
    const auto targetY = y (target);
    g.setFont (theme::nexa (10.0f));

    // There is a grid line every 3 LU from -60 to 0. Lines within 6 px of the lane edges are
    // skipped, and these include every value clamped to an edge.
    for (int v = -60; v <= 0; v += 3)
    {
        const auto gy = y ((float) v);
        if (! ((float) lane.getY() + 6.0f < gy && gy < (float) lane.getBottom() - 6.0f))
            continue;

        g.setColour (theme::grid);
        g.fillRect (lane.getX() + 1, (int) gy, lane.getWidth() - 2, 1);

        // Every 6 LU a label, unless it would crowd the target's own.
        if (v % 6 == 0 && std::abs (gy - targetY) > 12.0f)
        {
            g.setColour (theme::headerDim);
            g.drawText (theme::minus ((float) v, 0), lane.getRight() + 6, (int) gy - 6, 44, 12, juce::Justification::centredLeft, true);
        }
    }

    // Two extra columns on each side let lines that enter the clip from outside it join up at its
    // edges.
    const int from = juce::jmax (first - 2, 0), to = juce::jmin (last + 2, (int) columns.size());
    const auto x0 = (float) plotArea.getX();

    {
        juce::Graphics::ScopedSaveState state (g);
        // The clip keeps the curves inside the lane's 1 px border.
        g.reduceClipRegion (lane.reduced (1));

        g.setColour (alpha (leveled ? theme::accent : theme::before, 0x47));
        // The short-term loudness of the version heard is drawn faintly, under the track-level
        // lines.
        g.strokePath (curveThrough (columns, x0, from, to, leveled ? &Column::shortTermAfter : &Column::shortTermBefore, y),
                      juce::PathStrokeType (1.0f));

        const float dashes[] = { 5.0f, 4.0f };
        g.setColour (alpha (theme::text, 0x8c));
        g.drawDashedLine ({ (float) lane.getX(), targetY, (float) lane.getRight(), targetY }, dashes, 2, 1.0f);

        // The version heard is the bolder line.
        g.setColour (alpha (theme::before, leveled ? 0xbf : 0xff));
        g.strokePath (curveThrough (columns, x0, from, to, &Column::trackBefore, y), juce::PathStrokeType (leveled ? 1.4f : 2.0f));
        g.setColour (alpha (theme::accent, leveled ? 0xff : 0xbf));
        g.strokePath (curveThrough (columns, x0, from, to, &Column::trackAfter, y), juce::PathStrokeType (leveled ? 2.0f : 1.4f));
    }

    g.setColour (theme::headerText);
    g.drawText (theme::minus (target, 1), lane.getRight() + 6, (int) targetY - 6, 46, 12, juce::Justification::centredLeft, true);
    g.setColour (alpha (theme::text, 0xcc));
    g.drawText (bx::tr ("TARGET"), lane.getRight() - 120, (int) targetY - 14, 112, 12, juce::Justification::centredRight, true);

    // Legend, after the caption.
    auto row = captionRow (lane);
    // The legend starts 150 px in, past the caption.
    row.removeFromLeft (150);
    // Each entry is a 14 px swatch holding a line up to 2 px thick, a 5 px gap and a 150 px text
    // slot.
    const auto legend = [&] (juce::Colour colour, const char* key)
    {
        const auto slot = row.removeFromLeft (14);
        g.setColour (colour);
        g.fillRect (slot.withSizeKeepingCentre (slot.getWidth(), juce::jmin (2, slot.getHeight())));
        row.removeFromLeft (5);
        g.setColour (theme::dimText);
        g.drawText (bx::tr (key), row.removeFromLeft (150), juce::Justification::centredLeft, true);
    };
    legend (theme::before, "TRACK LEVEL BEFORE");
    legend (theme::accent, "TRACK LEVEL AFTER");
}

void RideView::drawRideLane (juce::Graphics& g, int first, int last)
{
    const auto& lane = rideLane;
    drawLaneFrame (g, lane, bx::tr ("FADER RIDE"), theme::dimText);

    if (plan == nullptr || lane.isEmpty())
        return;

    const auto s = rideStepDb;
    // The scale runs from -s to +s dB. span leaves room for the limiter strip and 6 px margins.
    // Example: s = 6, a 120 px lane and a 20 px strip give span 88, with 0 dB at y + 50.
    const auto span = (float) juce::jmax (juce::jmax (lane.getHeight() - limiterStrip.getHeight(), 0) - 12, 0);
    // A ride that is not a number draws as no ride at all.
    const auto y = [&] (float v)
    {
        const auto clamped = std::isnan (v) ? 0.0f : juce::jlimit (-s, s, v);
        // trunc puts the grid and curve points on whole pixel rows.
        return std::trunc ((float) lane.getY() + 6.0f + (s - clamped) / (2.0f * s) * span);
    };
    g.setFont (theme::nexa (10.0f));

    // Five lines, at -s, -s/2, 0, s/2 and s. The 0.01 slack keeps float steps from losing the last
    // one.
    for (float v = -s; v <= s + 0.01f; v += s * 0.5f)
    {
        const auto gy = (int) y (v);
        const bool zero = std::abs (v) < 0.01f;
        g.setColour (zero ? alpha (theme::text, 0x2e) : theme::grid);
        g.fillRect (lane.getX() + 1, gy, lane.getWidth() - 2, 1);
        g.setColour (theme::headerDim);
        g.drawText (theme::signedDb (v, 0) + " dB", lane.getRight() + 6, gy - 6, 46, 12, juce::Justification::centredLeft, true);
    }

    const int from = juce::jmax (first - 2, 0), to = juce::jmin (last + 2, (int) columns.size());
    const auto x0 = (float) plotArea.getX();

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (lane.reduced (1));

        if (to > from)
        {
            const auto curve = curveThrough (columns, x0, from, to, &Column::rideDb, y);
            const auto zeroY = y (0.0f);
            juce::Path area;
            // The fill runs between the curve and the zero line. It starts and ends on zero at the
            // first and last column, and a NaN ride falls on zero through y.
            area.startNewSubPath (x0 + (float) from + 0.5f, zeroY);
            for (int i = from; i < to; ++i)
                area.lineTo (x0 + (float) i + 0.5f, y (columns[(size_t) i].rideDb));
            area.lineTo (x0 + (float) (to - 1) + 0.5f, zeroY);
            area.closeSubPath();

            g.setColour (alpha (theme::accent, 0x2e));
            g.fillPath (area);
            g.setColour (theme::accent);
            g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        const auto& strip = limiterStrip;
        g.setColour (theme::grid);
        g.fillRect (strip.getX() + 1, strip.getY(), strip.getWidth() - 2, 1);

        // One bar per column that limits by 0.05 dB or more; 6 dB fills the strip.
        const auto inner = (float) juce::jmax (strip.getHeight() - 2, 0);
        for (int i = first; i < last; ++i)
        {
            const auto db = columns[(size_t) i].limiterDb;
            // The negated test also skips NaN.
            if (! (db <= -0.05f))
                continue;

            // Opacity grows from 0.35 to full at about -1.95 dB, and a bar is at least one pixel
            // tall. Example: -3 dB gives full opacity and half the inner strip.
            const auto opacity = juce::jlimit (0.35f, 1.0f, -db / 3.0f + 0.35f);
            const auto h = juce::jmax (juce::jmin (-db / 6.0f * inner, inner), 1.0f);
            g.setColour (alpha (theme::limiter, juce::roundToInt (opacity * 255.0f)));
            g.fillRect (juce::Rectangle<float> (x0 + (float) i, (float) strip.getBottom() - 1.0f - h, 1.0f, h));
        }
    }

    g.setFont (theme::nexa (9.0f));
    g.setColour (theme::activeSkin == theme::Skin::medium ? theme::headerAccent : alpha (theme::limiter, 0xcc));
    g.drawText (bx::tr ("LIMIT"), lane.getRight() + 6, limiterStrip.getY(), 46, limiterStrip.getHeight(),
                juce::Justification::centredLeft, true);
}

void RideView::drawPlayhead (juce::Graphics& g)
{
    // A zero, negative or NaN view length draws no playhead.
    if (! (viewLength > 0.0))
        return;

    const auto x = playheadX (playhead);
    // The playhead is drawn only within the plot's horizontal span, both edges included.
    if (! ((float) plotArea.getX() <= x && x <= (float) plotArea.getRight()))
        return;

    const auto top = (float) plotArea.getY(), bottom = (float) axisArea.getBottom();
    g.setColour (alpha (theme::playhead, 0xe6));
    g.fillRect (juce::Rectangle<float> (x - 0.75f, top, 1.5f, bottom - top));

    juce::Path triangle;
    // The triangle points up, with its tip 16 px above the axis bottom and its base at 8 px.
    triangle.addTriangle (x - 5.0f, bottom - 8.0f, x + 5.0f, bottom - 8.0f, x, bottom - 16.0f);
    g.fillPath (triangle);
}

juce::String RideView::hoverText (const Column& c, double seconds, bool forceHours)
{
    const juce::String gap ("    ");
    auto text = theme::formatTime (seconds, forceHours) + gap
              + bx::tr ("TRACK %1 LUFS", loudnessText (c.trackBefore) + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "))
                                         + loudnessText (c.trackAfter))
              + gap + bx::tr ("RIDE %1 dB", dbText (c.rideDb));

    // The limit part appears only where the column limits by more than 0.05 dB.
    if (c.limiterDb < -0.05f)
        text << gap << bx::tr ("LIMIT %1 dB", theme::minus (c.limiterDb, 1));

    return text;
}

juce::Rectangle<int> RideView::hoverBox (float hoverX, int textWidth, juce::Rectangle<int> plot, int top)
{
    const auto hx = (int) hoverX;
    // In the left half of the plot the box starts 10 px right of the pointer; in the right half it
    // ends 10 px left of it. Clamping then keeps it 4 px inside the plot, and the left edge wins
    // on a narrow plot.
    auto left = hx < plot.getX() + plot.getWidth() / 2 ? hx + 10 : hx - textWidth - 30;
    left = juce::jmax (juce::jmin (left, plot.getRight() - textWidth - 24), plot.getX() + 4);
    return { left, top, textWidth + 20, 22 };
}

RideView::Readout RideView::hoverReadout() const
{
    // With no readout, the box is empty, which drawHoverReadout and the hint test both take as
    // nothing to show.
    if (! ((float) plotArea.getX() <= hoverX && hoverX < (float) plotArea.getRight()) || analysis == nullptr || plan == nullptr
        || columns.empty())
        return {};

    // The column under the pointer is clamped to the cache.
    const auto& c = columns[(size_t) juce::jlimit (0, (int) columns.size() - 1, (int) hoverX - plotArea.getX())];
    // Time is linear across the plot. Example: viewStart 60, viewLength 30 and the pointer halfway
    // give 75 s.
    const auto time = viewStart + (double) (hoverX - (float) plotArea.getX()) / juce::jmax (plotArea.getWidth(), 1) * viewLength;
    // Hours show whenever the set lasts an hour or more, even at times under an hour.
    const auto text = hoverText (c, time, duration() >= 3600.0);
    const auto tw = (int) std::ceil (theme::nexa (11.0f).getStringWidthFloat (text));
    // The box sits 6 px below the top of the after lane in compare mode, or of the waveform lane
    // otherwise, the same row as the hint.
    return { text, hoverBox (hoverX, tw, plotArea, (mode == Mode::compare ? compareAfter : waveLane).getY() + 6) };
}

void RideView::drawHoverReadout (juce::Graphics& g, const Readout& readout)
{
    if (readout.box.isEmpty())
        return;

    g.setColour (alpha (theme::playhead, 0x40));
    // A faint line marks the pointer's x over the whole plot.
    g.fillRect (juce::Rectangle<float> (hoverX, (float) plotArea.getY(), 1.0f, (float) plotArea.getHeight()));

    const auto& box = readout.box;
    g.setColour (alpha (theme::panel, 0xf2));
    g.fillRoundedRectangle (box.toFloat(), 4.0f);
    g.setColour (theme::panelEdge);
    // The half-pixel offsets put the 1 px outline on whole pixels, and its height of 21 fits the
    // 22 px box.
    g.drawRoundedRectangle ((float) box.getX() + 0.5f, (float) box.getY() + 0.5f, (float) juce::jmax (box.getWidth() - 1, 0), 21.0f, 4.0f, 1.0f);
    g.setColour (theme::text);
    g.setFont (theme::nexa (11.0f));
    g.drawText (readout.text, box, juce::Justification::centred, true);
}
