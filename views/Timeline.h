#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

#include "engine/Analysis.h"

// What the two zoomable time views share: the visible window and its clamps, the
// mouse gestures that move it, the scroll bar, the time axis and the column spans
// of the per-pixel caches. Both views call these, so they zoom, scroll and page alike.
namespace bx::timeline
{
// The part of the recording in view, seconds of the analysed range.
struct Window
{
    double start = 0.0;
    double length = 1.0;
};

// The set's duration D: 0 for a non-positive sample rate, 1 s while there is no analysis.
double duration (const bexmoor::Analysis* analysis);

// At least 10 s (or the whole set when it is shorter), at most the whole set.
double clampLength (double wanted, double total);

// 0 for a negative start, else no later than the last full window.
double clampStart (double wanted, double length, double total);

// The length clamp, then the start clamp with the clamped length.
Window clamped (Window wanted, double total);

// More than the whole set minus a millisecond is hidden: the scroll bar shows and grabs.
bool isZoomed (Window view, double total);

// The time under pixel x of an area whose width spans the window, clamped to [0, total].
double timeAt (float x, juce::Rectangle<int> area, Window view, double total);

// The pixel position of time t over an area whose width spans the window.
float xAt (double t, juce::Rectangle<int> area, Window view);

// Zoom keeping the time under mouseX where it is: the anchor is taken with the new
// length unclamped, then the window is clamped.
Window zoomedAround (Window view, double newLength, float mouseX, juce::Rectangle<int> area, double total);

// A wheel step: Shift or a mostly horizontal wheel scrolls by 0.6 windows per unit of
// delta; otherwise the vertical wheel zooms around the mouse (wheel up zooms in).
Window wheeled (Window view, const juce::MouseWheelDetails& wheel, bool shift, float mouseX,
                juce::Rectangle<int> area, double total);

// A pinch: the window shrinks by the scale around the mouse; unchanged unless scale > 0.
Window magnified (Window view, float scale, float mouseX, juce::Rectangle<int> area, double total);

// The window that puts time t 10 % from the left edge (the playhead ran off screen).
Window pagedTo (Window view, double t, double total);

// The scroll bar's thumb within its area; empty when the whole recording is in view.
// The views hit-test and drag with the same geometry they draw.
juce::Rectangle<float> scrollThumb (juce::Rectangle<int> area, double viewStart, double viewLength, double total);

// Draws nothing while the whole recording is in view; `active` while the thumb is dragged.
void drawScrollBar (juce::Graphics& g, juce::Rectangle<int> area, double viewStart, double viewLength,
                    double total, bool active);

// Where a press at mouseX holds the thumb: its own offset when on the thumb, else the
// thumb's middle (it jumps to centre on the mouse). Only meaningful while zoomed.
float grabOffset (juce::Rectangle<int> bar, Window view, double total, float mouseX);

// The window whose thumb's left edge sits at mouseX - grabOffset, clamped.
Window thumbDraggedTo (juce::Rectangle<int> bar, Window view, double total, float mouseX, float grabOffset);

// The time axis step: the first of 1 s .. 30 min that leaves at least 70 px between
// ticks on a plot `width` wide, else one hour.
double axisStep (double viewLength, int width);

// The time axis: a grid line over `lanes` at each step, a tick and the time in `axis`.
// x is measured over the lanes' width; hours show in every label when total >= 1 h.
// A label that would pass labelsRight (the axis's right edge unless given) ends there
// instead, and one that would then cover the label before it is left out.
void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> lanes, juce::Rectangle<int> axis,
                   Window view, double total, std::optional<int> labelsRight = {});

// The 32-sample envelope slots [first, end) of cache column i of `columns`: every column
// covers at least the slot it starts in. Empty only when there are no slots.
struct Slots
{
    juce::int64 first = 0, end = 0;
};

Slots columnSlots (Window view, int column, int columns, double sampleRate, juce::int64 slotCount);

// Runs work over [0, columns) in contiguous pieces, on several threads when the
// slots to reduce make it pay. Columns are independent, so any split gives the same
// cache. threads 0 picks from the hardware; 1 runs on the calling thread.
void forColumns (int columns, juce::int64 slotsInView, const std::function<void (int begin, int end)>& work,
                 int threads = 0);
}
