#include "app/LoadedSet.h"

using Access = MainComponentTestAccess;

namespace
{
using Mods = juce::ModifierKeys;

const int shift = Mods::shiftModifier, ctrl = Mods::ctrlModifier, alt = Mods::altModifier;

juce::KeyPress key (int code, int mods = 0)
{
    return juce::KeyPress (code, Mods (mods), 0);
}

struct Keys : apptest::LoadedSet
{
    double position() { return transport().getCurrentPosition(); }
    double length() { return transport().getLengthInSeconds(); }
};
}

TEST_F (Keys, SpaceOnlyWithoutModifiersAndAWithAny)
{
    for (int mods : { shift, ctrl, alt, shift | ctrl })
    {
        SCOPED_TRACE (mods);
        EXPECT_FALSE (c.keyPressed (key (juce::KeyPress::spaceKey, mods)));
        EXPECT_FALSE (transport().isPlaying());
    }

    Access::outputMeter (c).maxPeakDb = -3.0f;
    ASSERT_TRUE (c.keyPressed (key (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (transport().isPlaying());
    EXPECT_EQ (Access::outputMeter (c).maxPeakDb, -120.0f); // a new play starts a new highest peak
    ASSERT_TRUE (c.keyPressed (key (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (transport().isPlaying());

    for (int mods : { 0, shift, ctrl, alt })
    {
        SCOPED_TRACE (mods);
        c.setLeveled (true);
        EXPECT_TRUE (c.keyPressed (key ('A', mods)));
        EXPECT_FALSE (Access::leveled (c));
        EXPECT_TRUE (c.keyPressed (key ('B', mods)));
        EXPECT_TRUE (Access::leveled (c));
    }

    // The trim handles' keys mean nothing outside cut mode; unknown keys are not taken.
    for (int code : { (int) 'I', (int) 'O', (int) 'X', juce::KeyPress::endKey, juce::KeyPress::returnKey })
        EXPECT_FALSE (c.keyPressed (key (code))) << code;
}

TEST_F (Keys, WithoutASoundCardStoppingDoesNotFreeze)
{
    // The transport's own stop waits for an audio callback, at least 500 sleeps of 2 ms,
    // and announces itself when done; with no device that callback never comes.
    struct ChangeCount : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } changes;

    ASSERT_FALSE (player().deviceIsRunning());
    transport().addChangeListener (&changes);
    const auto since = [] (double start) { return juce::Time::getMillisecondCounterHiRes() - start; };

    ASSERT_TRUE (c.keyPressed (key (juce::KeyPress::spaceKey)));
    transport().dispatchPendingMessages();
    ASSERT_TRUE (transport().isPlaying());
    const auto started = changes.count;

    // Space to stop: no waiting stop.
    auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (c.keyPressed (key (juce::KeyPress::spaceKey)));
    const auto spaceMs = since (start);
    transport().dispatchPendingMessages();
    EXPECT_FALSE (transport().isPlaying());
    EXPECT_EQ (changes.count, started) << "the transport's waiting stop was used";

    // Cut mode entered while "playing": the trim is let go of and the whole file plays on.
    transport().setPosition (40.0);
    player().play();
    start = juce::Time::getMillisecondCounterHiRes();
    c.setCutMode (true);
    const auto cutMs = since (start);
    EXPECT_TRUE (transport().isPlaying());
    EXPECT_NEAR (transport().getCurrentPosition(), 40.0, 1.0 / rate);

    // A generous bound, half the shortest wait: it only tells a waiting stop from none.
    EXPECT_LT (spaceMs, 500.0);
    EXPECT_LT (cutMs, 500.0);

    player().stop();
    transport().removeChangeListener (&changes);
}

TEST_F (Keys, OnlyTheCommandShortcutsWorkWhenNotReady)
{
    using State = MainComponent::State;

    for (auto state : { State::empty, State::analysing, State::exporting })
    {
        SCOPED_TRACE ((int) state);
        Access::state (c) = state;

        for (int code : { (int) juce::KeyPress::spaceKey, (int) 'A', (int) 'B', (int) juce::KeyPress::homeKey,
                          (int) juce::KeyPress::rightKey })
            EXPECT_FALSE (c.keyPressed (key (code))) << code;

        EXPECT_FALSE (transport().isPlaying());
    }

    // Ctrl+O while exporting is taken, and the open dialog refuses itself.
    Access::state (c) = State::exporting;
    EXPECT_TRUE (c.keyPressed (key ('O', ctrl)));
    EXPECT_TRUE (c.keyPressed (key ('O', ctrl | shift)));
    EXPECT_EQ (Access::fileChooser (c), nullptr);
    EXPECT_TRUE (c.keyPressed (key ('E', ctrl)));
    Access::state (c) = State::ready;
}

TEST_F (Keys, MovingStopsAtTheEnds)
{
    struct Case
    {
        double from;
        int code, mods;
        double to;
    };

    constexpr double end = setSeconds;
    const Case cases[] = {
        { 20.0, juce::KeyPress::rightKey, 0, 30.0 },
        { 20.0, juce::KeyPress::rightKey, shift, 80.0 },
        { end - 5.0, juce::KeyPress::rightKey, 0, end },
        { end - 30.0, juce::KeyPress::rightKey, shift, end },
        { 3.0, juce::KeyPress::leftKey, 0, 0.0 },
        { 70.0, juce::KeyPress::leftKey, shift, 10.0 },
        { 50.0, juce::KeyPress::leftKey, shift, 0.0 },
        { 50.0, juce::KeyPress::homeKey, alt, 0.0 },
    };

    ASSERT_DOUBLE_EQ (length(), end);

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.from) + " key " + juce::String (k.code));
        transport().setPosition (k.from);
        ASSERT_TRUE (c.keyPressed (key (k.code, k.mods)));
        EXPECT_NEAR (position(), k.to, 1.0 / rate);
        EXPECT_NEAR (Access::rideView (c).getPlayhead(), k.to, 1.0 / rate);
    }

    // Home while playing goes back to the start and keeps playing.
    transport().setPosition (40.0);
    player().play();
    ASSERT_TRUE (c.keyPressed (key (juce::KeyPress::homeKey)));
    EXPECT_EQ (position(), 0.0);
    EXPECT_TRUE (transport().isPlaying());
}

TEST_F (Keys, CutModeTakesTheHandleKeysAndLeavesBToTheRideView)
{
    c.setCutMode (true);
    ASSERT_TRUE (Access::cutMode (c));
    auto& cut = Access::cutView (c);

    EXPECT_FALSE (c.keyPressed (key ('B')));
    EXPECT_TRUE (Access::leveled (c));

    // Moving follows the cut view's playhead in cut mode.
    transport().setPosition (100.0);
    ASSERT_TRUE (c.keyPressed (key (juce::KeyPress::rightKey)));
    EXPECT_NEAR (cut.playhead, 110.0, 1.0 / rate);

    struct Case
    {
        double start, end, playhead;
        int code;
        double newStart, newEnd;
    };

    const Case cases[] = {
        { 20.0, 120.0, 50.0, 'I', 50.0, 120.0 },
        { 20.0, 120.0, 116.0, 'I', 110.0, 120.0 }, // 4 s before the end handle: 10 s are kept
        { 20.0, 120.0, 90.0, 'O', 20.0, 90.0 },
        { 20.0, 120.0, 5.0, 'O', 20.0, 30.0 },     // before the start handle
        { 0.0, 150.0, 145.0, 'I', 140.0, 150.0 },
        { 0.0, 150.0, 200.0, 'O', 0.0, 150.0 },    // never past the end
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String::charToString ((juce::juce_wchar) k.code) + " at " + juce::String (k.playhead));
        cut.cutStart = k.start;
        cut.cutEnd = k.end;
        cut.setPlayhead (k.playhead);
        ASSERT_TRUE (c.keyPressed (key (k.code)));
        EXPECT_NEAR (cut.cutStart, k.newStart, 1e-9);
        EXPECT_NEAR (cut.cutEnd, k.newEnd, 1e-9);
    }

    // A in cut mode picks the original; the whole file keeps playing unleveled until
    // cut mode ends, and then the original is what is heard.
    ASSERT_TRUE (c.keyPressed (key ('A')));
    EXPECT_FALSE (Access::leveled (c));
    EXPECT_FALSE (Access::outputMeter (c).hasStats);
    c.setCutMode (false);
    EXPECT_FALSE (player().hearLeveled.load());
    EXPECT_FALSE (Access::outputMeter (c).leveled);
    EXPECT_TRUE (Access::outputMeter (c).hasStats);
    EXPECT_EQ (Access::outputMeter (c).wholeSetLufs, Access::plan (c)->loudnessBefore);
    EXPECT_TRUE (Access::originalButton (c).getToggleState());
}

TEST_F (Keys, TheTimerStopsAtTheEndAndFollowsThePlayhead)
{
    player().prepareToPlay (512, rate);
    juce::AudioBuffer<float> block (2, 512);
    // The read-ahead thread fills its buffer on its own time; until it has, a block is
    // silence and the position stands. Pulled until one block has moved it.
    const auto pull = [&]
    {
        const auto before = transport().getNextReadPosition();
        ASSERT_TRUE (apptest::pumpUntil ([&]
        {
            player().getNextAudioBlock ({ &block, 0, block.getNumSamples() });
            return transport().getNextReadPosition() != before;
        }));
        // While the read-ahead catches up, the first block that moves may move a little
        // more or less than its length: only the direction is certain.
        ASSERT_GT (transport().getNextReadPosition(), before);
    };

    transport().setPosition (60.0);
    player().play();
    pull();
    c.timerCallback();
    EXPECT_TRUE (Access::playButton (c).playing);
    EXPECT_GT (Access::rideView (c).getPlayhead(), 60.0);
    EXPECT_NEAR (Access::rideView (c).getPlayhead(), transport().getCurrentPosition(), 1e-6);

    // At the very end while still playing (the transport itself would stop only a block
    // later): the next tick stops it and the play button at once.
    transport().setNextReadPosition (transport().getTotalLength());
    ASSERT_TRUE (transport().isPlaying());
    c.timerCallback();
    EXPECT_FALSE (transport().isPlaying());
    EXPECT_FALSE (Access::playButton (c).playing);
    player().releaseResources();
}

TEST_F (Keys, TheTimerTakesThePeaksOnceAndFeedsTheMeter)
{
    auto& meter = Access::outputMeter (c);
    player().peakLeft = 0.5f;
    player().peakRight = 0.0f;
    player().momentaryLufs = -9.0f;
    player().shortTermLufs = -11.0f;

    c.timerCallback();
    EXPECT_NEAR (meter.levelLeftDb, -6.0206f, 1e-3f);
    EXPECT_NEAR (meter.peakMarkLeftDb, -6.0206f, 1e-3f);
    EXPECT_EQ (meter.levelRightDb, -120.0f);
    EXPECT_NEAR (meter.maxPeakDb, -6.0206f, 1e-3f);
    EXPECT_EQ (meter.momentaryLufs, -9.0f);
    EXPECT_EQ (meter.shortTermLufs, -11.0f);
    EXPECT_NE (meter.lastTickMs, 0u);

    // The peaks were taken: the next tick sees silence and the bar starts to fall.
    EXPECT_EQ (player().peakLeft.load(), 0.0f);
    c.timerCallback();
    EXPECT_LT (meter.levelLeftDb, -6.0206f);
    EXPECT_NEAR (meter.maxPeakDb, -6.0206f, 1e-3f);

    // While working, the timer only moves the overlay's progress.
    Access::state (c) = MainComponent::analysing;
    Access::progress (c) = 1.7;
    player().peakLeft = 0.9f;
    c.timerCallback();
    EXPECT_EQ (Access::busyOverlay (c).progress, 1.0);
    EXPECT_EQ (player().peakLeft.load(), 0.9f);
    Access::state (c) = MainComponent::ready;
}

// Needs a display (run under Xvfb by tests/window): real clicks through the window's peer.
namespace
{
struct KeysOnScreen : apptest::LoadedSet
{
};
}

TEST_F (KeysOnScreen, AClickOnAButtonLeavesTheKeysWithTheMainComponent)
{
    ASSERT_TRUE (apptest::haveDisplay()) << "needs a display (CTest gives it one)";

    c.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    c.setVisible (true);
    ASSERT_TRUE (apptest::pumpUntil ([&] { return c.isShowing(); }));
    c.toFront (true);

    // The window takes the focus once the X server has mapped and activated it.
    ASSERT_TRUE (apptest::pumpUntil ([&] { c.grabKeyboardFocus(); return c.hasKeyboardFocus (false); }));
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);

    const auto clickOn = [&] (juce::Component& button)
    {
        const auto at = button.getBounds().getCentre().toFloat();
        const auto time = juce::Time::currentTimeMillis();
        using Source = juce::MouseInputSource;
        peer->handleMouseEvent (Source::InputSourceType::mouse, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                Source::defaultPressure, Source::defaultOrientation, time);
        peer->handleMouseEvent (Source::InputSourceType::mouse, at, juce::ModifierKeys(), Source::defaultPressure,
                                Source::defaultOrientation, time + 1);
        apptest::pumpPending();
    };

    for (auto* button : std::initializer_list<juce::Button*> { &Access::originalButton (c), &Access::smoothButton (c),
                                                               &Access::playButton (c) })
    {
        SCOPED_TRACE (button->getName());
        player().stop();
        clickOn (*button);
        player().stop();
        EXPECT_TRUE (c.hasKeyboardFocus (false));

        // Space reaches the main component and plays.
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey)));
        EXPECT_TRUE (transport().isPlaying());
    }

    EXPECT_TRUE (Access::originalButton (c).getToggleState()); // the clicks landed
    EXPECT_EQ (Access::settings (c).ride, 0);
    player().stop();
    c.removeFromDesktop();
}
