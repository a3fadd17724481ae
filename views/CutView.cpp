/*
 * Edits the trim of the whole recording. A per-pixel cache of waveform columns is built from the
 * analysis envelopes and painted with two handles, the dropped parts shaded, a time axis, the
 * playhead, a scroll bar and a bottom panel holding the readout and five buttons. In this file the
 * visible window (viewStart, viewLength) is set only by show, which also marks the column cache
 * stale; paint rebuilds the cache when it is stale or the waveform width has changed. A press
 * picks a drag mode (scroll bar, a handle or scrubbing) that mouseDrag dispatches on and mouseUp
 * clears. Handle moves all go through the engine's trim rules in placeStart, placeEnd and
 * findMusic.
 */
#include "views/CutView.h"

#include "engine/Texts.h"
#include "engine/Trim.h"
#include "views/Theme.h"

#include <cmath>

namespace theme = bx::theme;
namespace timeline = bx::timeline;

namespace
{
// A press closer than this to a handle takes it; the cursor shows it first.
constexpr float handleReach = 10.0f;
// Dragging a handle this close to an edge of a zoomed view scrolls it.
constexpr int edgeZone = 16;
// Caps how far past the edge zone the pointer counts. Each drag event then shifts the view by at
// most viewLength * 80 / width * 0.5. Example: an 800-pixel waveform shifts by 5 % of the window
// per event, and with a repeat every 40 ms that is 1.25 windows a second.
constexpr float maxOvershoot = 80.0f;
// The interval of the drag autorepeat that mouseDown starts for handle drags.
constexpr int dragRepeatMs = 40;

// The buttons from the right edge leftwards, at full size; they shrink with the width
// down to 62 %.
constexpr int cutWidth = 110, resetWidth = 104, setEndWidth = 132, setStartWidth = 140, findMusicWidth = 140;
constexpr int buttonGap = 6;

// Texts and tooltips are set only when the translation differs, so calling this again with an
// unchanged language leaves the buttons as they are.
void setText (juce::Button& b, const char* key, const char* tip)
{
    const auto text = bx::tr (key);
    if (b.getButtonText() != text)
        b.setButtonText (text);

    const auto tooltip = bx::tr (tip);
    if (b.getTooltip() != tooltip)
        b.setTooltip (tooltip);
}
}

CutView::CutView()
{
    for (auto* b : { &findMusicButton, &setStartButton, &setEndButton, &resetButton, &cutButton })
    {
        // Clicking a button then leaves keyboard focus where it was.
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }

    findMusicButton.onClick = [this] { findMusic(); };
    // Both set-here buttons read the playhead at the moment of the click.
    setStartButton.onClick = [this] { placeStart (playhead); };
    setEndButton.onClick = [this] { placeEnd (playhead); };
    resetButton.onClick = [this] { if (onReset) onReset(); };
    cutButton.onClick = [this] { if (onCut) onCut(); };
    resetButton.setEnabled (false);

    applyLanguage();
}

CutView::~CutView() = default;

double CutView::duration() const
{
    return timeline::duration (analysis.get());
}

bool CutView::isZoomed() const
{
    return timeline::isZoomed ({ viewStart, viewLength }, duration());
}

float CutView::xOf (double seconds) const
{
    return timeline::xAt (seconds, waveArea, { viewStart, viewLength });
}

double CutView::timeAt (float x) const
{
    return timeline::timeAt (x, waveArea, { viewStart, viewLength }, duration());
}

void CutView::show (timeline::Window view)
{
    viewStart = view.start;
    viewLength = view.length;
    // The columns depend on the window, so any change of view must drop the cache before the next
    // paint.
    columnsValid = false;
    repaint();
}

//==============================================================================
void CutView::applyLanguage()
{
    setText (findMusicButton, "FIND MUSIC", "Put the handles where the music starts and ends (skips silence and talk before and after).");
    setText (setStartButton, "SET START HERE", "Move the left handle to the playhead (key I).");
    setText (setEndButton, "SET END HERE", "Move the right handle to the playhead (key O).");
    setText (resetButton, "RESET", "Bring back the whole recording.");
    setText (cutButton, "CUT", "Keep only the part between the handles. Bexmoor measures that part again; your original file isn't touched.");

    cutButton.setColour (juce::TextButton::buttonColourId, theme::accent);
    // The medium skin gets its own text colour on the accent button; the other skins get black.
    cutButton.setColour (juce::TextButton::textColourOffId,
                         theme::activeSkin == theme::Skin::medium ? juce::Colour (0xff24180c) : juce::Colours::black);
    repaint();
}

void CutView::setAnalysis (std::shared_ptr<const bexmoor::Analysis> wholeFile)
{
    // A new analysis resets both handles to the whole file and shows all of it; show also marks
    // the cache stale.
    analysis = std::move (wholeFile);
    const auto d = duration();
    cutStart = 0.0;
    cutEnd = d;
    show ({ 0.0, d });
}

void CutView::placeStart (double seconds)
{
    // Both ends are copied from the result, so whatever the trim rule does to either handle is
    // kept. placeEnd and findMusic do the same.
    const auto t = bexmoor::withStartAt ({ cutStart, cutEnd }, seconds, duration());
    cutStart = t.start;
    cutEnd = t.end;
    repaint();
}

void CutView::placeEnd (double seconds)
{
    const auto t = bexmoor::withEndAt ({ cutStart, cutEnd }, seconds, duration());
    cutStart = t.start;
    cutEnd = t.end;
    repaint();
}

void CutView::findMusic()
{
    if (analysis == nullptr)
        return;

    // The old handles play no part: the music alone places both.
    const auto music = bexmoor::findMusic (*analysis);
    // The music span is passed through fitTrim with the duration before it becomes the handles.
    const auto t = bexmoor::fitTrim (music.start, music.end, duration());
    cutStart = t.start;
    cutEnd = t.end;
    repaint();
}

void CutView::setPlayhead (double seconds)
{
    // Moves under 0.1 ms change nothing and cost no repaint.
    if (std::abs (seconds - playhead) < 0.0001)
        return;

    const auto wasInView = playhead >= viewStart && playhead <= viewStart + viewLength;
    const auto isInView = seconds >= viewStart && seconds <= viewStart + viewLength;
    const auto old = playhead;
    playhead = seconds;

    // Page only while the user watches the playhead: one scrolled away stays where it is.
    if (wasInView && ! isInView && dragMode == DragMode::none)
        show (timeline::pagedTo ({ viewStart, viewLength }, seconds, duration()));
    else if (const auto strip = playheadStrip (old, seconds); ! strip.isEmpty())
        repaint (strip);
}

juce::Rectangle<int> CutView::playheadStrip (double from, double to) const
{
    const auto a = xOf (from), b = xOf (to);

    // An x that is not finite cannot bound a strip, so the whole view is repainted instead.
    if (! (std::isfinite (a) && std::isfinite (b)))
        return getLocalBounds();

    // The line is 1.5 px wide from the waveform's top to the time axis's bottom; a pixel
    // more on each side covers its antialiased edges.
    const auto left = (int) std::floor (juce::jmin (a, b) - 0.75f) - 1;
    const auto right = (int) std::ceil (juce::jmax (a, b) + 0.75f) + 1;
    return juce::Rectangle<int>::leftTopRightBottom (left, waveArea.getY(), right, axisArea.getBottom())
        .getIntersection (waveArea.getUnion (axisArea));
}

//==============================================================================
void CutView::resized()
{
    auto area = getLocalBounds();
    // The bands are taken from the bottom up: panel 46, scroll strip 14, axis 20, and the waveform
    // gets the rest. Each is clamped to the height still left, so a short view loses the waveform
    // first, then the axis.
    panelArea = area.removeFromBottom (juce::jmin (area.getHeight(), 46));
    const auto strip = area.removeFromBottom (juce::jmin (area.getHeight(), 14));
    // 8 px high in a full strip; a squeezed strip gives up its margins first.
    scrollBarArea = strip.reduced (0, juce::jmin (3, strip.getHeight() / 2));
    axisArea = area.removeFromBottom (juce::jmin (area.getHeight(), 20));
    waveArea = area;

    // Example: a width of 890 or more gives 1.0; 634 gives 414 / 670 ≈ 0.618, which is clamped to
    // 0.62, as is anything narrower.
    const auto scale = juce::jlimit (0.62f, 1.0f, (float) (getWidth() - 220) / 670.0f);
    const auto y = panelArea.getY() + juce::jmin (7, panelArea.getHeight());
    const auto h = juce::jmax (panelArea.getHeight() - 14, 0);
    auto right = getWidth();

    for (auto [button, width] : { std::pair<juce::Button*, int> { &cutButton, cutWidth }, { &resetButton, resetWidth },
                                  { &setEndButton, setEndWidth }, { &setStartButton, setStartWidth },
                                  { &findMusicButton, findMusicWidth } })
    {
        // Buttons are laid out right to left. Each width is capped by the room still left, so in a
        // very narrow view the last buttons end up zero wide at x 0.
        const auto w = juce::jmin ((int) ((float) width * scale), right);
        right -= w;
        button->setBounds (right, y, w, h);
        right = juce::jmax (right - buttonGap, 0);
    }

    // The readout takes what is left of FIND MUSIC, less an 8-pixel gap.
    readoutArea = { 0, y, juce::jmax (findMusicButton.getX() - 8, 0), h };
    columnsValid = false;
}

//==============================================================================
void CutView::mouseMove (const juce::MouseEvent& e)
{
    const auto x = e.position.x;
    // The cursor changes only inside the waveform, using the same reach that mouseDown uses to
    // pick a handle.
    const auto nearHandle = waveArea.contains (e.getPosition())
                         && (std::abs (x - xOf (cutStart)) < handleReach || std::abs (x - xOf (cutEnd)) < handleReach);
    setMouseCursor (nearHandle ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void CutView::mouseDown (const juce::MouseEvent& e)
{
    if (analysis == nullptr)
        return;

    const auto x = e.position.x;

    // The scroll bar takes presses only when zoomed, with 4 extra pixels above and below it. The
    // grab offset found here is passed back on every drag step.
    if (isZoomed() && scrollBarArea.expanded (0, 4).contains (e.getPosition()))
    {
        grabOffset = timeline::grabOffset (scrollBarArea, { viewStart, viewLength }, duration(), x);
        dragMode = DragMode::scrollBar;
        dragScrollBar (x);
        return;
    }

    // Presses on the panel, or on the scroll strip when not zoomed, do nothing and leave dragMode
    // as it was.
    if (e.position.y < (float) waveArea.getY() || e.position.y >= (float) axisArea.getBottom())
        return;

    const auto toStart = std::abs (x - xOf (cutStart));
    const auto toEnd = std::abs (x - xOf (cutEnd));

    // The left handle wins a tie, so two handles on one pixel can still be pulled apart.
    if (toStart <= toEnd && toStart < handleReach)
        dragMode = DragMode::startHandle;
    else if (toEnd < handleReach)
        dragMode = DragMode::endHandle;
    else
        dragMode = DragMode::scrub;

    if (dragMode == DragMode::scrub)
    {
        // A scrub press seeks at once, before any drag.
        if (onSeek)
            onSeek (timeAt (x));
    }
    else
    {
        // The desktop resends the drag while the button is held, so a handle held
        // against an edge keeps scrolling with the mouse standing still.
        beginDragAutoRepeat (dragRepeatMs);
    }
}

void CutView::mouseDrag (const juce::MouseEvent& e)
{
    const auto x = e.position.x;

    switch (dragMode)
    {
        case DragMode::startHandle:
        case DragMode::endHandle:
            dragHandle (x);
            break;

        case DragMode::scrub:
            if (onSeek)
                onSeek (timeAt (juce::jlimit ((float) waveArea.getX(), (float) waveArea.getRight(), x)));
            break;

        case DragMode::scrollBar:
            dragScrollBar (x);
            break;

        case DragMode::none:
            break;
    }
}

void CutView::dragHandle (float mouseX)
{
    if (isZoomed())
    {
        const auto left = (float) (waveArea.getX() + edgeZone);
        const auto right = (float) (waveArea.getRight() - edgeZone);
        // The overshoot is negative left of the zone and positive right of it. Example: with the
        // waveform at x 0 to 800, a pointer at 4 is 4 - 16 = -12, which scrolls the view back.
        const auto overshoot = mouseX < left ? mouseX - left : (mouseX > right ? mouseX - right : 0.0f);

        if (overshoot != 0.0f)
        {
            const auto o = juce::jlimit (-maxOvershoot, maxOvershoot, overshoot);
            // The shifted window goes through timeline::clamped, so scrolling stops at either end
            // of the file.
            show (timeline::clamped ({ viewStart + viewLength * o / juce::jmax (waveArea.getWidth(), 1) * 0.5, viewLength },
                                     duration()));
        }
    }

    // The time is read after any scroll, so it maps the pointer through the new window.
    const auto t = timeAt (juce::jlimit ((float) waveArea.getX(), (float) waveArea.getRight(), mouseX));

    if (dragMode == DragMode::startHandle)
        placeStart (t);
    else
        placeEnd (t);
}

void CutView::dragScrollBar (float mouseX)
{
    show (timeline::thumbDraggedTo (scrollBarArea, { viewStart, viewLength }, duration(), mouseX, grabOffset));
}

void CutView::mouseUp (const juce::MouseEvent&)
{
    // Nothing is applied here: the handles wait for CUT, leaving cut mode or export.
    beginDragAutoRepeat (0);
    dragMode = DragMode::none;
    repaint();
}

void CutView::mouseDoubleClick (const juce::MouseEvent&)
{
    // A double-click anywhere shows the whole recording, whatever the zoom.
    show ({ 0.0, duration() });
}

void CutView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (analysis == nullptr)
        return;

    show (timeline::wheeled ({ viewStart, viewLength }, wheel, e.mods.isShiftDown(), e.position.x, waveArea, duration()));
}

void CutView::mouseMagnify (const juce::MouseEvent& e, float scale)
{
    // The negated test also turns away a NaN scale, which a plain scale <= 0 would let through.
    if (analysis == nullptr || ! (scale > 0.0f))
        return;

    show (timeline::magnified ({ viewStart, viewLength }, scale, e.position.x, waveArea, duration()));
}

//==============================================================================
void CutView::rebuildColumns()
{
    const auto width = juce::jmax (waveArea.getWidth(), 0);
    // One column per waveform pixel, all zeroed first, so a column that no slot covers paints
    // nothing.
    columns.assign ((size_t) width, {});
    columnsValid = true;

    if (analysis == nullptr || width == 0)
        return;

    const auto& a = *analysis;
    // Only slots present in both envelopes are counted, and this count bounds the spans handed to
    // the loop.
    const auto slots = (juce::int64) std::min (a.peakEnvelope.size(), a.powerEnvelope.size());
    const timeline::Window view { viewStart, viewLength };
    const auto slotsInView = (juce::int64) (a.info.sampleRate * viewLength / 32.0);

    timeline::forColumns (width, slotsInView, [&] (int begin, int end)
    {
        for (int i = begin; i < end; ++i)
        {
            const auto span = timeline::columnSlots (view, i, width, a.info.sampleRate, slots);
            if (span.end <= span.first)
                continue;

            float peak = 0.0f;
            double power = 0.0;

            for (auto k = span.first; k < span.end; ++k)
            {
                peak = std::max (peak, a.peakEnvelope[(size_t) k]);
                power += a.powerEnvelope[(size_t) k];
            }

            // Peaks take the maximum; RMS is the square root of the mean power. Example: slot
            // powers 0.01 and 0.03 give a mean of 0.02 and an RMS of about 0.141.
            columns[(size_t) i] = { peak, (float) std::sqrt (power / (double) (span.end - span.first)) };
        }
    });
}

void CutView::paint (juce::Graphics& g)
{
    // The cache is rebuilt when it is stale or when the waveform's width differs from the column
    // count, as after a resize.
    if (! columnsValid || (int) columns.size() != juce::jmax (waveArea.getWidth(), 0))
        rebuildColumns();

    // The order sets the layers: shading and handles over the waveform, the playhead over the
    // handles, and the panel and readout last.
    theme::drawLane (g, waveArea.toFloat(), 6.0f);
    paintWaveform (g);
    paintTitle (g);
    paintHandle (g, cutStart, true);
    paintHandle (g, cutEnd, false);

    const auto d = duration();

    if (analysis != nullptr)
        timeline::drawTimeAxis (g, waveArea, axisArea, { viewStart, viewLength }, d);

    const auto x = xOf (playhead);
    if (x >= (float) waveArea.getX() && x <= (float) waveArea.getRight())
    {
        g.setColour (theme::playhead.withAlpha ((juce::uint8) 0xe6));
        // This 1.5-pixel line spans the waveform and the axis, the strip that playheadStrip
        // repaints.
        g.fillRect (x - 0.75f, (float) waveArea.getY(), 1.5f, (float) (axisArea.getBottom() - waveArea.getY()));
    }

    // Without an analysis the scroll bar is given a duration of 0.
    timeline::drawScrollBar (g, scrollBarArea, viewStart, viewLength, analysis != nullptr ? d : 0.0,
                             dragMode == DragMode::scrollBar);
    theme::drawPanel (g, panelArea.toFloat(), 8.0f, getLocalBounds());
    paintReadout (g);
}

void CutView::paintWaveform (juce::Graphics& g)
{
    const auto y0 = (float) (waveArea.getY() + waveArea.getHeight() / 2);
    // The bars leave room for the handles' grips above and below; none in a squeezed view.
    const auto a = juce::jmax ((float) waveArea.getHeight() * 0.5f - 22.0f, 0.0f);
    const auto clip = g.getClipBounds();
    // Only the columns inside the clip are drawn, with one column to spare on each side, so a
    // playhead repaint touches just a few bars.
    const auto first = juce::jmax (clip.getX() - waveArea.getX() - 1, 0);
    const auto last = juce::jmin (clip.getRight() - waveArea.getX() + 1, (int) columns.size());

    const auto peakColour = theme::before.withAlpha ((juce::uint8) 0x52);
    const auto rmsColour = theme::before.withAlpha ((juce::uint8) 0xe6);

    for (int i = first; i < last; ++i)
    {
        const auto x = (float) (waveArea.getX() + i);
        const auto p = a * std::min (columns[(size_t) i].peak, 1.0f);
        // RMS is scaled by 1.41, and both heights are capped at the full half-height a. Example:
        // with a = 100, peak 0.9 draws 90 each way and RMS 0.5 draws 70.5.
        const auto q = a * std::min (columns[(size_t) i].rms * 1.41f, 1.0f);
        g.setColour (peakColour);
        g.fillRect (x, y0 - p, 1.0f, 2.0f * p);
        g.setColour (rmsColour);
        g.fillRect (x, y0 - q, 1.0f, 2.0f * q);
    }

    // What falls outside the handles is darkened: it is what CUT drops.
    const auto left = (float) waveArea.getX(), right = (float) waveArea.getRight();
    // The handles are clamped to the waveform, so a handle off screen shades either everything or
    // nothing on its side.
    const auto startX = juce::jlimit (left, right, xOf (cutStart));
    const auto endX = juce::jlimit (left, right, xOf (cutEnd));
    g.setColour (juce::Colour (0x9e000000));
    g.fillRect (left, (float) waveArea.getY(), startX - left, (float) waveArea.getHeight());
    g.fillRect (endX, (float) waveArea.getY(), right - endX, (float) waveArea.getHeight());
}

void CutView::paintTitle (juce::Graphics& g)
{
    const auto text = bx::tr ("ORIGINAL RECORDING  ·  DRAG THE EDGES TO CHOOSE WHAT TO KEEP");
    const auto font = theme::nexa (11.0f);
    // The box is the text width plus 16, but never wider than the waveform less 80; a view 80
    // pixels wide or less gets no title.
    const auto bw = juce::jmin ((int) std::ceil (font.getStringWidthFloat (text)) + 16, waveArea.getWidth() - 80);

    if (bw <= 0)
        return;

    const juce::Rectangle<int> box (waveArea.getX() + waveArea.getWidth() / 2 - bw / 2, waveArea.getBottom() - 26, bw, 20);
    g.setColour (theme::lane.withAlpha ((juce::uint8) 0xe0));
    g.fillRoundedRectangle (box.toFloat(), 4.0f);
    g.setColour (theme::before);
    g.setFont (font);
    g.drawFittedText (text, box, juce::Justification::centred, 1, 0.8f);
}

void CutView::paintHandle (juce::Graphics& g, double seconds, bool left)
{
    const auto x = xOf (seconds);
    // A handle is drawn only when its line falls within a pixel of the waveform.
    if (! (x >= (float) waveArea.getX() - 1.0f && x <= (float) waveArea.getRight() + 1.0f))
        return;

    // Grips and labels stay inside the waveform's band when the view is squeezed.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (0, waveArea.getY(), getWidth(), waveArea.getHeight());

    const auto top = (float) waveArea.getY(), bottom = (float) waveArea.getBottom();
    g.setColour (theme::accent);
    g.fillRect (x - 1.0f, top, 2.0f, (float) waveArea.getHeight());

    // The grips reach into the kept part.
    const auto gripX = left ? x - 1.0f : x - 13.0f;

    for (auto gripY : { top + 4.0f, bottom - 26.0f })
    {
        g.setColour (theme::accent);
        g.fillRoundedRectangle (gripX, gripY, 14.0f, 22.0f, 3.0f);
        g.setColour (juce::Colour (0x80000000));

        for (auto dx : { 4.0f, 7.0f, 10.0f })
            g.fillRect (gripX + dx, gripY + 6.0f, 1.0f, 10.0f);
    }

    const auto text = theme::timeWithTenths (seconds, duration() >= 3600.0);
    const auto font = theme::nexa (12.0f);
    const auto tw = (int) std::ceil (font.getStringWidthFloat (text));
    const auto room = juce::jmax (waveArea.getWidth() - 4, 0);
    const auto w = juce::jmin (room, tw + 12);
    const auto h = juce::jmin (juce::jmax (waveArea.getHeight() - 4, 0), 20);
    // In a tall waveform the label sits 30 pixels below its top. In a short one it moves up: a
    // 30-pixel-high area puts it 8 pixels below the top.
    const auto y = juce::jmin (waveArea.getY() + juce::jmax (waveArea.getHeight() - 4, 20) - 18, waveArea.getY() + 30);
    // The start label begins 6 pixels right of its line; the end label is tw + 12 wide and starts
    // at x - tw - 18, so it ends 6 pixels left of its line.
    const auto wanted = left ? (int) x + 6 : (int) x - tw - 18;
    // The label is kept 2 pixels inside the waveform's left edge and fully inside its right edge.
    const auto lx = juce::jlimit (waveArea.getX() + 2, waveArea.getX() + 2 + juce::jmax (room - (tw + 12), 0), wanted);

    if (w <= 0 || h <= 0)
        return;

    const juce::Rectangle<int> label (lx, y, w, h);
    g.setColour (theme::panel.withAlpha ((juce::uint8) 0xeb));
    g.fillRoundedRectangle (label.toFloat(), 4.0f);
    g.setColour (theme::text);
    g.setFont (font);
    g.drawText (text, label, juce::Justification::centred, true);
}

void CutView::paintReadout (juce::Graphics& g)
{
    const auto hours = duration() >= 3600.0;
    const auto startPart = bx::tr ("START %1", theme::timeWithTenths (cutStart, hours));
    const auto endPart = bx::tr ("END %1", theme::timeWithTenths (cutEnd, hours));
    const auto lengthPart = bx::tr ("LENGTH %1", theme::formatTime (cutEnd - cutStart, hours));
    const auto box = readoutArea.withTrimmedLeft (12).withTrimmedRight (12);

    if (box.getWidth() <= 0 || box.getHeight() <= 0)
        return;

    g.setColour (theme::text);
    const auto oneLine = startPart + "   " + endPart + "   " + lengthPart;
    const auto font = theme::nexa (12.0f);

    // At 12 pt, the readout uses one line whenever the whole text fits in the box.
    if ((int) std::ceil (font.getStringWidthFloat (oneLine)) <= box.getWidth())
    {
        g.setFont (font);
        g.drawText (oneLine, box, juce::Justification::centredLeft, true);
    }
    else
    {
        const auto small = theme::nexa (11.0f);
        const auto firstLine = startPart + "   " + endPart;
        g.setFont (small);

        // Two lines, each squeezed to fit; only a box too narrow even for that wraps the
        // words, so no time is cut off.
        if (small.getStringWidthFloat (firstLine) * 0.7f <= (float) box.getWidth())
        {
            auto lines = box;
            const auto top = lines.removeFromTop (box.getHeight() / 2);
            g.drawFittedText (firstLine, top, juce::Justification::centredLeft, 1, 0.7f);
            g.drawFittedText (lengthPart, lines, juce::Justification::centredLeft, 1, 0.7f);
        }
        else
        {
            g.drawFittedText (firstLine + "\n" + lengthPart, box, juce::Justification::centredLeft, 2, 0.7f);
        }
    }
}
