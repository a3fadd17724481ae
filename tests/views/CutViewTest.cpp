#include "engine/Texts.h"
#include "support/DrawingRecorder.h"
#include "support/HandAnalysis.h"
#include "support/Images.h"
#include "views/CutView.h"
#include "views/Theme.h"
#include "support/RepaintRecorder.h"
#include "support/StripTrail.h"

#include <gtest/gtest.h>

namespace
{
using Mode = CutView::DragMode;

// 4096 s on a 1024-px view: 4 s per pixel while the whole set is in view, and every
// whole multiple of 4 s falls on an exact pixel.
constexpr double longSet = 4096.0;
constexpr double rate = 8000.0;

std::shared_ptr<const bexmoor::Analysis> analysisOf (double seconds)
{
    return std::make_shared<bexmoor::Analysis> (testaudio::handAnalysis (rate, (juce::int64) (seconds * rate), -12.0f, 0.5f));
}

juce::MouseEvent event (CutView& view, juce::Point<float> at, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &view, &view, now, at, now, 1, dragged);
}

struct Counts
{
    int seeks = 0, cuts = 0, resets = 0;
    double lastSeek = -1.0;
};

struct CutViewTest : ::testing::Test
{
    CutView view;
    Counts counts;

    void SetUp() override
    {
        bx::theme::applySkin (bx::theme::Skin::light);
        view.setBounds (0, 0, 1024, 300);
        view.setAnalysis (analysisOf (longSet));
        view.onSeek = [this] (double t) { ++counts.seeks; counts.lastSeek = t; };
        view.onCut = [this] { ++counts.cuts; };
        view.onReset = [this] { ++counts.resets; };
    }

    void press (float x, float y) { view.mouseDown (event (view, { x, y })); }
    void drag (float x, float y) { view.mouseDrag (event (view, { x, y }, true)); }
    void release (float x, float y) { view.mouseUp (event (view, { x, y }, true)); }
};
}

TEST_F (CutViewTest, LayoutOfAFullSizeView)
{
    EXPECT_EQ (view.panelArea, juce::Rectangle<int> (0, 254, 1024, 46));
    EXPECT_EQ (view.scrollBarArea, juce::Rectangle<int> (0, 243, 1024, 8));
    EXPECT_EQ (view.axisArea, juce::Rectangle<int> (0, 220, 1024, 20));
    EXPECT_EQ (view.waveArea, juce::Rectangle<int> (0, 0, 1024, 220));
    EXPECT_EQ (view.cutButton.getBounds(), juce::Rectangle<int> (914, 261, 110, 32));
    EXPECT_FALSE (view.resetButton.isEnabled());
    EXPECT_FALSE (view.cutButton.getWantsKeyboardFocus());
    EXPECT_EQ (view.cutButton.getParentComponent(), &view);
}

// The buttons keep their full widths from 890 px, shrink with the width below it and
// stop at 62 % from 635 px; the readout takes what is left of them.
TEST_F (CutViewTest, ButtonWidthsFollowTheViewWidth)
{
    struct Case
    {
        int width;
        int cut, reset, setEnd, setStart, findMusic;
    };

    const Case cases[] = {
        { 1400, 110, 104, 132, 140, 140 },
        { 890, 110, 104, 132, 140, 140 },
        { 762, 88, 84, 106, 113, 113 }, // scale (762 - 220) / 670 = 0.809
        { 700, 78, 74, 94, 100, 100 },  // 0.716
        { 635, 68, 64, 81, 86, 86 },
        { 520, 68, 64, 81, 86, 86 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        view.setSize (c.width, 300);
        const juce::TextButton* order[] = { &view.cutButton, &view.resetButton, &view.setEndButton,
                                            &view.setStartButton, &view.findMusicButton };
        const int widths[] = { c.cut, c.reset, c.setEnd, c.setStart, c.findMusic };
        auto right = c.width;

        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (order[i]->getWidth(), widths[i]) << i;
            EXPECT_EQ (order[i]->getRight(), right) << i;
            EXPECT_EQ (order[i]->getY(), 261);
            EXPECT_EQ (order[i]->getHeight(), 32);
            right = order[i]->getX() - 6;
        }

        EXPECT_EQ (view.readoutArea, juce::Rectangle<int> (0, 261, view.findMusicButton.getX() - 8, 32));
    }
}

// Views smaller than their parts lay out and paint without any negative size.
TEST_F (CutViewTest, TinyViewsLayOutAndPaint)
{
    const juce::Point<int> sizes[] = { { 0, 0 }, { 1, 1 }, { 40, 10 }, { 120, 50 }, { 300, 60 }, { 500, 80 }, { 200, 300 } };

    for (auto size : sizes)
    {
        SCOPED_TRACE (size.toString());
        view.setSize (size.x, size.y);

        for (auto r : { view.panelArea, view.scrollBarArea, view.axisArea, view.waveArea, view.readoutArea,
                        view.findMusicButton.getBounds(), view.setStartButton.getBounds(), view.setEndButton.getBounds(),
                        view.resetButton.getBounds(), view.cutButton.getBounds() })
        {
            EXPECT_GE (r.getWidth(), 0) << r.toString();
            EXPECT_GE (r.getHeight(), 0) << r.toString();
            EXPECT_TRUE (view.getLocalBounds().contains (r) || r.isEmpty()) << r.toString();
            EXPECT_GE (r.getX(), 0) << r.toString();
            EXPECT_GE (r.getY(), 0) << r.toString();
            EXPECT_LE (r.getBottom(), size.y) << r.toString();
        }

        juce::Image image (juce::Image::ARGB, juce::jmax (size.x, 1), juce::jmax (size.y, 1), true);
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
        EXPECT_EQ ((int) view.columns.size(), view.waveArea.getWidth());
    }
}

// A press within 10 px of a handle takes it, the left one on a tie; anything else in the
// waveform or the axis scrubs, and the panel and an idle scroll bar do nothing.
TEST_F (CutViewTest, PressPicksAHandleOrScrubs)
{
    // Handles 12 s apart are 3 px apart on screen: x 256 and 259.
    view.cutStart = 1024.0;
    view.cutEnd = 1036.0;

    struct Case
    {
        float x, y;
        Mode mode;
        double seek; // -1: no seek
    };

    const Case cases[] = {
        { 257.5f, 100.0f, Mode::startHandle, -1 },  // exactly midway
        { 257.4f, 100.0f, Mode::startHandle, -1 },
        { 257.6f, 100.0f, Mode::endHandle, -1 },
        { 246.01f, 100.0f, Mode::startHandle, -1 }, // 9.99 px from the left handle
        { 246.0f, 100.0f, Mode::scrub, 984.0 },     // 10 px: too far
        { 268.99f, 100.0f, Mode::endHandle, -1 },
        { 269.0f, 100.0f, Mode::scrub, 1076.0 },
        { 257.5f, 0.0f, Mode::startHandle, -1 },    // top row of the waveform
        { 257.0f, 239.0f, Mode::startHandle, -1 },  // bottom row of the axis
        { 600.0f, 230.0f, Mode::scrub, 2400.0 },
        { 257.5f, 246.0f, Mode::none, -1 },         // the scroll bar, nothing to scroll
        { 257.5f, 270.0f, Mode::none, -1 },         // the panel
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        counts = {};
        press (c.x, c.y);
        EXPECT_EQ (view.dragMode, c.mode);
        EXPECT_EQ (counts.seeks, c.seek < 0 ? 0 : 1);
        if (c.seek >= 0)
        {
            EXPECT_NEAR (counts.lastSeek, c.seek, 1e-6);
        }
        release (c.x, c.y);
        EXPECT_EQ (view.dragMode, Mode::none);
    }
}

// Zoomed in, the bar takes presses up to 4 px above and below it.
TEST_F (CutViewTest, ZoomedScrollBarTakesPressesNearIt)
{
    view.viewStart = 2048.0;
    view.viewLength = 102.4;

    struct Case
    {
        float y;
        Mode mode;
    };

    // The bar spans rows 243 to 250.
    for (auto c : { Case { 239.0f, Mode::scrollBar }, Case { 238.0f, Mode::scrub }, Case { 254.0f, Mode::scrollBar },
                    Case { 255.0f, Mode::none } })
    {
        SCOPED_TRACE (c.y);
        press (900.0f, c.y);
        EXPECT_EQ (view.dragMode, c.mode);
        release (900.0f, c.y);
    }
}

// Releasing applies nothing: only the handles changed, and no callback ran.
TEST_F (CutViewTest, MouseUpCallsNoCallback)
{
    press (1024.0f, 100.0f); // the right handle at the right edge
    ASSERT_EQ (view.dragMode, Mode::endHandle);
    drag (512.0f, 100.0f);
    drag (256.0f, 100.0f);
    release (256.0f, 100.0f);
    EXPECT_DOUBLE_EQ (view.cutEnd, 1024.0);

    press (0.0f, 100.0f);
    drag (300.0f, 100.0f); // past the right handle: stops 10 s before it
    release (300.0f, 100.0f);
    EXPECT_DOUBLE_EQ (view.cutStart, 1014.0);
    EXPECT_DOUBLE_EQ (view.cutEnd, 1024.0);

    EXPECT_EQ (counts.seeks, 0);
    EXPECT_EQ (counts.cuts, 0);
    EXPECT_EQ (counts.resets, 0);

    press (600.0f, 100.0f);
    drag (2000.0f, 100.0f); // scrubbing stops at the waveform's edge
    release (2000.0f, 100.0f);
    EXPECT_EQ (counts.seeks, 2);
    EXPECT_DOUBLE_EQ (counts.lastSeek, longSet);
    EXPECT_EQ (counts.cuts + counts.resets, 0);
}

// The drag auto-repeat resends the drag at the same place while the mouse stands
// still: each repeat scrolls again, by half the overshoot (at most 80 px), and the
// handle follows the edge until the set ends.
TEST_F (CutViewTest, HandleHeldAgainstAnEdgeKeepsScrolling)
{
    struct Case
    {
        const char* what;
        bool leftHandle;
        float holdX;
        double stepSeconds; // per repeat, with 0.1 s per pixel
    };

    const Case cases[] = {
        { "right handle far beyond the edge", false, 1300.0f, 4.0 },   // 80 px of overshoot
        { "right handle 4 px into the zone", false, 1012.0f, 0.2 },
        { "right handle just outside the zone", false, 1007.0f, 0.0 },
        { "left handle beyond the edge", true, -50.0f, -3.3 },        // 66 px
        { "left handle 1 px into the zone", true, 15.0f, -0.05 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        view.viewStart = 2000.0;
        view.viewLength = 102.4;
        view.cutStart = 2010.0; // x 100
        view.cutEnd = 2090.0;   // x 900
        press (c.leftHandle ? 100.0f : 900.0f, 100.0f);
        ASSERT_EQ (view.dragMode, c.leftHandle ? Mode::startHandle : Mode::endHandle);

        for (int repeat = 1; repeat <= 5; ++repeat)
        {
            drag (c.holdX, 100.0f);
            EXPECT_NEAR (view.viewStart, 2000.0 + c.stepSeconds * repeat, 1e-9);
            EXPECT_DOUBLE_EQ (view.viewLength, 102.4);
        }

        const auto clampedX = juce::jlimit (0.0f, 1024.0f, c.holdX);
        const auto handle = view.viewStart + clampedX / 1024.0 * 102.4;
        EXPECT_NEAR (c.leftHandle ? view.cutStart : view.cutEnd, handle, 1e-9);
        release (c.holdX, 100.0f);
    }

    // Held long enough, the view stops at the end and the handle at the end of the set.
    view.viewStart = 3950.0;
    view.cutEnd = 4040.0;
    press (900.0f, 100.0f);
    ASSERT_EQ (view.dragMode, Mode::endHandle);
    for (int repeat = 0; repeat < 20; ++repeat)
        drag (1300.0f, 100.0f);
    release (1300.0f, 100.0f);
    EXPECT_NEAR (view.viewStart, longSet - 102.4, 1e-9);
    EXPECT_NEAR (view.cutEnd, longSet, 1e-9);
}

// An unzoomed view never scrolls, however hard a handle pushes against its edge.
TEST_F (CutViewTest, WholeSetInViewDoesNotScroll)
{
    view.cutEnd = 2000.0;
    press (500.0f, 100.0f);
    ASSERT_EQ (view.dragMode, Mode::endHandle);
    drag (1500.0f, 100.0f);
    drag (1500.0f, 100.0f);
    EXPECT_EQ (view.viewStart, 0.0);
    EXPECT_EQ (view.viewLength, longSet);
    EXPECT_EQ (view.cutEnd, longSet);
}

TEST_F (CutViewTest, PlayheadPagesOnlyWhileWatched)
{
    struct Case
    {
        const char* what;
        double from, to;
        Mode gesture;
        double viewStart;
    };

    const Case cases[] = {
        { "runs off the right edge", 1050.0, 1110.0, Mode::none, 1110.0 - 10.24 },
        { "jumps back before the view", 1050.0, 500.0, Mode::none, 500.0 - 10.24 },
        { "runs off near the end of the set", 1050.0, 4090.0, Mode::none, longSet - 102.4 },
        { "was already out of view", 900.0, 1200.0, Mode::none, 1000.0 },
        { "stays in view", 1050.0, 1100.0, Mode::none, 1000.0 },
        { "during a handle drag", 1050.0, 1110.0, Mode::endHandle, 1000.0 },
        { "during a scrub", 1050.0, 1110.0, Mode::scrub, 1000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        view.viewStart = 1000.0;
        view.viewLength = 102.4;
        view.dragMode = Mode::none;
        view.setPlayhead (c.from);
        view.dragMode = c.gesture;
        view.setPlayhead (c.to);
        EXPECT_DOUBLE_EQ (view.playhead, c.to);
        EXPECT_NEAR (view.viewStart, c.viewStart, 1e-9);
    }

    view.dragMode = Mode::none;
    view.setPlayhead (1050.0);
    view.setPlayhead (1050.00009);
    EXPECT_DOUBLE_EQ (view.playhead, 1050.0);
}

TEST_F (CutViewTest, SetAnalysisShowsTheWholeRecording)
{
    view.cutStart = 100.0;
    view.cutEnd = 200.0;
    view.viewStart = 50.0;
    view.viewLength = 20.0;
    view.setAnalysis (analysisOf (600.0));
    EXPECT_EQ (view.cutStart, 0.0);
    EXPECT_EQ (view.cutEnd, 600.0);
    EXPECT_EQ (view.viewStart, 0.0);
    EXPECT_EQ (view.viewLength, 600.0);
    EXPECT_FALSE (view.columnsValid);

    // Without an analysis the set-here buttons work on one second and presses do nothing.
    view.setAnalysis (nullptr);
    EXPECT_EQ (view.cutEnd, 1.0);
    view.setPlayhead (0.5);
    view.setStartButton.onClick();
    EXPECT_EQ (view.cutStart, 0.0);
    EXPECT_EQ (view.cutEnd, 1.0);
    press (500.0f, 100.0f);
    EXPECT_EQ (view.dragMode, Mode::none);
    EXPECT_EQ (counts.seeks, 0);
    view.findMusic();
    EXPECT_EQ (view.cutEnd, 1.0);
    view.viewLength = 5.0;
    view.mouseDoubleClick (event (view, { 10.0f, 10.0f }));
    EXPECT_EQ (view.viewLength, 1.0);
}

// The buttons move the handles to the playhead with the 10-second rule, and FIND MUSIC
// places both around the music whatever they were.
TEST_F (CutViewTest, ButtonsMoveTheHandles)
{
    auto a = testaudio::handAnalysis (rate, (juce::int64) (400 * rate), -120.0f, 0.5f);
    testaudio::setBlocks (a, 60.0, 300.0, -12.0f);
    view.setAnalysis (std::make_shared<bexmoor::Analysis> (a));

    view.setPlayhead (120.0);
    view.setStartButton.onClick();
    view.setPlayhead (125.0);
    view.setEndButton.onClick();
    EXPECT_DOUBLE_EQ (view.cutStart, 120.0);
    EXPECT_DOUBLE_EQ (view.cutEnd, 130.0);

    view.findMusicButton.onClick();
    EXPECT_DOUBLE_EQ (view.cutStart, 58.0);
    EXPECT_DOUBLE_EQ (view.cutEnd, 303.0);

    view.cutButton.onClick();
    view.resetButton.onClick();
    EXPECT_EQ (counts.cuts, 1);
    EXPECT_EQ (counts.resets, 1);
    EXPECT_EQ (counts.seeks, 0);
}

// Each column reduces the 32-sample slots it covers; one narrower than a slot shows
// the slot it starts in.
TEST_F (CutViewTest, WaveformColumnsReduceTheirSlots)
{
    // 20 s at 3200 Hz: 100 slots a second, slot k with peak k / 4000 and power k.
    auto a = testaudio::handAnalysis (3200.0, 64000, -12.0f, 0.0f);
    for (size_t k = 0; k < a.peakEnvelope.size(); ++k)
    {
        a.peakEnvelope[k] = (float) k / 4000.0f;
        a.powerEnvelope[k] = (float) k;
    }
    view.setAnalysis (std::make_shared<bexmoor::Analysis> (a));

    struct Case
    {
        int width;
        double viewLength;
        int column, firstSlot, slots;
    };

    const Case cases[] = {
        { 700, 20.0, 0, 0, 2 },      // 2.86 slots per column
        { 700, 20.0, 100, 285, 3 },
        { 700, 20.0, 698, 1994, 3 },
        { 4000, 20.0, 2001, 1000, 1 }, // half a slot per column
        { 4000, 20.0, 3999, 1999, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " px, column " + juce::String (c.column));
        view.setSize (c.width, 300);
        view.viewStart = 0.0;
        view.viewLength = c.viewLength;
        juce::Image image (juce::Image::ARGB, 8, 8, true);
        juce::Graphics g (image);
        view.paint (g);
        ASSERT_EQ ((int) view.columns.size(), c.width);

        const auto& column = view.columns[(size_t) c.column];
        const auto last = c.firstSlot + c.slots - 1;
        double sum = 0.0;
        for (int k = c.firstSlot; k <= last; ++k)
            sum += k;

        EXPECT_FLOAT_EQ (column.peak, (float) last / 4000.0f);
        EXPECT_FLOAT_EQ (column.rms, (float) std::sqrt (sum / c.slots));
    }
}

TEST_F (CutViewTest, LanguageAndSkinReachTheButtons)
{
    bx::setLanguage (1);
    view.applyLanguage();
    EXPECT_EQ (view.cutButton.getButtonText(), "CORTAR");
    EXPECT_EQ (view.resetButton.getTooltip(), bx::tr ("Bring back the whole recording."));
    bx::setLanguage (0);
    view.applyLanguage();
    EXPECT_EQ (view.findMusicButton.getButtonText(), "FIND MUSIC");

    for (auto skin : { bx::theme::Skin::light, bx::theme::Skin::medium, bx::theme::Skin::dark })
    {
        bx::theme::applySkin (skin);
        view.applyLanguage();
        EXPECT_EQ (view.cutButton.findColour (juce::TextButton::buttonColourId), bx::theme::accent);
        EXPECT_EQ (view.cutButton.findColour (juce::TextButton::textColourOffId),
                   skin == bx::theme::Skin::medium ? juce::Colour (0xff24180c) : juce::Colours::black);
    }

    bx::theme::applySkin (bx::theme::Skin::light);
}

// The readout stays on one line in nexa(12) while it fits its box and takes two lines
// otherwise. The rows that change when the handles move show where the text lies.
TEST_F (CutViewTest, ReadoutTakesTwoLinesOnlyWhenOneDoesNotFit)
{
    const auto snapshot = [this] (double start, double end)
    {
        view.cutStart = start;
        view.cutEnd = end;
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
        return image;
    };

    struct Case
    {
        int width;
        bool twoLines;
    };

    for (auto c : { Case { 1400, false }, Case { 1000, false }, Case { 890, true }, Case { 700, true } })
    {
        SCOPED_TRACE (c.width);
        view.setSize (c.width, 300);
        const auto a = snapshot (0.0, longSet);
        const auto b = snapshot (1234.5, 3333.3);
        const auto box = view.readoutArea;
        int top = box.getBottom(), bottom = box.getY() - 1;

        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                {
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }

        ASSERT_LE (top, bottom) << "no text drawn";
        const auto rows = bottom - top + 1;
        if (c.twoLines)
            EXPECT_GE (rows, 18);
        else
            EXPECT_LE (rows, 12);
    }
}

TEST_F (CutViewTest, TimeAxisLabelsStayInsideTheView)
{
    struct Case
    {
        double seconds;
        int width;
        const char* last; // the label of the last tick
        int lastTickX;
    };

    // The whole set in view: 300-s steps up to 1:00:00 at the right edge; 60-s steps up to
    // 10:00 at the right edge; 15-s steps whose last label fits where it always stood.
    const Case cases[] = {
        { 3600.0, 1024, "1:00:00", 1024 },
        { 600.0, 700, "10:00", 700 },
        { 95.0, 500, "1:30", 473 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.last);
        view.setBounds (0, 0, k.width, 300);
        view.setAnalysis (analysisOf (k.seconds));

        // Painted onto a wider image: whatever lands right of the view would show there.
        juce::Image image (juce::Image::ARGB, k.width + 100, 300, true);
        {
            juce::Graphics g (image);
            view.paint (g);
        }

        // The label rows, below the 4-px ticks (a tick at the very edge is clipped by the view).
        int outside = 0, nearEdge = 0;
        for (int y = view.axisArea.getY() + 4; y < view.axisArea.getBottom(); ++y)
        {
            for (int x = k.width; x < image.getWidth(); ++x)
                outside += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            for (int x = k.lastTickX - 40; x < k.width; ++x)
                nearEdge += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        }
        EXPECT_EQ (outside, 0);
        EXPECT_GT (nearEdge, 0);

        // The last label is drawn whole, once.
        testing_support::DrawingRecorder recorder;
        {
            juce::Graphics g (recorder);
            view.paint (g);
        }
        EXPECT_EQ (recorder.find (k.last).size(), 1u);
    }
}

namespace
{

juce::Image paintOf (CutView& view)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    view.paint (g);
    return image;
}
}

TEST_F (CutViewTest, PlayheadMovesRepaintOnlyAStripThatAddsUpToAFreshPaint)
{
    // The strips of a run of playhead moves, each taken from the picture at its time and
    // laid over the first picture, must leave exactly what a paint at the last position
    // shows: no trail of old marks outside the strips. Handles at 1000 s and 3000 s, so
    // the playhead passes over them and their labels.
    view.setVisible (true);
    view.cutStart = 1000.0;
    view.cutEnd = 3000.0;

    for (bool zoomed : { false, true })
    {
        if (zoomed)
        {
            view.mouseMagnify (event (view, { 0.0f, 50.0f }), 4.0f); // 1024 s from the start
            ASSERT_LT (view.viewLength, longSet);
        }

        view.setPlayhead (990.3);
        auto picture = paintOf (view);
        auto* recorder = new testing_support::RepaintRecorder();
        view.setCachedComponentImage (recorder);
        recorder->whole = 0;

        const auto pixelsPerSecond = view.waveArea.getWidth() / view.viewLength;
        auto previous = view.playhead;

        for (double t : { 991.0, 996.1, 1000.0, 1003.7, 1002.2, 1002.21, 1020.5, 1021.0 })
        {
            recorder->areas.clear();
            view.setPlayhead (t);
            const auto moved = std::abs (t - previous) * pixelsPerSecond;
            previous = t;
            ASSERT_EQ (recorder->whole, 0) << t;
            ASSERT_LE (recorder->areas.size(), 1u) << t;
            const auto now = paintOf (view);

            for (const auto& area : recorder->areas)
            {
                EXPECT_LE ((double) area.getWidth(), std::ceil (moved) + 6.0) << t; // the move and the line's edges
                EXPECT_EQ (area.getY(), view.waveArea.getY());
                EXPECT_EQ (area.getBottom(), view.axisArea.getBottom());
            }

            SCOPED_TRACE (t);
            testing_support::layStripsOver (picture, view, now, recorder->areas);
        }

        view.setCachedComponentImage (nullptr);
        EXPECT_TRUE (testing_support::sameBits (picture, paintOf (view))) << (zoomed ? "zoomed" : "whole set");
    }

    // Out of a zoomed view the playhead repaints nothing.
    auto* recorder = new testing_support::RepaintRecorder();
    view.setCachedComponentImage (recorder);
    view.dragMode = Mode::scrub; // held: no paging
    view.setPlayhead (3500.0);   // only the old line's strip
    ASSERT_EQ (recorder->areas.size(), 1u);
    recorder->areas.clear();
    view.setPlayhead (3501.0);
    EXPECT_TRUE (recorder->areas.empty());
    view.dragMode = Mode::none;
    view.setCachedComponentImage (nullptr);
}
