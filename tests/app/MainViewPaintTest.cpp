#include "app/LoadedSet.h"

#include "views/PaintCache.h"
#include "views/Theme.h"

namespace theme = bx::theme;
using Access = MainComponentTestAccess;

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

juce::Image paintOf (MainComponent& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// The largest difference of any channel of any pixel; -1 when the sizes differ.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        const auto* pa = da.getLinePointer (y);
        const auto* pb = db.getLinePointer (y);

        for (int i = 0; i < a.getWidth() * da.pixelStride; ++i)
            largest = std::max (largest, std::abs ((int) pa[i] - (int) pb[i]));
    }

    return largest;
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
    // Shadows, panels and the backdrop come from caches after the first paint; what the
    // user sees must be what plain drawing gives, within one unit of rounding.
    for (auto s : { theme::Skin::light, theme::Skin::medium, theme::Skin::dark })
    {
        useSkin (s);

        for (auto size : { juce::Point<int> (1180, 780), juce::Point<int> (1440, 900) })
        {
            c.setSize (size.x, size.y);

            for (bool cut : { false, true })
            {
                c.setCutMode (cut);
                ASSERT_EQ (Access::cutMode (c), cut);

                paintOf (c); // fills the caches
                const auto cached = paintOf (c);
                bx::paintcache::setEnabled (false);
                const auto plain = paintOf (c);
                bx::paintcache::setEnabled (true);
                EXPECT_LE (largestDifference (cached, plain), 1) << "skin " << (int) s << ", " << size.x << " x " << size.y
                                                                 << (cut ? ", cut view" : ", ride view");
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
