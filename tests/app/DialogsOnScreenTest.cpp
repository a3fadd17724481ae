// The audio-output and save dialogs need a display: CTest runs each test under Xvfb and
// openbox of its own (tests/window/window-test.sh).
#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>

#include "app/DialogsAndMenus.h"

using Access = MainComponentTestAccess;
using Menus = DialogsAndMenusTestAccess;

namespace
{
// The first component of the type, the parent itself or below it, that passes the test.
template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& passes = {})
{
    if (auto* found = dynamic_cast<Type*> (&parent); found != nullptr && (! passes || passes (*found)))
        return found;

    for (auto* child : parent.getChildren())
        if (auto* found = findChild<Type> (*child, passes))
            return found;

    return nullptr;
}

// The first modal window of the type, once one is there.
template <typename Type>
Type* waitForModal()
{
    Type* found = nullptr;

    apptest::pumpUntil ([&found]
    {
        auto& modal = *juce::ModalComponentManager::getInstance();

        for (int i = 0; i < modal.getNumModalComponents() && found == nullptr; ++i)
            found = dynamic_cast<Type*> (modal.getModalComponent (i));

        return found != nullptr;
    });

    return found;
}

// The main component in a window of its own.
MainComponent& onScreen (apptest::Harness& h)
{
    auto& c = h.make();
    c.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    c.setVisible (true);
    return c;
}
}

TEST (AudioOutputOnScreen, OpensWithoutADeviceSaysSoAndClosesWithEscape)
{
    ASSERT_TRUE (apptest::haveDisplay()) << "needs a display (CTest gives it one)";

    apptest::Harness h;
    auto& c = onScreen (h);
    auto& devices = Access::player (c)->deviceManager;
    ASSERT_EQ (devices.getCurrentAudioDevice(), nullptr); // the tests' player opens no device

    Menus::pickSetting (c, 1);
    juce::Component::SafePointer<juce::DialogWindow> dialog (waitForModal<juce::DialogWindow>());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Audio output");
    EXPECT_FALSE (dialog->isResizable());

    auto* selector = findChild<juce::AudioDeviceSelectorComponent> (*dialog);
    ASSERT_NE (selector, nullptr);

    // The device list says that none is chosen.
    EXPECT_NE (findChild<juce::ComboBox> (*selector, [] (juce::ComboBox& box) { return box.getText().contains ("none"); }),
               nullptr);

    // Escape closes it, and the dialog deletes itself with its selector.
    EXPECT_TRUE (dialog->escapeKeyPressed());
    ASSERT_TRUE (apptest::pumpUntil ([&] { return dialog == nullptr; }));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr);
}

// The framework's own save dialog, not a stand-in: it proposes the leveled name, and a
// name typed into it reaches the export with the export's extension.
TEST (ExportOnScreen, TheSaveDialogProposesTheLeveledNameAndItsAnswerIsExported)
{
    ASSERT_TRUE (apptest::haveDisplay()) << "needs a display (CTest gives it one)";

    apptest::Harness h;
    auto& c = onScreen (h);
    const auto set = apptest::writeSet (h.home.folder().getChildFile ("set.wav"), 20.0);
    c.openFile (set);
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::plan (c) != nullptr; }));

    c.startExport();
    auto* box = waitForModal<juce::FileChooserDialogBox>();
    ASSERT_NE (box, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getSelectedFile (0), set.getSiblingFile ("set (Leveled).wav"));

    browser->setFileName ("Mix");
    auto* save = findChild<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "Save"; });
    ASSERT_NE (save, nullptr);
    save->triggerClick();

    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::lastExportPath (c).isNotEmpty(); }));
    EXPECT_EQ (Access::lastExportPath (c), set.getSiblingFile ("Mix.wav").getFullPathName());
    EXPECT_TRUE (set.getSiblingFile ("Mix.wav").existsAsFile());
    EXPECT_FALSE (set.getSiblingFile ("Mix").exists());
}
