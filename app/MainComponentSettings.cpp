#include "app/MainComponent.h"

#include "engine/Lame.h"
#include "engine/Texts.h"
#include "views/Theme.h"

namespace
{
// The language code of the user's locale, read the way gettext does: LANGUAGE (its first
// entry), then LC_ALL, LC_MESSAGES and LANG. "es_ES.UTF-8" gives "es".
juce::String systemLanguageCode()
{
    for (auto* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const auto value = juce::SystemStats::getEnvironmentVariable (name, {}).trim();

        if (value.isNotEmpty())
            return value.upToFirstOccurrenceOf (":", false, false)
                        .upToFirstOccurrenceOf ("_", false, false)
                        .upToFirstOccurrenceOf (".", false, false)
                        .upToFirstOccurrenceOf ("@", false, false);
    }

    return {};
}
}

void MainComponent::loadSkinAndLanguage (const juce::PropertiesFile& file)
{
    const auto skin = file.getValue ("skin", "medium");
    bx::theme::applySkin (skin == "dark" ? bx::theme::Skin::dark
                          : skin == "light" ? bx::theme::Skin::light
                                            : bx::theme::Skin::medium);

    const auto fallback = systemLanguageCode().startsWithIgnoreCase ("es") ? "es" : "en";
    bx::setLanguage (file.getValue ("language", fallback) == "es" ? 1 : 0);
}

void MainComponent::loadPreferences()
{
    auto& file = *settingsFile;
    settings.autoTarget = file.getBoolValue ("autoTarget", true);
    settings.targetLufs = (float) file.getDoubleValue ("targetLufs", -14.0);
    settings.amount = (float) file.getDoubleValue ("amount", 1.0);
    settings.rangeDb = (float) file.getDoubleValue ("rangeDb", 6.0);
    settings.ride = juce::jlimit (0, 2, file.getIntValue ("ride", 1));

    const auto limit = (float) file.getDoubleValue ("limitDb", -1.0);
    settings.fadeInSeconds = (float) file.getDoubleValue ("fadeInSeconds", 0.0);
    settings.fadeOutSeconds = (float) file.getDoubleValue ("fadeOutSeconds", 0.0);

    // A negative limit marks a file from before the limit existed: its ceiling is not used.
    if (limit < 0.0f)
    {
        settings.ceilingDb = -0.1f;
        settings.limitDb = 1.0f;
    }
    else
    {
        settings.ceilingDb = (float) file.getDoubleValue ("ceilingDb", -0.1);
        settings.limitDb = limit;
    }

    auto format = juce::jlimit (0, 4, file.getIntValue ("outputFormat", 0));

    if (format == (int) bexmoor::OutputFormat::mp3 && ! bexmoor::Lame::get().isLoaded())
        format = (int) bexmoor::OutputFormat::asOriginal;

    outputFormat = (bexmoor::OutputFormat) format;

    if (file.getValue ("view") == "compare")
        setViewMode (RideView::Mode::compare);
}

void MainComponent::settingsChanged()
{
    settings.targetLufs = (float) targetKnob.slider.getValue();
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
    settingsFile->setValue ("outputFormat", (int) outputFormat);
    settingsFile->saveIfNeeded();
}

void MainComponent::showSettingsMenu()
{
}

void MainComponent::showAudioSettings()
{
}
