/*
 * Builds the export-format pop-up, shows it anchored to the format button and applies the choice.
 * Item ids are the format values plus one, and formatMenuChosen subtracts one again. With a
 * recording loaded each entry shows the output it would produce; the MP3 entry is disabled while
 * the encoder is not loaded. A choice is saved to the preferences and shown on the button, and a
 * new plan is requested only when the choice moves into or out of MP3.
 */
#include "app/MainComponent.h"

#include "engine/Lame.h"
#include "engine/Texts.h"

// The items' ids are the formats' values plus one; 0 is a dismissed menu.
juce::PopupMenu MainComponent::formatMenu() const
{
    using bexmoor::OutputFormat;

    const bool hasRecording = analysis != nullptr;
    const bool hasEncoder = bexmoor::Lame::get().isLoaded();

    const auto describe = [this] (OutputFormat format)
    {
        // Called only when hasRecording is true, because it reads analysis.
        return bexmoor::outputSpec (analysis->info, format).describe();
    };

    const auto add = [this] (juce::PopupMenu& menu, OutputFormat format, const juce::String& label, bool enabled)
    {
        // The current format gets the tick mark.
        menu.addItem ((int) format + 1, label, enabled, outputFormat == format);
    };

    juce::PopupMenu menu;
    menu.addSectionHeader (bx::tr ("EXPORT FORMAT"));
    add (menu, OutputFormat::asOriginal,
         hasRecording ? bx::tr ("As the original (%1)", describe (OutputFormat::asOriginal)) : bx::tr ("As the original"),
         true);
    add (menu, OutputFormat::wav, hasRecording ? describe (OutputFormat::wav) : "WAV", true);
    add (menu, OutputFormat::aiff, hasRecording ? describe (OutputFormat::aiff) : "AIFF", true);
    add (menu, OutputFormat::flac, hasRecording ? describe (OutputFormat::flac) : "FLAC", true);

    // MP3 exports are leveled to at most -1 dBTP: decoders overshoot.
    auto mp3 = juce::String (juce::CharPointer_UTF8 ("MP3 \xc2\xb7 320 kb/s  ("))
             + bx::tr ("ceiling %1 dBTP", juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + juce::String (1.0, 1))
             + ")";

    if (! hasEncoder)
        mp3 += "  " + bx::tr ("(the encoder is missing)");

    add (menu, OutputFormat::mp3, mp3, hasEncoder);
    return menu;
}

void MainComponent::showFormatMenu()
{
    formatMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&formatButton),
                                [safeThis = juce::Component::SafePointer<MainComponent> (this)] (int id)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->formatMenuChosen (id);
                                });
}

void MainComponent::formatMenuChosen (int id)
{
    // Only ids 1 to 5 are accepted; 0 from a dismissed menu returns here.
    if (id < 1 || id > 5)
        return;

    const auto chosen = (bexmoor::OutputFormat) (id - 1);
    const auto mp3 = bexmoor::OutputFormat::mp3;

    // MP3 is refused without a loaded encoder, even when it was picked.
    if (chosen == mp3 && ! bexmoor::Lame::get().isLoaded())
        return;

    // Only MP3 changes the plan: its ceiling is capped at -1 dBTP.
    const bool switches = (chosen == mp3) != (outputFormat == mp3);
    outputFormat = chosen;
    savePreferences();
    updateFormatButton();

    if (switches)
        requestPlan();

    repaint();
}
