// The sound output going while a set plays: the main component's player runs on the
// test's own sound card (tests/support/FakeOutput), its "USB" output chosen as in the
// audio-output dialog, and the card's device goes as real ones do.

#include <thread>

#include "app/DialogsAndMenus.h"
#include "app/LoadedSet.h"
#include "support/FakeOutput.h"
#include "support/RepaintRecorder.h"

using Access = MainComponentTestAccess;
using fakeoutput::Going;

namespace
{
// Built before the component and gone after it: the player's devices belong to the card.
struct CardHolder
{
    fakeoutput::Card card;
};

struct OutputLoss : CardHolder, apptest::LoadedSet
{
    void SetUp() override
    {
        // The program's own player: standalone, so it opens its output.
        Access::player (c) = std::make_unique<Player> (true);
        ASSERT_EQ (card.install (player().deviceManager, "USB"), "");
        apptest::LoadedSet::SetUp();
    }

    bool space() { return c.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); }

    // Asks the running device for blocks, as its thread would.
    void pull (int blocks)
    {
        ASSERT_NE (card.running, nullptr);
        for (int i = 0; i < blocks; ++i)
            ASSERT_TRUE (card.running->pull());
    }

    // Space to stop, while the device asks for the block the transport's stop waits for.
    void spaceToStop()
    {
        auto* device = card.running;
        std::atomic<bool> done { false };
        std::thread audio ([&] { while (! done && device->pull()) {} });
        EXPECT_TRUE (space());
        done = true;
        audio.join();
        ASSERT_FALSE (transport().isPlaying());
    }

    // Takes the component's repaint requests from now on; owned by the component.
    static testing_support::RepaintRecorder& record (juce::Component& component)
    {
        auto* recorder = new testing_support::RepaintRecorder();
        component.setCachedComponentImage (recorder);
        return *recorder;
    }
};
}

TEST_F (OutputLoss, PlaybackStopsWhenTheOutputGoesAndSpacePlaysAgain)
{
    auto& button = Access::playButton (c);
    auto& meter = Access::outputMeter (c);
    apptest::DialogLog dialogs (c);

    for (const auto going : { Going::stops, Going::fails, Going::endsQuietly })
    {
        SCOPED_TRACE (fakeoutput::nameOf (going));

        // Playing: the position moves, the button shows pause, the meter reads.
        ASSERT_TRUE (space());
        ASSERT_TRUE (transport().isPlaying());
        pull (40);
        player().momentaryLufs = -9.0f;
        player().shortTermLufs = -11.0f;
        c.timerCallback();
        ASSERT_TRUE (button.playing);
        ASSERT_EQ (meter.momentaryLufs, -9.0f);
        const double kept = transport().getCurrentPosition();
        ASSERT_GT (kept, 0.0);

        auto& buttonRepaints = record (button);
        auto& meterRepaints = record (meter);

        // The output goes; the message loop runs as it does in the program.
        card.running->go (going);
        ASSERT_TRUE (apptest::pumpUntil ([&] { return ! button.playing; }));

        EXPECT_FALSE (transport().isPlaying());
        EXPECT_NEAR (transport().getCurrentPosition(), kept, 1e-9) << "the place is kept";
        EXPECT_NEAR (Access::rideView (c).getPlayhead(), kept, 1e-9);
        EXPECT_GE (buttonRepaints.whole, 1) << "the button shows play";
        EXPECT_EQ (meter.momentaryLufs, -120.0f);
        EXPECT_EQ (meter.shortTermLufs, -120.0f);
        EXPECT_TRUE (meterRepaints.whole > 0 || ! meterRepaints.areas.empty()) << "the meter falls";
        EXPECT_TRUE (dialogs.warnings.empty());

        // The output is back: Space opens it again and plays on from the same place.
        ASSERT_TRUE (space());
        EXPECT_TRUE (transport().isPlaying());
        pull (8);
        EXPECT_GT (transport().getCurrentPosition(), kept);
        c.timerCallback();
        EXPECT_TRUE (button.playing);
        EXPECT_EQ (card.running->getName(), "USB");
        EXPECT_TRUE (dialogs.warnings.empty());

        spaceToStop();
        button.setCachedComponentImage (nullptr);
        meter.setCachedComponentImage (nullptr);
    }
}

TEST_F (OutputLoss, WhenNoOutputOpensPlaySaysSoAsTheAudioOutputDialogDoes)
{
    apptest::DialogLog dialogs (c);
    auto& button = Access::playButton (c);

    ASSERT_TRUE (space());
    pull (8);
    c.timerCallback();
    ASSERT_TRUE (button.playing);
    const double kept = transport().getCurrentPosition();

    // Every output unplugged.
    card.plugged.clear();
    card.running->go (Going::stops);
    ASSERT_TRUE (apptest::pumpUntil ([&] { return ! button.playing; }));

    // Space and the play button both say why, in the dialog's words, and nothing plays.
    ASSERT_TRUE (space());
    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_EQ (dialogs.warnings[0].title, "Error when trying to open audio device!");
    EXPECT_EQ (dialogs.warnings[0].text, fakeoutput::Card::missing ("USB"));
    EXPECT_FALSE (transport().isPlaying());

    button.triggerClick();
    apptest::pumpPending();
    EXPECT_EQ (dialogs.warnings.size(), 2u);
    c.timerCallback();
    EXPECT_FALSE (button.playing);
    EXPECT_NEAR (transport().getCurrentPosition(), kept, 1e-9);

    // Plugged in again: Space plays.
    card.plugged = { "Desk", "USB" };
    ASSERT_TRUE (space());
    EXPECT_TRUE (transport().isPlaying());
    EXPECT_EQ (dialogs.warnings.size(), 2u);
    pull (4);
    EXPECT_GT (transport().getCurrentPosition(), kept);
    spaceToStop();
}
