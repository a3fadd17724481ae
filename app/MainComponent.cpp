#include "app/MainComponent.h"

#include "app/PlanWorker.h"
#include "app/Preferences.h"
#include "views/Theme.h"

bool MainComponent::withStoredLook (bool isStandalone)
{
    // A short-lived copy of the settings file: the skin must be active before the
    // look-and-feel copies its colours. It is only read, so it writes nothing.
    const auto file = bexmoor::openPreferences (false);
    loadSkinAndLanguage (*file);
    return isStandalone;
}

MainComponent::MainComponent (bool isStandalone)
    : standalone (withStoredLook (isStandalone))
{
    setLookAndFeel (&lookAndFeel);

    if (standalone)
        juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    setWantsKeyboardFocus (true);
    // The backdrop covers every pixel: the window need not draw anything behind it.
    setOpaque (true);

    player = std::make_unique<Player> (standalone);
    planWorker = std::make_unique<PlanWorker> (*this);
    planWorker->startThread (juce::Thread::Priority::normal);

    addChildComponent (rideView);
    addChildComponent (outputMeter);
    addChildComponent (cutView);

    cutView.onSeek = [this] (double seconds) { cutViewSeek (seconds); };
    cutView.onCut = [this] { applyCut(); };
    cutView.onReset = [this] { resetCut(); };

    cutViewButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    cutViewButton.onClick = [this]
    {
        if (cutViewButton.getToggleState())
            setCutMode (true);
    };

    for (auto* button : { &rideButton, &compareButton, &cutViewButton })
    {
        button->setRadioGroupId (3);
        button->setClickingTogglesState (true);
        addChildComponent (button);
    }

    rideButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    compareButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    rideButton.setToggleState (true, juce::dontSendNotification);
    rideButton.onClick = [this]
    {
        if (rideButton.getToggleState())
            chooseView (RideView::Mode::lanes);
    };
    compareButton.onClick = [this]
    {
        if (compareButton.getToggleState())
            chooseView (RideView::Mode::compare);
    };

    rideView.onSeek = [this] (double seconds) { rideViewSeek (seconds); };

    for (auto* knob : { &fadeInKnob, &fadeOutKnob })
        addAndMakeVisible (knob);

    fadeInKnob.onChange = [this] { settingsChanged(); };
    fadeOutKnob.onChange = [this] { settingsChanged(); };

    for (auto* knob : { &targetKnob, &amountKnob, &rangeKnob, &limitKnob, &ceilingKnob })
        addAndMakeVisible (knob);

    targetKnob.onChange = [this] { targetKnobChanged(); };
    amountKnob.onChange = [this] { settingsChanged(); };
    rangeKnob.onChange = [this] { settingsChanged(); };
    limitKnob.onChange = [this] { settingsChanged(); };
    ceilingKnob.onChange = [this] { settingsChanged(); };

    autoButton.setClickingTogglesState (true);
    autoButton.onClick = [this] { autoClicked(); };
    addAndMakeVisible (autoButton);

    int mode = 0;

    for (auto* button : { &smoothButton, &normalButton, &tightButton })
    {
        button->setRadioGroupId (1);
        button->setClickingTogglesState (true);
        button->onClick = [this, mode] { rideModeClicked (mode); };
        addAndMakeVisible (button);
        ++mode;
    }

    playButton.onClick = [this] { playClicked(); };
    addAndMakeVisible (playButton);

    for (auto* button : { &originalButton, &leveledButton })
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (2);
    }

    originalButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    leveledButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    originalButton.onClick = [this] { originalClicked(); };
    leveledButton.onClick = [this] { leveledClicked(); };
    leveledButton.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (originalButton);
    addAndMakeVisible (leveledButton);

    exportButton.onClick = [this] { startExport(); };
    formatButton.onClick = [this] { showFormatMenu(); };
    openButton.onClick = [this] { chooseFile(); };
    settingsButton.onClick = [this] { showSettingsMenu(); };

    for (auto* button : { &exportButton, &formatButton, &openButton, &settingsButton })
        addAndMakeVisible (button);

    addChildComponent (updateNotice);
    updateNotice.onSkip = [this] (const bexmoor::updates::Release& release) { skipRelease (release); };

    busyOverlay.cancelButton.onClick = [this] { cancelClicked(); };
    addChildComponent (busyOverlay);

    revealButton.onClick = [this] { revealClicked(); };
    addChildComponent (revealButton);

    // Only the main component takes key presses, so every shortcut reaches keyPressed.
    for (auto* button : std::initializer_list<juce::Button*> {
             &autoButton, &smoothButton, &normalButton, &tightButton, &playButton, &originalButton,
             &leveledButton, &exportButton, &formatButton, &openButton, &settingsButton, &revealButton,
             &rideButton, &compareButton, &cutViewButton })
        button->setWantsKeyboardFocus (false);

    if (standalone)
    {
        settingsFile = bexmoor::openPreferences (true);
        loadPreferences();
    }

    applyLanguage();

    if (settingsFile != nullptr && settingsFile->getBoolValue ("autoUpdateCheck", true))
        startAutomaticUpdateCheck();

    applySkinColours();
    updateControls();

    setSize (1180, 780);
    startTimerHz (30);
}

MainComponent::~MainComponent()
{
    stopTimer();
    stopWorker();

    closeDialogsAndMenus();
    planWorker.reset();
    player.reset();

    if (standalone)
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

void MainComponent::stopWorker()
{
    // Joinable, not only running: a finished thread that was never joined must be joined
    // before the next one is assigned, or std::thread ends the program.
    if (worker.joinable())
    {
        cancel = true;
        worker.join();
    }

    cancel = false;
}

void MainComponent::closeDialogsAndMenus()
{
    // The framework deletes a dismissed dialog later, from the message loop, which has
    // stopped by now: the audio-output dialog would then edit a freed device manager.
    // So every open dialog and menu is closed and deleted here, before the player goes.
    juce::PopupMenu::dismissAllActiveMenus();
    fileChooser.reset();

    auto& modal = *juce::ModalComponentManager::getInstance();
    juce::Array<juce::Component::SafePointer<juce::Component>> windows;

    for (int i = modal.getNumModalComponents(); --i >= 0;)
        if (auto* window = modal.getModalComponent (i))
            if (dynamic_cast<juce::DialogWindow*> (window) != nullptr
                || dynamic_cast<juce::AlertWindow*> (window) != nullptr)
                windows.add (window);

    modal.cancelAllModalComponents();

    // Both kinds are launched to delete themselves; deleting one here tells the modal
    // manager, which then leaves it alone.
    for (auto& window : windows)
        delete window.getComponent();
}
