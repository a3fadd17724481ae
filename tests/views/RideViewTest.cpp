#include "views/LookAndFeel.h"
#include "views/RideView.h"
#include "views/Theme.h"

#include "engine/Texts.h"
#include "support/DrawingRecorder.h"
#include "support/HandAnalysis.h"
#include "support/Images.h"
#include "support/SyntheticSet.h"
#include "support/RepaintRecorder.h"
#include "support/StripTrail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace theme = bx::theme;

namespace
{
using Window = bx::timeline::Window;

std::shared_ptr<const bexmoor::Analysis> setOf (double seconds, double rate = 8000.0)
{
    return std::make_shared<const bexmoor::Analysis> (testaudio::syntheticSet (seconds, rate));
}

// A plan by hand: flat curves the tests then shape, no fades.
std::shared_ptr<bexmoor::Plan> flatPlan (const bexmoor::Analysis& a, float rangeDb = 6.0f)
{
    auto p = std::make_shared<bexmoor::Plan>();
    p->sampleRate = a.info.sampleRate;
    p->numSamples = a.info.numSamples;
    p->step = 5 * a.blockSize;
    p->settings.rangeDb = rangeDb;
    p->effectiveTargetLufs = -14.0f;
    const auto steps = (size_t) (a.info.numSamples / p->step + 1);
    p->shortTerm.assign (steps, -14.0f);
    p->trackLevel.assign (steps, -14.0f);
    p->rideDb.assign (steps, 0.0f);
    p->rideGain.assign (steps, 1.0f);
    p->limiterGain.assign (a.peakEnvelope.size(), 1.0f);
    return p;
}

juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1, bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, at, now, clicks, dragged);
}

const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

juce::MouseWheelDetails wheel (float dx, float dy)
{
    juce::MouseWheelDetails w {};
    w.deltaX = dx;
    w.deltaY = dy;
    return w;
}

using testing_support::RepaintRecorder;

juce::Image paintOf (RideView& view)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    view.paint (g);
    return image;
}

// The view under test, with the product look as the application sets it up.
struct RideViewTest : ::testing::Test
{
    RideViewTest()
    {
        theme::applySkin (theme::Skin::dark);
        lookAndFeel = std::make_unique<BexmoorLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        view.setBounds (0, 0, 1052, 400); // a 1000-px plot
        view.setVisible (true);
    }

    ~RideViewTest() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Zoomed into [start, start + length] through the pinch gesture at the plot's left edge.
    void zoomTo (double length)
    {
        view.mouseMagnify (event (view, { 0.0f, 50.0f }, {}), (float) (view.getViewLength() / length));
    }

    std::unique_ptr<BexmoorLookAndFeel> lookAndFeel;
    RideView view;
};
}

TEST (RideViewLayout, LanesAndCompareAtSeveralSizes)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int w, h;
        R plot, wave, loudness, ride, limiter, axis, bar, before, after;
    };
    const Case cases[] = {
        { 1180, 500, { 0, 0, 1128, 468 }, { 0, 0, 1128, 180 }, { 0, 188, 1128, 149 }, { 0, 345, 1128, 123 },
          { 0, 454, 1128, 14 }, { 0, 468, 1128, 20 }, { 0, 490, 1128, 8 }, { 0, 0, 1128, 230 }, { 0, 238, 1128, 230 } },
        { 600, 200, { 0, 0, 548, 168 }, { 0, 0, 548, 60 }, { 0, 68, 548, 50 }, { 0, 126, 548, 42 },
          { 0, 154, 548, 14 }, { 0, 168, 548, 20 }, { 0, 190, 548, 8 }, { 0, 0, 548, 80 }, { 0, 88, 548, 80 } },
        // A plot under 16 px: the waveform and loudness lanes get nothing, never less.
        { 200, 40, { 0, 0, 148, 8 }, { 0, 0, 148, 0 }, { 0, 8, 148, 0 }, { 0, 8, 148, 0 },
          { 0, 0, 148, 8 }, { 0, 8, 148, 20 }, { 0, 30, 148, 8 }, { 0, 0, 148, 0 }, { 0, 8, 148, 0 } },
        // Narrower than the label column: no plot width at all.
        { 30, 10, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 },
          { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 2, 0, 6 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
    };

    RideView view;
    for (const auto& c : cases)
    {
        view.setBounds (0, 0, c.w, c.h);
        const auto l = view.getLayout();
        const auto at = juce::String (c.w) + " x " + juce::String (c.h);
        EXPECT_EQ (l.plotArea, c.plot) << at;
        EXPECT_EQ (l.waveLane, c.wave) << at;
        EXPECT_EQ (l.loudnessLane, c.loudness) << at;
        EXPECT_EQ (l.rideLane, c.ride) << at;
        EXPECT_EQ (l.limiterStrip, c.limiter) << at;
        EXPECT_EQ (l.axisArea, c.axis) << at;
        EXPECT_EQ (l.scrollBarArea, c.bar) << at;
        EXPECT_EQ (l.compareBefore, c.before) << at;
        EXPECT_EQ (l.compareAfter, c.after) << at;
    }
}

TEST_F (RideViewTest, DegenerateSizesDrawNothingOfNegativeSize)
{
    const auto set = setOf (120.0);
    view.setAnalysis (set);
    view.setPlan (bexmoor::makePlan (*set, {}));
    view.mouseMove (event (view, { 5.0f, 5.0f }, {}));

    for (int w : { 0, 1, 30, 52, 53, 60, 120 })
        for (int h : { 0, 1, 5, 12, 20, 31, 40, 47, 60 })
        {
            view.setBounds (0, 0, w, h);
            const auto l = view.getLayout();
            for (const auto& r : { l.plotArea, l.waveLane, l.loudnessLane, l.rideLane, l.limiterStrip, l.axisArea,
                                   l.scrollBarArea, l.compareBefore, l.compareAfter })
            {
                EXPECT_GE (r.getWidth(), 0) << w << " x " << h;
                EXPECT_GE (r.getHeight(), 0) << w << " x " << h;
                EXPECT_GE (r.getY(), 0) << w << " x " << h;
                EXPECT_LE (r.getBottom(), juce::jmax (h, 0)) << w << " x " << h;
            }

            for (auto mode : { RideView::Mode::lanes, RideView::Mode::compare })
            {
                view.setMode (mode);
                juce::Image image (juce::Image::ARGB, juce::jmax (w, 1), juce::jmax (h, 1), true);
                juce::Graphics g (image);
                view.paint (g);
            }
            EXPECT_EQ ((int) view.getColumns().size(), l.plotArea.getWidth());
        }
}

TEST_F (RideViewTest, ZoomLimitsFollowTheSetLength)
{
    // Under 10 s nothing zooms or scrolls, and the bar neither draws nor grabs.
    view.setAnalysis (setOf (8.0));
    for (const auto& w : { wheel (0.0f, 2.0f), wheel (0.0f, -2.0f), wheel (1.0f, 0.0f) })
        view.mouseWheelMove (event (view, { 400.0f, 50.0f }, {}), w);
    view.mouseMagnify (event (view, { 400.0f, 50.0f }, {}), 8.0f);
    EXPECT_EQ (view.getViewStart(), 0.0);
    EXPECT_EQ (view.getViewLength(), 8.0);
    view.mouseDown (event (view, { 500.0f, (float) view.getLayout().scrollBarArea.getCentreY() }, left));
    EXPECT_FALSE (view.isDraggingBar());

    // An hour zooms to 10 s and no further, and back out to the whole set at 0.
    view.setAnalysis (setOf (3600.0, 2000.0));
    for (int i = 0; i < 60; ++i)
        view.mouseWheelMove (event (view, { 700.0f, 50.0f }, {}), wheel (0.0f, 0.4f));
    EXPECT_DOUBLE_EQ (view.getViewLength(), 10.0);
    for (int i = 0; i < 60; ++i)
        view.mouseWheelMove (event (view, { 300.0f, 50.0f }, {}), wheel (0.0f, -0.4f));
    EXPECT_EQ (view.getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (view.getViewLength(), 3600.0);

    // Shift+wheel scrolls; a double-click brings the whole set back.
    zoomTo (100.0);
    view.mouseWheelMove (event (view, { 300.0f, 50.0f }, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)), wheel (0.0f, -1.0f));
    EXPECT_DOUBLE_EQ (view.getViewStart(), 60.0);
    view.mouseDoubleClick (event (view, { 300.0f, 50.0f }, left, 2));
    EXPECT_EQ (view.getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (view.getViewLength(), 3600.0);

    // Without an analysis the gestures do nothing; a double-click shows 0 to 1 s.
    view.setAnalysis (nullptr);
    view.mouseWheelMove (event (view, { 300.0f, 50.0f }, {}), wheel (0.0f, 1.0f));
    view.mouseDoubleClick (event (view, { 300.0f, 50.0f }, left, 2));
    EXPECT_EQ (view.getViewLength(), 1.0);
}

TEST_F (RideViewTest, ANewAnalysisStartsAfresh)
{
    const auto set = setOf (3600.0, 2000.0);
    view.setAnalysis (set);
    view.setPlan (bexmoor::makePlan (*set, {}));
    zoomTo (60.0);
    view.setPlayhead (20.0);
    paintOf (view);
    ASSERT_GT (view.getColumns()[10].shortTermBefore, -100.0f);

    // The whole set in view, playhead at 0 and no plan until one arrives.
    view.setAnalysis (setOf (900.0, 2000.0));
    EXPECT_EQ (view.getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (view.getViewLength(), 900.0);
    EXPECT_EQ (view.getPlayhead(), 0.0);
    EXPECT_FALSE (view.areColumnsValid());
    paintOf (view);
    EXPECT_EQ (view.getColumns()[10].shortTermBefore, -120.0f);
    EXPECT_GT (view.getColumns()[10].peakBefore, 0.0f);

    // A recording with no usable rate has no length: everything stays defined.
    auto broken = testaudio::handAnalysis (8000.0, 8000 * 30, -20.0f, 0.5f);
    broken.info.sampleRate = 0.0;
    view.setAnalysis (std::make_shared<const bexmoor::Analysis> (broken));
    EXPECT_EQ (view.getViewLength(), 0.0);
    double sought = -1.0;
    view.onSeek = [&] (double t) { sought = t; };
    view.mouseDown (event (view, { 300.0f, 50.0f }, left));
    view.mouseWheelMove (event (view, { 300.0f, 50.0f }, {}), wheel (0.0f, 1.0f));
    view.mouseMove (event (view, { 300.0f, 50.0f }, {}));
    view.setPlayhead (3.0);
    EXPECT_EQ (sought, 0.0);
    EXPECT_EQ (view.getViewLength(), 0.0);
    paintOf (view);
    for (const auto& c : view.getColumns())
        ASSERT_TRUE (std::isfinite (c.peakBefore) && std::isfinite (c.rmsBefore));
}

TEST_F (RideViewTest, TheSecondPictureOfAPlanComesFromTheSummaryAndAgrees)
{
    const auto set = setOf (3600.0, 16000.0); // 1.8 million slots, 7 blocks a column
    view.setAnalysis (set);
    view.setPlan (bexmoor::makePlan (*set, {}));
    paintOf (view);
    const auto bySlot = view.getColumns();

    view.mouseDoubleClick (event (view, { 300.0f, 50.0f }, left)); // same window, rebuilt
    paintOf (view);
    const auto& byBlock = view.getColumns();
    ASSERT_EQ (byBlock.size(), bySlot.size());

    for (size_t i = 0; i < bySlot.size(); ++i)
    {
        ASSERT_EQ (byBlock[i].peakBefore, bySlot[i].peakBefore) << i;
        ASSERT_FLOAT_EQ (byBlock[i].peakAfter, bySlot[i].peakAfter) << i;
        ASSERT_FLOAT_EQ (byBlock[i].rmsAfter, bySlot[i].rmsAfter) << i;
        ASSERT_EQ (byBlock[i].limiterDb, bySlot[i].limiterDb) << i;
        ASSERT_EQ (byBlock[i].trackAfter, bySlot[i].trackAfter) << i;
    }
}

TEST_F (RideViewTest, PagingFollowsAVisiblePlayheadOnly)
{
    view.setAnalysis (setOf (3600.0, 2000.0));
    zoomTo (60.0);
    ASSERT_EQ (view.getViewStart(), 0.0);
    ASSERT_DOUBLE_EQ (view.getViewLength(), 60.0);

    view.setPlayhead (30.0);
    EXPECT_EQ (view.getViewStart(), 0.0);
    view.setPlayhead (61.0); // runs off the right edge: 10 % from the left
    EXPECT_DOUBLE_EQ (view.getViewStart(), 55.0);
    view.setPlayhead (40.0); // a seek back before the window
    EXPECT_DOUBLE_EQ (view.getViewStart(), 34.0);

    // The user scrolls away: playing on never drags the view along.
    view.mouseWheelMove (event (view, { 300.0f, 50.0f }, {}), wheel (-20.0f, 0.0f));
    const auto away = view.getViewStart();
    ASSERT_GT (away, 100.0);
    for (double t : { 41.0, 200.0, 3000.0 })
        view.setPlayhead (t);
    EXPECT_EQ (view.getViewStart(), away);

    // Nor while the scroll bar is held.
    const auto bar = view.getLayout().scrollBarArea;
    view.mouseDown (event (view, { (float) bar.getX() + 500.0f, (float) bar.getCentreY() }, left));
    ASSERT_TRUE (view.isDraggingBar());
    const auto held = view.getViewStart();
    view.setPlayhead (held + 1.0);
    view.setPlayhead (held + 300.0);
    EXPECT_EQ (view.getViewStart(), held);
    view.mouseUp (event (view, { 500.0f, 50.0f }, left));
    EXPECT_FALSE (view.isDraggingBar());
}

TEST_F (RideViewTest, PlayheadMovesRepaintOnlyAStrip)
{
    view.setAnalysis (setOf (600.0));
    auto* recorder = new RepaintRecorder();
    view.setCachedComponentImage (recorder);
    recorder->whole = 0;

    view.setPlayhead (0.00005); // under 0.1 ms: nothing at all
    EXPECT_TRUE (recorder->areas.empty());
    EXPECT_EQ (recorder->whole, 0);
    EXPECT_EQ (view.getPlayhead(), 0.0);

    view.setPlayhead (60.0); // 100 px: a strip covering the old and new marks
    ASSERT_EQ (recorder->areas.size(), 1u);
    EXPECT_EQ (recorder->whole, 0);
    const auto strip = recorder->areas.front();
    EXPECT_LE (strip.getX(), 0);
    EXPECT_GE (strip.getRight(), 106);
    EXPECT_EQ (strip.getHeight(), view.getHeight());
    view.setCachedComponentImage (nullptr);

    // The strip reaches the triangle's corners wherever the mark sits within a pixel.
    for (float x : { 100.0f, 100.3f, 100.5f, 100.7f })
    {
        const auto s = RideView::playheadStrip (x, x + 0.2f, 1000, 400);
        EXPECT_LE ((float) s.getX(), x - 6.0f) << x;
        EXPECT_GE ((float) s.getRight(), x + 0.2f + 6.0f) << x;
    }
    EXPECT_TRUE (RideView::playheadStrip (-50.0f, -20.0f, 1000, 400).isEmpty());
    EXPECT_TRUE (RideView::playheadStrip (1100.0f, 2000.0f, 1000, 400).isEmpty());
    EXPECT_EQ (RideView::playheadStrip (-3.0f, 2.0f, 1000, 400), juce::Rectangle<int> (0, 0, 8, 400));
}

TEST_F (RideViewTest, StripRepaintsAddUpToAFreshPaint)
{
    // The strips of a run of playhead moves, each taken from the picture at its time and
    // laid over the first picture, must leave exactly what a paint at the last position
    // shows: no trail of old marks outside the strips.
    const auto set = setOf (600.0);
    view.setAnalysis (set);
    view.setPlan (bexmoor::makePlan (*set, {}));

    for (auto mode : { RideView::Mode::lanes, RideView::Mode::compare })
    {
        view.setMode (mode);
        view.setPlayhead (100.3);
        auto picture = paintOf (view);
        auto* recorder = new RepaintRecorder();
        view.setCachedComponentImage (recorder);
        recorder->whole = 0;

        for (double t : { 100.9, 101.35, 103.0, 102.2, 102.21, 140.77, 141.0 })
        {
            recorder->areas.clear();
            view.setPlayhead (t);
            ASSERT_EQ (recorder->whole, 0);
            const auto now = paintOf (view);

            SCOPED_TRACE (t);
            testing_support::layStripsOver (picture, view, now, recorder->areas);
        }

        view.setCachedComponentImage (nullptr);
        EXPECT_TRUE (testing_support::sameBits (picture, paintOf (view))) << (int) mode;
    }
}

TEST_F (RideViewTest, ScrollBarGrabKeepsTheOffsetOrCentres)
{
    view.setAnalysis (setOf (1000.0, 2000.0));
    zoomTo (100.0); // a 100-px thumb on the 1000-px bar
    const auto bar = view.getLayout().scrollBarArea;
    const auto y = (float) bar.getCentreY();

    // On the thumb (0..100 px): the view does not jump, and a drag moves it by as much.
    view.mouseDown (event (view, { 40.0f, y }, left));
    EXPECT_TRUE (view.isDraggingBar());
    EXPECT_EQ (view.getViewStart(), 0.0);
    view.mouseDrag (event (view, { 130.0f, y }, left, 1, true));
    EXPECT_NEAR (view.getViewStart(), 900.0 * 90.0 / 900.0, 1e-9);
    view.mouseUp (event (view, { 130.0f, y }, left));

    // Beside it: the thumb centres on the mouse at once, with any button.
    view.mouseDown (event (view, { 650.0f, y + 6.0f }, right)); // 2 px below the bar still grabs
    EXPECT_NEAR (view.getViewStart(), 900.0 * 600.0 / 900.0, 1e-9);
    view.mouseUp (event (view, { 650.0f, y }, right));

    // Above the grab band the press seeks instead of grabbing.
    double sought = -1.0;
    view.onSeek = [&] (double t) { sought = t; };
    view.mouseDown (event (view, { 650.0f, (float) bar.getY() - 4.0f }, left));
    EXPECT_FALSE (view.isDraggingBar());
    EXPECT_NEAR (sought, view.getViewStart() + 65.0, 1e-9);
}

TEST_F (RideViewTest, PressesAndDragsSeek)
{
    view.setAnalysis (setOf (100.0));
    std::vector<double> seeks;
    view.onSeek = [&] (double t) { seeks.push_back (t); };
    const auto l = view.getLayout();

    struct Case { juce::Point<float> at; juce::ModifierKeys mods; bool seeks; double time; };
    const Case cases[] = {
        { { 250.0f, 20.0f }, left, true, 25.0 },                                     // a lane
        { { 0.0f, 200.0f }, left, true, 0.0 },
        { { 999.0f, (float) l.axisArea.getBottom() - 1.0f }, left, true, 99.9 },   // the axis
        { { 250.0f, 20.0f }, right, false, 0.0 },                                    // other buttons
        { { 1010.0f, 20.0f }, left, false, 0.0 },                                    // the label column
        { { 250.0f, (float) l.scrollBarArea.getCentreY() }, left, false, 0.0 },     // the bar, not zoomed
    };

    for (const auto& c : cases)
    {
        seeks.clear();
        view.mouseDown (event (view, c.at, c.mods));
        ASSERT_EQ (seeks.size(), c.seeks ? 1u : 0u) << c.at.toString();
        if (c.seeks)
        {
            EXPECT_NEAR (seeks.front(), c.time, 1e-9) << c.at.toString();
        }
        view.mouseUp (event (view, c.at, c.mods));
    }

    // A drag scrubs with any button from anywhere, clamped to the set.
    seeks.clear();
    view.mouseDrag (event (view, { 1040.0f, 20.0f }, right, 1, true));
    view.mouseDrag (event (view, { -30.0f, 20.0f }, right, 1, true));
    ASSERT_EQ (seeks.size(), 2u);
    EXPECT_EQ (seeks[0], 100.0);
    EXPECT_EQ (seeks[1], 0.0);
    EXPECT_EQ (view.getHoverX(), -30.0f);

    // No analysis, no seeks.
    view.setAnalysis (nullptr);
    seeks.clear();
    view.mouseDown (event (view, { 250.0f, 20.0f }, left));
    view.mouseDrag (event (view, { 260.0f, 20.0f }, left, 1, true));
    EXPECT_TRUE (seeks.empty());
}

TEST (RideViewColumns, FaderLaneHalfRange)
{
    const auto set = testaudio::syntheticSet (20.0);
    struct Case { float range, step; };
    const Case cases[] = { { 1.0f, 3.0f }, { 3.0f, 3.0f }, { 3.5f, 6.0f }, { 4.5f, 6.0f }, { 6.0f, 6.0f },
                           { 6.5f, 9.0f }, { 12.0f, 12.0f }, { 0.0f, 3.0f } };

    for (const auto& c : cases)
        EXPECT_EQ (RideView::rideStepFor (flatPlan (set, c.range).get()), c.step) << c.range;

    EXPECT_EQ (RideView::rideStepFor (nullptr), 6.0f);
    EXPECT_EQ (RideView::rideStepFor (flatPlan (set, std::numeric_limits<float>::quiet_NaN()).get()), 6.0f);
}

TEST (RideViewColumns, AColumnNarrowerThanASlotShowsTheSlotItStartsIn)
{
    auto a = testaudio::handAnalysis (48000.0, 48000 * 10, -20.0f, 0.0f);
    for (size_t k = 0; k < a.peakEnvelope.size(); ++k)
    {
        a.peakEnvelope[k] = (float) (k % 97) / 100.0f;
        a.powerEnvelope[k] = (float) (k % 89) / 1000.0f;
    }

    // 10 s on 30000 columns: 16 samples each, two columns to a slot.
    std::vector<RideView::Column> columns (30000);
    RideView::reduceColumns (columns, a, nullptr, { 0.0, 10.0 });

    for (int i : { 0, 1, 2, 3, 999, 29999 })
    {
        const auto k = (size_t) (i / 2);
        EXPECT_EQ (columns[(size_t) i].peakBefore, a.peakEnvelope[k]) << i;
        EXPECT_FLOAT_EQ (columns[(size_t) i].rmsBefore, std::sqrt (a.powerEnvelope[k])) << i;
        // Without a plan: after equals before, no loudness.
        EXPECT_EQ (columns[(size_t) i].peakAfter, columns[(size_t) i].peakBefore);
        EXPECT_EQ (columns[(size_t) i].shortTermBefore, -120.0f);
        EXPECT_EQ (columns[(size_t) i].rideDb, 0.0f);
    }
}

TEST (RideViewColumns, ZoomedOutShortTermIsTheFlooredMean)
{
    const auto a = testaudio::handAnalysis (48000.0, 48000 * 20, -20.0f, 0.5f); // steps of 0.5 s
    auto plan = flatPlan (a);
    const float values[] = { -10.0f, -80.0f, -20.0f, -70.0f, -30.0f, -120.0f };
    for (size_t j = 0; j < plan->shortTerm.size(); ++j)
        plan->shortTerm[j] = values[j % 6];
    plan->shortTerm[13] = std::numeric_limits<float>::quiet_NaN();

    // 4 columns over 10 s: 5 steps each, and the steps at both ends count.
    std::vector<RideView::Column> columns (4);
    RideView::reduceColumns (columns, a, plan.get(), { 0.0, 10.0 });
    const auto floored = [&] (int j) { return std::max (plan->shortTerm[(size_t) j], -60.0f); };
    const auto mean = [&] (int from, int to)
    {
        double sum = 0.0; int n = 0;
        for (int j = from; j <= to; ++j)
            if (! std::isnan (plan->shortTerm[(size_t) j])) { sum += floored (j); ++n; }
        return (float) (sum / n);
    };

    EXPECT_FLOAT_EQ (columns[0].shortTermBefore, mean (0, 5));   // -10 -60 -20 -60 -30 -60
    EXPECT_FLOAT_EQ (columns[1].shortTermBefore, mean (5, 10));
    EXPECT_FLOAT_EQ (columns[2].shortTermBefore, mean (10, 15));  // a step that is not a number is left out
    EXPECT_FLOAT_EQ (columns[0].shortTermAfter, columns[0].shortTermBefore + columns[0].rideDb);

    // A window past the curve's end counts no step at all.
    std::vector<RideView::Column> beyond (2);
    RideView::reduceColumns (beyond, a, plan.get(), { 30.0, 10.0 });
    EXPECT_EQ (beyond[0].shortTermBefore, -120.0f);

    // Zoomed in, a column samples the curve at its centre between neighbours.
    std::vector<RideView::Column> narrow (1000);
    RideView::reduceColumns (narrow, a, plan.get(), { 0.0, 10.0 });
    // Column 25 is centred on 0.255 s: step 0.51, between -10 and -80.
    EXPECT_NEAR (narrow[25].shortTermBefore, -10.0f + 0.51f * -70.0f, 1e-3);
}

TEST (RideViewColumns, MatchTheLongHandReductionOnAnyNumberOfThreads)
{
    // A real plan with fades, ramps and limiting, against every slot reduced one by one:
    // slot by slot, and from the block summary when columns span many blocks.
    const auto a = testaudio::syntheticSet (300.0, 8000.0);
    bexmoor::Settings s;
    s.autoTarget = false;
    s.targetLufs = -5.0f;
    s.rangeDb = 12.0f;
    s.fadeInSeconds = 20.0f;
    s.fadeOutSeconds = 30.0f;
    s.limitDb = 3.0f;
    const auto plan = bexmoor::makePlan (a, s);
    ASSERT_GT (plan->limiterMaxDb, 0.1f);
    const auto summary = RideView::summarise (a, plan.get(), 3);

    const auto sample = [] (const std::vector<float>& v, double p)
    {
        if (p <= 0.0) return v.front();
        const auto i = (size_t) p;
        return i + 1 < v.size() ? v[i] + (float) (p - (double) i) * (v[i + 1] - v[i]) : v.back();
    };

    const Window window { 3.7, 290.0 };
    for (int count : { 997, 29 })           // under one block a column, and about ten
        for (bool bySummary : { false, true })
        {
            const auto* sum = bySummary ? summary.get() : nullptr;
            std::vector<RideView::Column> one ((size_t) count), many ((size_t) count);
            RideView::reduceColumns (one, a, plan.get(), window, 1, sum);
            RideView::reduceColumns (many, a, plan.get(), window, 7, sum);
            EXPECT_EQ (std::memcmp (one.data(), many.data(), one.size() * sizeof (RideView::Column)), 0);

            for (int i = 0; i < count; ++i)
            {
                const auto t0 = window.start + window.length * i / count, t1 = window.start + window.length * (i + 1) / count;
                const auto fs = a.info.sampleRate;
                const auto slots = bx::timeline::columnSlots (window, i, count, fs, (juce::int64) a.peakEnvelope.size());
                const auto r = sample (plan->rideDb, fs * (t0 + t1) / 2.0 / plan->step);
                const auto ride = std::pow (10.0f, r * 0.05f);
                float peak = 0.0f, peakBefore = 0.0f, smallest = 1.0f;
                double after = 0.0, before = 0.0;
                for (auto k = slots.first; k < slots.end; ++k)
                {
                    const auto l = plan->limiterGain[(size_t) k];
                    const auto g = ride * l * plan->fadeAt ((double) k * 32.0);
                    peak = std::max (peak, g * a.peakEnvelope[(size_t) k]);
                    peakBefore = std::max (peakBefore, a.peakEnvelope[(size_t) k]);
                    after += (double) (g * g) * a.powerEnvelope[(size_t) k];
                    before += (double) a.powerEnvelope[(size_t) k];
                    smallest = std::min (smallest, l);
                }

                // Sums run in another order, and the summary multiplies a block's figures
                // by the ride: equal to a few units in the last place.
                const auto n = (double) (slots.end - slots.first);
                const auto& c = one[(size_t) i];
                ASSERT_EQ (c.peakBefore, peakBefore) << i;
                ASSERT_FLOAT_EQ (c.peakAfter, peak) << i << (bySummary ? " summary" : "");
                ASSERT_FLOAT_EQ (c.rmsBefore, (float) std::sqrt (before / n)) << i;
                ASSERT_FLOAT_EQ (c.rmsAfter, (float) std::sqrt (after / n)) << i << (bySummary ? " summary" : "");
                ASSERT_EQ (c.limiterDb, std::max (20.0f * std::log10 (smallest), -60.0f)) << i;
                ASSERT_EQ (c.rideDb, r) << i;
            }

            // The fade-in really is in view: the first column is faded down.
            EXPECT_LT (one.front().peakAfter, one.front().peakBefore * 0.25f);
        }

    // Without a plan the summary gives the envelopes, after equal to before.
    const auto plain = RideView::summarise (a, nullptr);
    std::vector<RideView::Column> bySlot (50), byBlock (50);
    RideView::reduceColumns (bySlot, a, nullptr, window, 1);
    RideView::reduceColumns (byBlock, a, nullptr, window, 1, plain.get());
    for (size_t i = 0; i < 50; ++i)
    {
        ASSERT_EQ (byBlock[i].peakBefore, bySlot[i].peakBefore) << i;
        ASSERT_FLOAT_EQ (byBlock[i].rmsBefore, bySlot[i].rmsBefore) << i;
        ASSERT_EQ (byBlock[i].peakAfter, byBlock[i].peakBefore) << i;
        ASSERT_EQ (byBlock[i].rmsAfter, byBlock[i].rmsBefore) << i;
    }
}

TEST (RideViewReadout, HoverText)
{
    bx::setLanguage (0);
    RideView::Column c;
    c.trackBefore = -16.04f;
    c.trackAfter = -14.0f;
    c.rideDb = 2.04f;
    c.limiterDb = -0.04f;
    const auto u = [] (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); };

    EXPECT_EQ (RideView::hoverText (c, 75.0, false), u ("1:15    TRACK \xe2\x88\x92" "16.0 \xe2\x86\x92 \xe2\x88\x92" "14.0 LUFS    RIDE +2.0 dB"));

    // The limit part only beyond 0.05 dB, and hours forced on long sets.
    c.limiterDb = -1.26f;
    EXPECT_EQ (RideView::hoverText (c, 75.0, true),
               u ("0:01:15    TRACK \xe2\x88\x92" "16.0 \xe2\x86\x92 \xe2\x88\x92" "14.0 LUFS    RIDE +2.0 dB    LIMIT \xe2\x88\x92" "1.3 dB"));

    // Nothing measured reads "–", never "nan".
    c.trackBefore = std::numeric_limits<float>::quiet_NaN();
    c.trackAfter = -120.0f;
    c.rideDb = std::numeric_limits<float>::quiet_NaN();
    c.limiterDb = 0.0f;
    EXPECT_EQ (RideView::hoverText (c, 5.0, false), u ("0:05    TRACK \xe2\x80\x93 \xe2\x86\x92 \xe2\x80\x93 LUFS    RIDE \xe2\x80\x93 dB"));
}

TEST (RideViewReadout, HoverBoxFlipsAndKeeps4PxFromTheEdges)
{
    const juce::Rectangle<int> plot (0, 0, 1000, 300);
    struct Case { float hoverX; int tw; juce::Rectangle<int> plot; int x; };
    const Case cases[] = {
        { 200.0f, 300, plot, 210 },          // left half: right of the mouse
        { 499.9f, 300, plot, 509 },
        { 500.0f, 300, plot, 170 },          // right half: left of it
        { 800.0f, 300, plot, 470 },
        { 2.0f, 300, plot, 12 },
        { 990.0f, 100, plot, 860 },
        { 300.0f, 700, plot, 276 },          // pushed back inside: right - tw - 24
        { 520.0f, 600, plot, 4 },            // ... but never past the left edge
        { 50.0f, 400, { 0, 0, 300, 100 }, 4 },     // plot narrower than the box: 4 px from the left
        { 250.0f, 400, { 20, 0, 300, 100 }, 24 },
    };

    for (const auto& c : cases)
    {
        const auto box = RideView::hoverBox (c.hoverX, c.tw, c.plot, 46);
        EXPECT_EQ (box.getX(), c.x) << c.hoverX;
        EXPECT_EQ (box.getWidth(), c.tw + 20);
        EXPECT_EQ (box.getY(), 46);
        EXPECT_EQ (box.getHeight(), 22);
    }
}

TEST_F (RideViewTest, LimiterBarsGrowWithTheReduction)
{
    const auto a = std::make_shared<const bexmoor::Analysis> (testaudio::handAnalysis (8000.0, 8000 * 100, -20.0f, 0.3f));
    view.setAnalysis (a);
    // 100 s on 1000 px: 10 px a second. Each reduction fills 10 s.
    const float reductions[] = { 0.04f, 0.05f, 1.5f, 1.95f, 3.0f, 6.0f, 9.0f };
    auto limited = flatPlan (*a);
    const auto clean = flatPlan (*a);

    for (size_t r = 0; r < std::size (reductions); ++r)
    {
        auto gain = (float) std::pow (10.0, -reductions[r] / 20.0);
        // The smallest gain that still reads as this reduction in single precision.
        while (20.0f * std::log10 (gain) > -reductions[r])
            gain = std::nextafter (gain, 0.0f);
        for (size_t k = 0; k < limited->limiterGain.size(); ++k)
            if ((int) (32.0 * (double) k / 8000.0 / 10.0) == (int) r)
                limited->limiterGain[k] = gain;
    }

    view.setPlan (clean);
    const auto without = paintOf (view);
    view.setPlan (limited);
    const auto with = paintOf (view);
    const auto strip = view.getLayout().limiterStrip;

    struct Case { int column, rows; bool opaque; };
    const Case cases[] = {
        { 53, 0, false },    // 0.04 dB: no bar
        { 153, 1, false },   // 0.05 dB: one pixel
        { 253, 3, false },   // 1.5 dB: 3 of 12 px, still translucent
        { 353, 4, true },    // from 1.95 dB fully opaque (3.9 px)
        { 453, 6, true },    // 3 dB: half the inner height
        { 553, 12, true },   // 6 dB fills it
        { 653, 12, true },   // and more stops there
    };

    for (const auto& c : cases)
    {
        int rows = 0;
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            if (with.getPixelAt (c.column, y) != without.getPixelAt (c.column, y))
                ++rows;
        EXPECT_EQ (rows, c.rows) << c.column;
        EXPECT_EQ (with.getPixelAt (c.column, strip.getBottom() - 2) == theme::limiter, c.opaque) << c.column;
    }
}

TEST_F (RideViewTest, NothingDrawnForWhatIsNotThere)
{
    // Before any analysis: the lanes and captions only, whatever the mouse and playhead do.
    const auto empty = paintOf (view);
    view.mouseMove (event (view, { 300.0f, 100.0f }, {}));
    view.setPlayhead (0.5);
    EXPECT_TRUE (testing_support::sameBits (empty, paintOf (view)));

    // With an analysis but no plan, hovering draws no line and no readout.
    view.setAnalysis (setOf (100.0));
    view.mouseExit (event (view, { 300.0f, 100.0f }, {}));
    const auto unhovered = paintOf (view);
    view.mouseMove (event (view, { 300.0f, 100.0f }, {}));
    EXPECT_TRUE (testing_support::sameBits (unhovered, paintOf (view)));

    // With a plan it does.
    view.setPlan (bexmoor::makePlan (*setOf (100.0), {}));
    const auto hovered = paintOf (view);
    view.mouseExit (event (view, { 300.0f, 100.0f }, {}));
    EXPECT_FALSE (testing_support::sameBits (hovered, paintOf (view)));
}

TEST_F (RideViewTest, CurvesSkipValuesThatAreNotNumbers)
{
    // A track level that could not be measured leaves a gap; the rest of the curve stands.
    const auto a = std::make_shared<const bexmoor::Analysis> (testaudio::handAnalysis (8000.0, 8000 * 100, -20.0f, 0.3f));
    view.setAnalysis (a);
    auto plan = flatPlan (*a);
    for (size_t j = 0; j < plan->trackLevel.size(); ++j)
        plan->trackLevel[j] = -16.0f + 4.0f * (float) std::sin ((double) j * 0.05);
    auto holed = std::make_shared<bexmoor::Plan> (*plan);
    for (size_t j = 80; j < 120; ++j) // 40 to 60 s
    {
        holed->trackLevel[j] = std::numeric_limits<float>::quiet_NaN();
        holed->rideDb[j] = std::numeric_limits<float>::quiet_NaN();
        holed->shortTerm[j] = std::numeric_limits<float>::infinity();
    }

    view.setPlan (plan);
    const auto whole = paintOf (view);
    view.setPlan (holed);
    const auto withHole = paintOf (view);
    const auto lane = view.getLayout().loudnessLane;

    // Away from the hole the lane is the same, pixel for pixel.
    int differ = 0;
    for (int y = lane.getY(); y < lane.getBottom(); ++y)
        for (int x = 0; x < 1000; ++x)
            if ((x < 380 || x > 620) && whole.getPixelAt (x, y) != withHole.getPixelAt (x, y))
                ++differ;
    EXPECT_EQ (differ, 0);

    // Inside the hole the track-level line is gone: where it ran, the lane shows through.
    const auto level = -16.0f + 4.0f * (float) std::sin (100.1 * 0.05);
    const auto lineY = (int) ((float) lane.getY() + 4.0f + (-14.0f + 5.0f - level) / 18.0f * (float) (lane.getHeight() - 8));
    EXPECT_NE (whole.getPixelAt (500, lineY), withHole.getPixelAt (500, lineY));
}

TEST_F (RideViewTest, TheZoomHintGivesWayToTheHoverReadout)
{
    const auto a = setOf (100.0);
    view.setAnalysis (a);
    view.setPlan (bexmoor::makePlan (*a, {}));

    struct Case
    {
        const char* name;
        RideView::Mode mode;
        bool zoomed;
        float hoverX; // -1: the mouse is elsewhere
        bool hint;
    };

    // The readout sits in the lanes' top row, right of the mouse in the plot's left half and
    // left of it in the right half; the hint stands at the row's right end.
    const Case cases[] = {
        { "no readout", RideView::Mode::lanes, false, -1.0f, true },
        { "readout far from the hint", RideView::Mode::lanes, false, 40.0f, true },
        { "readout over the hint", RideView::Mode::lanes, false, 990.0f, false },
        { "readout in the other half of the view", RideView::Mode::compare, false, 990.0f, true },
        { "long hint, readout far from it", RideView::Mode::lanes, true, 20.0f, true },
        { "long hint, readout over it", RideView::Mode::lanes, true, 450.0f, false },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        view.setMode (k.mode);
        view.mouseDoubleClick (event (view, { 500.0f, 100.0f }, left, 2)); // the whole set again
        if (k.zoomed)
            zoomTo (20.0);

        if (k.hoverX < 0.0f)
            view.mouseExit (event (view, { 0.0f, 0.0f }, {}));
        else
            view.mouseMove (event (view, { k.hoverX, 100.0f }, {}));

        testing_support::DrawingRecorder recorder;
        {
            juce::Graphics g (recorder);
            view.paint (g);
        }

        const auto hint = bx::tr (k.zoomed ? "SHIFT+SCROLL OR THE BAR BELOW TO MOVE  ·  DOUBLE-CLICK FOR THE WHOLE SET"
                                           : "SCROLL OR PINCH TO ZOOM");
        EXPECT_EQ (recorder.shows (hint), k.hint);
        EXPECT_EQ (recorder.shows ("LUFS    RIDE"), k.hoverX >= 0.0f) << "the readout itself";
    }
}
