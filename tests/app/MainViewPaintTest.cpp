#include "app/LoadedSet.h"

#include "support/Images.h"
#include "views/PaintCache.h"
#include "views/Theme.h"

namespace theme = bx::theme;
using Access = MainComponentTestAccess;
using testing_support::largestDifference;

namespace
{
// Takes the window's repaint requests in place of the desktop.
struct RepaintRecorder : juce::CachedComponentImage
{
    std::vector<juce::Rectangle<int>> areas;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.push_back ({ 0, 0, 100000, 100000 }); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}
};

// The window painted as a desktop of the given scale paints it: scale device pixels a unit.
juce::Image paintOf (MainComponent& c, float scale)
{
    juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) c.getWidth() * scale),
                       (int) std::ceil ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}

struct MainViewPaint : apptest::LoadedSet
{
    MainViewPaint()
    {
        skin = theme::activeSkin;
        juce::LookAndFeel::setDefaultLookAndFeel (&Access::lookAndFeel (c));
    }

    ~MainViewPaint() override
    {
        bx::paintcache::setEnabled (true);
        theme::applySkin (skin);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void useSkin (theme::Skin s)
    {
        theme::applySkin (s);
        Access::lookAndFeel (c).refreshColours();
        c.applySkinColours();
    }

    // Starts playing and pulls blocks through the player until the position has moved.
    void playOn()
    {
        player().prepareToPlay (512, rate);
        player().play();
        const auto before = transport().getNextReadPosition();
        ASSERT_TRUE (apptest::pumpUntil ([&]
        {
            player().getNextAudioBlock ({ &block, 0, block.getNumSamples() });
            return transport().getNextReadPosition() > before;
        }));
    }

    void pullBlock() { player().getNextAudioBlock ({ &block, 0, block.getNumSamples() }); }

    theme::Skin skin;
    juce::AudioBuffer<float> block { 2, 512 };
};
}

TEST_F (MainViewPaint, CachedPaintEqualsAPlainPaintInEverySkinAndSize)
{
    // Shadows, panels and the backdrop come from caches after the first paint, on a HiDPI
    // desktop too (scale 1.5 or 2; 1181 x 781 at 1.5 ends inside a pixel); what the user
    // sees must be what plain drawing gives, within one unit of rounding.
    struct Size
    {
        int width, height;
        float scale;
    };
    const Size sizes[] = { { 1180, 780, 1.0f }, { 1440, 900, 1.0f }, { 1180, 780, 2.0f },
                           { 1440, 900, 2.0f }, { 1180, 780, 1.5f }, { 1181, 781, 1.5f } };

    for (auto s : { theme::Skin::light, theme::Skin::medium, theme::Skin::dark })
    {
        useSkin (s);

        for (const auto& size : sizes)
        {
            c.setSize (size.width, size.height);

            for (bool cut : { false, true })
            {
                c.setCutMode (cut);
                ASSERT_EQ (Access::cutMode (c), cut);

                paintOf (c, size.scale); // fills the caches
                const auto cached = paintOf (c, size.scale);
                bx::paintcache::setEnabled (false);
                const auto plain = paintOf (c, size.scale);
                bx::paintcache::setEnabled (true);
                EXPECT_LE (largestDifference (cached, plain), 1) << "skin " << (int) s << ", " << size.width << " x " << size.height
                                                                 << " at scale " << size.scale << (cut ? ", cut view" : ", ride view");
                EXPECT_GE (largestDifference (cached, plain), 0);
            }
        }
    }
}

TEST_F (MainViewPaint, ATickAtRestAsksForNoRepaintWhileTheMeterStillFalls)
{
    c.setVisible (true);
    auto* recorder = new RepaintRecorder();
    c.setCachedComponentImage (recorder);
    auto& meter = Access::outputMeter (c);

    // A tick settles what the timer last asked for; from then on nothing changes.
    c.timerCallback();
    recorder->areas.clear();

    for (int i = 0; i < 10; ++i)
        c.timerCallback();
    EXPECT_TRUE (recorder->areas.empty()) << recorder->areas.size();

    // Bars and marks still falling below the bottom of the scale draw nothing new, but
    // their values go on moving.
    meter.levelLeftDb = -50.0f;
    meter.peakMarkLeftDb = -45.0f;
    meter.peakMarkLeftMs = juce::Time::getMillisecondCounter() - 5000;
    c.timerCallback();
    recorder->areas.clear();

    for (int i = 0; i < 3; ++i)
    {
        const auto level = meter.levelLeftDb, mark = meter.peakMarkLeftDb;
        meter.lastTickMs = juce::Time::getMillisecondCounter() - 33;
        c.timerCallback();
        EXPECT_LT (meter.levelLeftDb, level);
        EXPECT_LT (meter.peakMarkLeftDb, mark);
    }
    EXPECT_TRUE (recorder->areas.empty()) << recorder->areas.size();

    // A bar that shows does repaint, and only the meter's bars.
    meter.levelLeftDb = -10.0f;
    meter.lastTickMs = juce::Time::getMillisecondCounter() - 33;
    c.timerCallback();
    ASSERT_FALSE (recorder->areas.empty());
    for (const auto& area : recorder->areas)
        EXPECT_TRUE (meter.getBoundsInParent().contains (area)) << area.toString();

    c.setCachedComponentImage (nullptr);
}

TEST_F (MainViewPaint, WhilePlayingOnlyWhatMovedRepaints)
{
    c.setVisible (true);
    auto* recorder = new RepaintRecorder();
    c.setCachedComponentImage (recorder);
    auto& meter = Access::outputMeter (c);
    const auto position = Access::positionArea (c);

    for (bool cut : { false, true })
    {
        c.setCutMode (cut);
        juce::Component& view = cut ? (juce::Component&) Access::cutView (c) : (juce::Component&) Access::rideView (c);
        playOn();
        c.timerCallback();

        for (int i = 0; i < 20; ++i)
        {
            recorder->areas.clear();
            pullBlock();
            c.timerCallback();

            // The meter, the position text and a strip of the view shown: nothing else,
            // neither the whole view nor the transport strip's buttons.
            for (const auto& area : recorder->areas)
            {
                const bool inMeter = meter.getBoundsInParent().contains (area);
                const bool inPosition = position.contains (area);
                const bool strip = view.getBoundsInParent().contains (area) && area.getWidth() < 20;
                EXPECT_TRUE (inMeter || inPosition || strip) << area.toString() << (cut ? " cut view" : " ride view");
            }
        }

        transport().stop();
    }

    c.setCachedComponentImage (nullptr);
    player().releaseResources();
}
