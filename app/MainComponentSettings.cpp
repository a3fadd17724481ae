/*
 * Loads the leveling settings, skin and language from the settings file, writes the leveling
 * settings back on each knob change, and builds and answers the settings menu. loadPreferences
 * fills settings with defaults wherever a key is missing or not finite. settingsChanged copies the
 * knobs into settings, saves them and asks for a new plan. settingsMenu builds a popup whose item
 * ids come from SettingsItem, and showSettingsMenu shows it asynchronously. The chosen id goes to
 * settingsMenuChosen, which applies the choice and stores skin, language and update choices
 * whenever a settings file exists.
 */
#include "app/MainComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include "app/SystemLanguage.h"
#include "app/UpdateCheck.h"
#include "engine/Lame.h"
#include "engine/Links.h"
#include "engine/Texts.h"
#include "views/Theme.h"

namespace
{
// Item ids of the settings menu.
enum SettingsItem
{
    audioOutputItem = 1,
    resetKnobsItem = 2,
    makerPageItem = 3,
    // Skin items take ids 10 to 12, in the order of skinNames; settingsMenuChosen subtracts
    // firstSkinItem to get the skin number back, so the ids must stay consecutive.
    firstSkinItem = 10, // + the skin: light, medium, dark
    englishItem = 30,
    spanishItem = 31,
    checkNowItem = 40,
    autoCheckItem = 41
};

// The stored skin names, indexed by skin number; loadSkinAndLanguage reads these same texts back.
const char* const skinNames[] = { "light", "medium", "dark" };

// A number of the leveling settings, narrowed to float as it is kept. A text that reads
// as NaN or infinity ("nan", "inf", "1e999", or beyond float's range) takes the default:
// it would reach the knobs and the plan.
float finiteValue (const juce::PropertiesFile& file, const char* key, float fallback)
{
    const auto value = (float) file.getDoubleValue (key, fallback);
    return std::isfinite (value) ? value : fallback;
}

}

// A missing or unknown skin name gives medium. Any stored language other than "es" gives language
// 0.
void MainComponent::loadSkinAndLanguage (const juce::PropertiesFile& file)
{
    const auto skin = file.getValue ("skin", "medium");
    bx::theme::applySkin (skin == "dark" ? bx::theme::Skin::dark
                          : skin == "light" ? bx::theme::Skin::light
                                            : bx::theme::Skin::medium);

    bx::setLanguage (file.getValue ("language", bexmoor::defaultLanguage()) == "es" ? 1 : 0);
}

void MainComponent::loadPreferences()
{
    auto& file = *settingsFile;
    settings.autoTarget = file.getBoolValue ("autoTarget", true);
    settings.targetLufs = finiteValue (file, "targetLufs", -14.0f);
    settings.amount = finiteValue (file, "amount", 1.0f);
    settings.rangeDb = finiteValue (file, "rangeDb", 6.0f);
    // Clamped so that a hand-edited value outside 0 to 2 still gives a valid ride.
    settings.ride = juce::jlimit (0, 2, file.getIntValue ("ride", 1));

    // The limit is read first because its sign decides whether the stored ceiling is used. A
    // missing key gives -1, so ceiling -0.1 and limit 1.
    const auto limit = finiteValue (file, "limitDb", -1.0f);
    settings.fadeInSeconds = finiteValue (file, "fadeInSeconds", 0.0f);
    settings.fadeOutSeconds = finiteValue (file, "fadeOutSeconds", 0.0f);

    // No limit (or a negative one) marks a file from before the limiter had a depth of
    // its own: the ceiling stored with it is not used.
    if (limit < 0.0f)
    {
        settings.ceilingDb = -0.1f;
        settings.limitDb = 1.0f;
    }
    else
    {
        settings.ceilingDb = finiteValue (file, "ceilingDb", -0.1f);
        settings.limitDb = limit;
    }

    // Clamped to the five formats. An MP3 choice falls back to asOriginal while the encoder
    // library is not loaded.
    auto format = juce::jlimit (0, 4, file.getIntValue ("outputFormat", 0));

    if (format == (int) bexmoor::OutputFormat::mp3 && ! bexmoor::Lame::get().isLoaded())
        format = (int) bexmoor::OutputFormat::asOriginal;

    outputFormat = (bexmoor::OutputFormat) format;

    // Only "compare" changes the view; any other value leaves the current mode.
    if (file.getValue ("view") == "compare")
        setViewMode (RideView::Mode::compare);
}

// Reads every knob back, saves, then asks for a new plan, so each change both persists and
// re-levels. The auto button only mirrors settings.autoTarget, which no knob holds.
void MainComponent::settingsChanged()
{
    settings.targetLufs = (float) targetKnob.slider.getValue();
    // The knob shows percent: 75 on the knob gives 0.75.
    settings.amount = (float) (amountKnob.slider.getValue() / 100.0);
    settings.rangeDb = (float) rangeKnob.slider.getValue();
    settings.ceilingDb = (float) ceilingKnob.slider.getValue();
    settings.limitDb = (float) limitKnob.slider.getValue();
    settings.fadeInSeconds = (float) fadeInKnob.slider.getValue();
    settings.fadeOutSeconds = (float) fadeOutKnob.slider.getValue();
    autoButton.setToggleState (settings.autoTarget, juce::dontSendNotification);
    savePreferences();
    requestPlan();
}

void MainComponent::savePreferences()
{
    // Without a settings file nothing is stored; the knobs still work for this session.
    if (settingsFile == nullptr)
        return;

    settingsFile->setValue ("autoTarget", settings.autoTarget);
    settingsFile->setValue ("targetLufs", (double) settings.targetLufs);
    settingsFile->setValue ("amount", (double) settings.amount);
    settingsFile->setValue ("rangeDb", (double) settings.rangeDb);
    settingsFile->setValue ("ride", settings.ride);
    settingsFile->setValue ("ceilingDb", (double) settings.ceilingDb);
    settingsFile->setValue ("limitDb", (double) settings.limitDb);
    settingsFile->setValue ("fadeInSeconds", (double) settings.fadeInSeconds);
    settingsFile->setValue ("fadeOutSeconds", (double) settings.fadeOutSeconds);
    // Stored as its number and read back through the 0 to 4 clamp in loadPreferences.
    settingsFile->setValue ("outputFormat", (int) outputFormat);
    settingsFile->saveIfNeeded();
}

juce::PopupMenu MainComponent::settingsMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (juce::String ("BEXMOOR ") + bexmoor::updates::ownVersion);
    // The audio output and update items are enabled only when standalone.
    menu.addItem (audioOutputItem, bx::tr ("Audio output..."), standalone);

    juce::PopupMenu skins;
    const char* const skinLabels[] = { "Light", "Medium (wood)", "Dark" };

    // The ticked entry is the one whose number matches the active skin.
    for (int skin = 0; skin < 3; ++skin)
        skins.addItem (firstSkinItem + skin, bx::tr (skinLabels[skin]), true,
                       bx::theme::activeSkin == (bx::theme::Skin) skin);

    menu.addSubMenu (bx::tr ("Skin"), skins);

    juce::PopupMenu languages;
    // English is ticked for every language other than 1, matching the 0 or 1 that setLanguage
    // receives.
    languages.addItem (englishItem, "English", true, bx::language() != 1);
    languages.addItem (spanishItem, juce::String (juce::CharPointer_UTF8 ("Espa\xc3\xb1ol")), true, bx::language() == 1);
    menu.addSubMenu (bx::tr ("Language"), languages);

    menu.addItem (resetKnobsItem, bx::tr ("Reset the knobs"));
    menu.addItem (checkNowItem, bx::tr ("Check for updates now"), standalone);
    // Unticked without a settings file. Otherwise a missing key reads as true, the same default
    // startAutomaticUpdateCheck uses.
    menu.addItem (autoCheckItem, bx::tr ("Check for updates automatically"), standalone,
                  settingsFile != nullptr && settingsFile->getBoolValue ("autoUpdateCheck", true));
    menu.addSeparator();
    menu.addItem (makerPageItem, bexmoor::links::makerHost);
    return menu;
}

void MainComponent::showSettingsMenu()
{
    // The choice arrives after this returns. The SafePointer drops it if the component has been
    // deleted by then. A dismissed menu gives id 0, which falls to default.
    settingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton),
                                  [safeThis = juce::Component::SafePointer<MainComponent> (this)] (int id)
                                  {
                                      if (safeThis != nullptr)
                                          safeThis->settingsMenuChosen (id);
                                  });
}

void MainComponent::settingsMenuChosen (int id)
{
    switch (id)
    {
        case audioOutputItem:
            showAudioSettings();
            break;

        case resetKnobsItem:
            // updateControls must move the knobs to the defaults first, because settingsChanged
            // reads the knobs back. In the other order the old knob values would be saved again.
            settings = bexmoor::Settings();
            updateControls();
            settingsChanged();
            break;

        case makerPageItem:
            bexmoor::links::open (bexmoor::links::makerHomePage);
            break;

        case firstSkinItem:
        case firstSkinItem + 1:
        case firstSkinItem + 2:
        {
            const auto skin = id - firstSkinItem;
            // The theme changes first so that applySkinColours picks up the new skin's colours.
            bx::theme::applySkin ((bx::theme::Skin) skin);
            applySkinColours();

            if (settingsFile != nullptr)
            {
                settingsFile->setValue ("skin", skinNames[skin]);
                settingsFile->saveIfNeeded();
            }

            // Tells the child components to refresh their look for the new colours.
            sendLookAndFeelChange();
            repaint();
            break;
        }

        case englishItem:
        case spanishItem:
            // Stored as "es" or "en", which loadSkinAndLanguage reads back on the next start.
            bx::setLanguage (id == spanishItem ? 1 : 0);

            if (settingsFile != nullptr)
            {
                settingsFile->setValue ("language", id == spanishItem ? "es" : "en");
                settingsFile->saveIfNeeded();
            }

            applyLanguage();
            break;

        case checkNowItem:
            checkForUpdates (true);
            break;

        case autoCheckItem:
            if (settingsFile != nullptr)
            {
                // A missing key reads as true, so the first toggle stores false.
                settingsFile->setValue ("autoUpdateCheck", ! settingsFile->getBoolValue ("autoUpdateCheck", true));
                settingsFile->saveIfNeeded();
            }
            break;

        default:
            break;
    }
}

void MainComponent::showAudioSettings()
{
    // Stereo output only, no inputs and no MIDI; the device type chooser appears only
    // when there is more than one type. With no device the framework's selector says so
    // in its device list.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (player->deviceManager, 0, 0, 2, 2,
                                                                          false, false, true, false);
    // The selector is created and sized here, then handed to the dialog window.
    selector->setSize (520, 320);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = bx::tr ("Audio output");
    options.dialogBackgroundColour = bx::theme::panel;
    // Ownership passes to the dialog, which deletes the selector when it closes.
    options.content.setOwned (selector.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}
