// Tests that need a real display: CTest runs each under Xvfb and openbox of its own
// (tests/window/window-test.sh).
#include <gtest/gtest.h>

#include "app/AppHarness.h"

using Access = MainComponentTestAccess;

namespace
{
// Stands for the audio-output dialog: it listens to the player's device manager for as
// long as it lives, and stops listening when it goes.
struct DeviceWatcher : juce::Component, juce::ChangeListener
{
    // Holds a reference to the player's device manager, so this content has to be destroyed while
    // that manager still exists or the destructor would unregister from a destroyed broadcaster.
    explicit DeviceWatcher (juce::AudioDeviceManager& m) : manager (m)
    {
        manager.addChangeListener (this);
        setSize (300, 200);
    }

    ~DeviceWatcher() override { manager.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    juce::AudioDeviceManager& manager;
};
}

// Two async modal windows are left open over the main component, and destroying the component must
// remove both at once, before the player that owns the device manager goes.
TEST (OnScreen, DialogsStillOpenAtTheEndGoBeforeThePlayer)
{
    ASSERT_TRUE (apptest::haveDisplay()) << "needs a display (CTest gives it one)";

    apptest::Harness h;
    auto& c = h.make();
    c.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    c.setVisible (true);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio output";
    options.content.setOwned (new DeviceWatcher (Access::player (c)->deviceManager));
    options.componentToCentreAround = &c;
    // The SafePointer turns null when the dialog is deleted, which is how the test sees it go.
    juce::Component::SafePointer<juce::DialogWindow> dialog (options.launchAsync());
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Export failed", "a message");
    // Both launches are asynchronous, so the loop is pumped until the dialog and the alert are
    // both registered as modal components.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 2; }));
    ASSERT_NE (dialog.getComponent(), nullptr);

    // The message loop has stopped when the window goes: nothing is deleted later.
    h.component.reset();
    // No pumping happens after the reset, so both windows must already be gone when the
    // component's destructor returns.
    EXPECT_EQ (dialog.getComponent(), nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST (OnScreen, AClickOnTheEmptyDropZoneOpensTheDialog)
{
    ASSERT_TRUE (apptest::haveDisplay()) << "needs a display (CTest gives it one)";

    apptest::Harness h;
    auto& c = h.make();
    const auto set = apptest::writeSet (h.home.folder().getChildFile ("set.wav"), 20.0);

    // Builds a synthetic mouse-up at (x, y), calls mouseUp directly, and reports whether a file
    // chooser was created. The chooser is reset before and after, so one click cannot affect the
    // next.
    auto click = [&c] (int x, int y)
    {
        Access::fileChooser (c).reset();
        const juce::Point<float> at ((float) x, (float) y);
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                                      1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time(), at, juce::Time(), 1, false);
        c.mouseUp (event);
        const bool opened = Access::fileChooser (c) != nullptr;
        Access::fileChooser (c).reset();
        return opened;
    };

    const auto m = Access::mainArea (c);
    EXPECT_TRUE (click (m.getCentreX(), m.getCentreY()));
    // The last pixel inside the area counts. The clicks that follow land one pixel above it, on
    // its bottom edge, which lies just outside the rectangle, and at x = 8 to its left.
    EXPECT_TRUE (click (m.getRight() - 1, m.getBottom() - 1));
    EXPECT_FALSE (click (m.getCentreX(), m.getY() - 1));
    EXPECT_FALSE (click (m.getCentreX(), m.getBottom()));
    EXPECT_FALSE (click (8, m.getCentreY()));

    c.openFile (set);
    // Right after openFile the component is analysing, so clicks inside the area open nothing, and
    // they still open nothing once a set is loaded.
    EXPECT_FALSE (click (m.getCentreX(), m.getCentreY())) << "not while analysing";
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::plan (c) != nullptr; }));
    EXPECT_FALSE (click (m.getCentreX(), m.getCentreY())) << "not with a set loaded";
}
