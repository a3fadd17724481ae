// The audio-output dialog needs a display; it runs under Xvfb (tests/window) and is
// skipped elsewhere.
#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>

#include "app/DialogsAndMenus.h"

using Access = MainComponentTestAccess;
using Menus = DialogsAndMenusTestAccess;

namespace
{
// Depth-first search that tests the parent itself before its children. It returns the first match
// in child order, or nullptr.
template <typename Type>
Type* findChild (juce::Component& parent)
{
    if (auto* found = dynamic_cast<Type*> (&parent))
        return found;

    for (auto* child : parent.getChildren())
        if (auto* found = findChild<Type> (*child))
            return found;

    return nullptr;
}

// Walks the modal components by index and returns the first that is a DialogWindow, or nullptr
// when none is open.
juce::DialogWindow* openDialog()
{
    auto& modal = *juce::ModalComponentManager::getInstance();

    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (modal.getModalComponent (i)))
            return dialog;

    return nullptr;
}
}

TEST (AudioOutputOnScreen, OpensWithoutADeviceSaysSoAndClosesWithEscape)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";

    apptest::Harness h;
    auto& c = h.make();
    c.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    c.setVisible (true);
    auto& devices = Access::player (c)->deviceManager;
    ASSERT_EQ (devices.getCurrentAudioDevice(), nullptr); // the tests' player opens no device

    // The dialog opens through the message loop, so the test pumps until a modal DialogWindow
    // shows up.
    Menus::pickSetting (c, 1);
    ASSERT_TRUE (apptest::pumpUntil ([] { return openDialog() != nullptr; }));
    // The SafePointer turns null once the dialog deletes itself, which is what the wait after
    // Escape looks for.
    juce::Component::SafePointer<juce::DialogWindow> dialog (openDialog());
    EXPECT_EQ (dialog->getName(), "Audio output");
    EXPECT_FALSE (dialog->isResizable());

    auto* selector = findChild<juce::AudioDeviceSelectorComponent> (*dialog);
    ASSERT_NE (selector, nullptr);

    // The device list says that none is chosen.
    bool saysNone = false;

    // Held in a std::function so the lambda can call itself. It checks every ComboBox at any depth
    // below the selector.
    std::function<void (juce::Component&)> look = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                saysNone = saysNone || box->getText().contains ("none");

            look (*child);
        }
    };

    look (*selector);
    EXPECT_TRUE (saysNone);

    // Escape closes it, and the dialog deletes itself with its selector.
    EXPECT_TRUE (dialog->escapeKeyPressed());
    ASSERT_TRUE (apptest::pumpUntil ([&] { return dialog == nullptr; }));
    // No modal component is left behind, and closing the dialog did not open a device.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr);
}
