#include "views/Theme.h"
#include "views/Timeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>

namespace tl = bx::timeline;

namespace
{
juce::MouseWheelDetails wheel (float deltaX, float deltaY)
{
    juce::MouseWheelDetails w {};
    w.deltaX = deltaX;
    w.deltaY = deltaY;
    return w;
}

const juce::Rectangle<int> plot (0, 0, 1000, 300);
}

TEST (TimelineWindow, Duration)
{
    EXPECT_EQ (tl::duration (nullptr), 1.0);

    bexmoor::Analysis a;
    a.info.sampleRate = 48000.0;
    a.info.numSamples = 48000 * 90;
    EXPECT_DOUBLE_EQ (tl::duration (&a), 90.0);
    a.info.sampleRate = 0.0;
    EXPECT_EQ (tl::duration (&a), 0.0);
    a.info.sampleRate = -44100.0;
    EXPECT_EQ (tl::duration (&a), 0.0);
}

TEST (TimelineWindow, Clamps)
{
    struct Case { double start, length, total, wantStart, wantLength; };
    const Case cases[] = {
        { 0.0, 1.0, 3600.0, 0.0, 10.0 },          // never below 10 s
        { 100.0, 5.0, 3600.0, 100.0, 10.0 },
        { 0.0, 7200.0, 3600.0, 0.0, 3600.0 },     // never beyond the whole set
        { 3595.0, 10.0, 3600.0, 3590.0, 10.0 },   // no window past the end
        { -4.0, 60.0, 3600.0, 0.0, 60.0 },        // nor before the start
        { 2.0, 3.0, 6.0, 0.0, 6.0 },              // a set under 10 s is always whole
        { 0.0, 10.0, 0.0, 0.0, 0.0 },             // a set of no length
    };

    for (const auto& c : cases)
    {
        const auto w = tl::clamped ({ c.start, c.length }, c.total);
        EXPECT_DOUBLE_EQ (w.start, c.wantStart) << c.start << " + " << c.length << " of " << c.total;
        EXPECT_DOUBLE_EQ (w.length, c.wantLength) << c.start << " + " << c.length << " of " << c.total;
    }
}

TEST (TimelineWindow, AnHourZoomsToTenSecondsAndBackToTheWholeSet)
{
    tl::Window w { 0.0, 3600.0 };

    for (int i = 0; i < 200; ++i)
        w = tl::wheeled (w, wheel (0.0f, 0.5f), false, 700.0f, plot, 3600.0);

    EXPECT_DOUBLE_EQ (w.length, 10.0);
    EXPECT_GE (w.start, 0.0);
    EXPECT_LE (w.start + w.length, 3600.0);

    for (int i = 0; i < 200; ++i)
        w = tl::wheeled (w, wheel (0.0f, -0.5f), false, 700.0f, plot, 3600.0);

    EXPECT_EQ (w.start, 0.0);
    EXPECT_DOUBLE_EQ (w.length, 3600.0);
}

TEST (TimelineWindow, ASetUnderTenSecondsStaysWhole)
{
    const double total = 7.5;
    const tl::Window whole { 0.0, total };

    for (const auto& w : { wheel (0.0f, 1.0f), wheel (0.0f, -1.0f), wheel (1.0f, 0.0f), wheel (-1.0f, 0.0f) })
        for (bool shift : { false, true })
        {
            const auto after = tl::wheeled (whole, w, shift, 300.0f, plot, total);
            EXPECT_EQ (after.start, 0.0);
            EXPECT_EQ (after.length, total);
        }

    const auto pinched = tl::magnified (whole, 4.0f, 300.0f, plot, total);
    EXPECT_EQ (pinched.length, total);
    EXPECT_FALSE (tl::isZoomed (whole, total));
    EXPECT_TRUE (tl::scrollThumb ({ 0, 0, 400, 8 }, 0.0, total, total).isEmpty());
}

TEST (TimelineWindow, ZoomKeepsTheTimeUnderTheMouse)
{
    const tl::Window w { 600.0, 1200.0 };
    const float mouseX = 250.0f;
    const auto before = tl::timeAt (mouseX, plot, w, 3600.0);

    for (const auto& zoomed : { tl::wheeled (w, wheel (0.0f, 0.3f), false, mouseX, plot, 3600.0),
                                tl::wheeled (w, wheel (0.0f, -0.3f), false, mouseX, plot, 3600.0),
                                tl::magnified (w, 2.5f, mouseX, plot, 3600.0) })
    {
        EXPECT_NE (zoomed.length, w.length);
        EXPECT_NEAR (tl::timeAt (mouseX, plot, zoomed, 3600.0), before, 1e-9);
    }

    EXPECT_NEAR (tl::wheeled (w, wheel (0.0f, 0.5f), false, mouseX, plot, 3600.0).length, 1200.0 * std::exp (-0.6), 1e-9);
    EXPECT_NEAR (tl::magnified (w, 2.0f, mouseX, plot, 3600.0).length, 600.0, 1e-9);

    // A pinch of no scale does nothing.
    for (float scale : { 0.0f, -1.0f, std::nanf ("") })
    {
        const auto same = tl::magnified (w, scale, mouseX, plot, 3600.0);
        EXPECT_EQ (same.start, w.start);
        EXPECT_EQ (same.length, w.length);
    }

    // Near the start the anchor cannot pull the window before 0.
    const auto atStart = tl::wheeled ({ 0.0, 1200.0 }, wheel (0.0f, -0.5f), false, 900.0f, plot, 3600.0);
    EXPECT_EQ (atStart.start, 0.0);
}

TEST (TimelineWindow, ShiftAndTheHorizontalWheelScroll)
{
    const tl::Window w { 1000.0, 100.0 };
    struct Case { float dx, dy; bool shift; double start; };
    const Case cases[] = {
        { 0.0f, 0.5f, true, 970.0 },      // Shift + wheel up: back in time
        { 0.0f, -0.5f, true, 1030.0 },
        { 0.5f, 0.1f, false, 970.0 },     // horizontal wins when larger
        { -1.0f, 0.2f, false, 1060.0 },
        { -1.0f, 0.2f, true, 1060.0 },    // with Shift the larger delta still counts
        { 0.0f, 100.0f, true, 0.0 },      // and stops at the ends
        { 0.0f, -100.0f, true, 3500.0 },
    };

    for (const auto& c : cases)
    {
        const auto after = tl::wheeled (w, wheel (c.dx, c.dy), c.shift, 500.0f, plot, 3600.0);
        EXPECT_NEAR (after.start, c.start, 1e-9) << c.dx << ", " << c.dy << (c.shift ? " shift" : "");
        EXPECT_EQ (after.length, 100.0);
    }
}

TEST (TimelineWindow, PagingPutsThePlayhead10PercentFromTheLeft)
{
    const auto paged = tl::pagedTo ({ 0.0, 100.0 }, 150.0, 3600.0);
    EXPECT_DOUBLE_EQ (paged.start, 140.0);
    EXPECT_DOUBLE_EQ (paged.length, 100.0);

    // Near the end the window stops at the last full view.
    EXPECT_DOUBLE_EQ (tl::pagedTo ({ 0.0, 100.0 }, 3590.0, 3600.0).start, 3500.0);
    // Seeking back before the window.
    EXPECT_DOUBLE_EQ (tl::pagedTo ({ 1000.0, 100.0 }, 5.0, 3600.0).start, 0.0);
}

TEST (TimelineWindow, TimeAndPixelRoundTrip)
{
    const juce::Rectangle<int> area (40, 0, 800, 100);
    const tl::Window w { 30.0, 80.0 };

    EXPECT_FLOAT_EQ (tl::xAt (30.0, area, w), 40.0f);
    EXPECT_FLOAT_EQ (tl::xAt (110.0, area, w), 840.0f);
    EXPECT_DOUBLE_EQ (tl::timeAt (440.0f, area, w, 3600.0), 70.0);
    // Clamped to the set.
    EXPECT_EQ (tl::timeAt (-500.0f, area, { 0.0, 80.0 }, 3600.0), 0.0);
    EXPECT_EQ (tl::timeAt (5000.0f, area, { 3520.0, 80.0 }, 3600.0), 3600.0);
    // A plot of no width measures over 1 px and never divides by zero.
    EXPECT_TRUE (std::isfinite (tl::timeAt (10.0f, { 0, 0, 0, 10 }, w, 3600.0)));
}

TEST (TimelineScrollBar, GrabKeepsItsOffsetOrCentres)
{
    const juce::Rectangle<int> bar (0, 100, 1000, 8);
    const tl::Window w { 900.0, 360.0 };  // thumb 100 px wide at x 250
    const double total = 3600.0;
    const auto thumb = tl::scrollThumb (bar, w.start, w.length, total);
    ASSERT_FLOAT_EQ (thumb.getX(), 250.0f);
    ASSERT_FLOAT_EQ (thumb.getWidth(), 100.0f);

    struct Case { float mouseX, offset; };
    const Case cases[] = {
        { 250.0f, 0.0f }, { 280.0f, 30.0f }, { 349.0f, 99.0f }, // on the thumb: kept
        { 350.0f, 50.0f }, { 249.0f, 50.0f }, { 800.0f, 50.0f }, // beside it: centred
    };

    for (const auto& c : cases)
    {
        const auto offset = tl::grabOffset (bar, w, total, c.mouseX);
        EXPECT_FLOAT_EQ (offset, c.offset) << c.mouseX;

        // The press itself is the first drag step: a press on the thumb moves nothing,
        // a press beside it centres the thumb on the mouse.
        const auto after = tl::thumbDraggedTo (bar, w, total, c.mouseX, offset);
        const auto moved = tl::scrollThumb (bar, after.start, after.length, total);
        const auto expectedLeft = juce::jlimit (0.0f, 900.0f, c.mouseX - c.offset);
        EXPECT_NEAR (moved.getX(), expectedLeft, 1e-3) << c.mouseX;
        EXPECT_EQ (after.length, w.length);
    }

    // Dragging past either end pins the window to the set's ends.
    EXPECT_EQ (tl::thumbDraggedTo (bar, w, total, -300.0f, 50.0f).start, 0.0);
    EXPECT_DOUBLE_EQ (tl::thumbDraggedTo (bar, w, total, 3000.0f, 50.0f).start, total - w.length);
}

TEST (TimelineAxis, StepKeepsTicks70PxApart)
{
    struct Case { double length; int width; double step; };
    const Case cases[] = {
        { 10.0, 1000, 1.0 },         // 100 px a second
        { 3600.0, 1000, 300.0 },     // 83 px
        { 86400.0, 1000, 3600.0 },   // closer than 70 px, but an hour is the largest step
        { 60.0, 1000, 5.0 },
        { 20.0, 1000, 2.0 },         // 1 s would give 50 px
        { 7200.0, 1180, 600.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tl::axisStep (c.length, c.width), c.step) << c.length << " s on " << c.width;
}

TEST (TimelineAxis, TickAndGridLineAtEveryStepInTheWindow)
{
    bx::theme::applySkin (bx::theme::Skin::dark);
    // 8 s over 1024 px: 128 px a second, so every tick lands on a whole pixel.
    const juce::Rectangle<int> lanes (0, 0, 1024, 50), axis (0, 50, 1024, 20);
    juce::Image image (juce::Image::ARGB, 1024, 70, true);
    {
        juce::Graphics g (image);
        tl::drawTimeAxis (g, lanes, axis, { 96.0, 8.0 }, 3600.0);
    }

    for (int t = 96; t < 104; ++t)
    {
        const int x = (t - 96) * 128;
        EXPECT_EQ (image.getPixelAt (x, 51).getARGB(), bx::theme::headerDim.getARGB()) << t;
        EXPECT_GT (image.getPixelAt (x, 25).getAlpha(), 0) << t;
        EXPECT_EQ (image.getPixelAt (x + 64, 25).getAlpha(), 0) << t; // nothing between
        EXPECT_EQ (image.getPixelAt (x + 64, 51).getAlpha(), 0) << t;
    }

    // No width, no window: nothing drawn and nothing divided by zero.
    juce::Image empty (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (empty);
        tl::drawTimeAxis (g, { 0, 0, 0, 20 }, { 0, 20, 0, 20 }, { 0.0, 8.0 }, 8.0);
        tl::drawTimeAxis (g, { 0, 0, 40, 20 }, { 0, 20, 40, 20 }, { 0.0, 0.0 }, 0.0);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (empty.getPixelAt (x, y).getAlpha(), 0);
}

TEST (TimelineColumns, SlotsOfAColumn)
{
    const double rate = 48000.0;
    struct Case { tl::Window view; int column, columns; juce::int64 slots, first, end; };
    const Case cases[] = {
        // 10 s on 1000 px: 480 samples, 15 slots a column.
        { { 0.0, 10.0 }, 0, 1000, 100000, 0, 15 },
        { { 0.0, 10.0 }, 999, 1000, 100000, 14985, 15000 },
        // 10 s on 30000 px: 16 samples a column, narrower than a slot: the slot it starts in.
        { { 0.0, 10.0 }, 0, 30000, 100000, 0, 1 },
        { { 0.0, 10.0 }, 1, 30000, 100000, 0, 1 },
        { { 0.0, 10.0 }, 2, 30000, 100000, 1, 2 },
        // Past the recording's last slot: still the last slot.
        { { 0.0, 10.0 }, 999, 1000, 100, 99, 100 },
        // A window starting before 0 begins at slot 0.
        { { -1.0, 10.0 }, 0, 1000, 100000, 0, 1 },
    };

    for (const auto& c : cases)
    {
        const auto s = tl::columnSlots (c.view, c.column, c.columns, rate, c.slots);
        EXPECT_EQ (s.first, c.first) << c.column << " of " << c.columns;
        EXPECT_EQ (s.end, c.end) << c.column << " of " << c.columns;
    }

    const auto none = tl::columnSlots ({ 0.0, 10.0 }, 0, 1000, rate, 0);
    EXPECT_EQ (none.first, none.end);
}

TEST (TimelineColumns, EveryColumnOnceWhateverTheSplit)
{
    for (int threads : { 1, 2, 3, 8, 0 })
        for (int columns : { 1, 7, 1180 })
        {
            std::vector<std::atomic<int>> visits ((size_t) columns);
            tl::forColumns (columns, 100000000, [&] (int begin, int end)
            {
                for (int i = begin; i < end; ++i)
                    ++visits[(size_t) i];
            }, threads);

            for (int i = 0; i < columns; ++i)
                ASSERT_EQ (visits[(size_t) i].load(), 1) << i << " of " << columns << " on " << threads;
        }

    bool called = false;
    tl::forColumns (0, 1000, [&] (int, int) { called = true; });
    EXPECT_FALSE (called);
}
