/*
 * Turns knob values into display text, puts translated labels and tooltips on the window's buttons
 * and knobs, recolours them for the skin, and handles the clicks and seeks of the transport, view
 * and trim controls. Most click handlers write into settings and call settingsChanged, or move the
 * player's transport and then the matching view's playhead. Trimming works with two analyses:
 * fullAnalysis covers the whole file and analysis covers the part kept. trimRange turns the cut
 * view's handle times into a sample range, trimIsAnalysed checks whether analysis already matches
 * them, and applyCut starts a new analysis when it does not.
 */
#include "app/MainComponent.h"

#include "app/RevealFile.h"
#include "engine/Texts.h"
#include "views/Theme.h"

juce::String MainComponent::targetText (double value)
{
    // The value is narrowed to float and shown with one decimal; its sign is left to the theme's
    // minus helper.
    return bx::theme::minus ((float) value, 1) + " LUFS";
}

juce::String MainComponent::amountText (double value)
{
    // Rounded to a whole percent, so 49.6 shows as 50 %.
    return juce::String (juce::roundToInt (value)) + " %";
}

juce::String MainComponent::rangeText (double value)
{
    // The number keeps one decimal, so 6.04 becomes 6.0 dB.
    return juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String (value, 1) + " dB";
}

juce::String MainComponent::limitText (double value)
{
    // Values under 0.05 read as OFF, since one decimal would show them as 0.0; 2.0 reads as max
    // 2.0 dB.
    return value < 0.05 ? bx::tr ("OFF") : bx::tr ("max %1 dB", juce::String (value, 1));
}

juce::String MainComponent::ceilingText (double value)
{
    return bx::theme::minus ((float) value, 1) + " dBTP";
}

juce::String MainComponent::fadeText (double value)
{
    // Under half a second reads as OFF; anything else is rounded to whole seconds, so 7.6 shows as
    // 8 s.
    return value < 0.5 ? bx::tr ("OFF") : bx::tr ("%1 s", juce::String (juce::roundToInt (value)));
}

void MainComponent::applyLanguage()
{
    // The format button's text and tooltip are translated there as well.
    updateFormatButton();

    // Rows hold untranslated source keys; label translates them on every call, so a language
    // switch only has to run this method again.
    struct Row
    {
        juce::Button& button;
        const char* text;    // nullptr: a drawn glyph, no text
        const char* tooltip; // nullptr: none
    };

    // The command modifier is Ctrl on this system, and the file manager is a folder.
    const auto label = [] (juce::Button& button, const Row& row)
    {
        if (row.text != nullptr)
        {
            const auto text = bx::tr (row.text);

            if (button.getButtonText() != text)
                button.setButtonText (text);
        }

        // A null tooltip clears the earlier one instead of leaving text in the previous language.
        button.setTooltip (row.tooltip != nullptr ? bx::tr (row.tooltip) : juce::String());
    };

    const Row viewButtons[] = {
        { rideButton, "RIDE", "The waveform with the loudness and the fader ride" },
        { compareButton, "BEFORE / AFTER", "The waveform before and after, one above the other" },
        { cutViewButton, "CUT LEFT / RIGHT", "Choose the part of the recording to keep: cut off the start and the end" },
    };

    for (const auto& row : viewButtons)
        label (row.button, row);

    // The cut view translates its own buttons.
    cutView.applyLanguage();

    const Row buttons[] = {
        { autoButton, "AUTO", "Use the set's own typical track level as the target." },
        { smoothButton, "SMOOTH",
          "Slow, gentle fader moves. Quiet stretches up to about 2 \xc2\xbd minutes inside a track count as breakdowns and are left alone." },
        { normalButton, "NORMAL",
          "The usual choice. Quiet stretches up to about 2 minutes count as breakdowns and are left alone." },
        { tightButton, "TIGHT",
          "Faster fader moves that follow shorter changes. Only quiet stretches under about 1 \xc2\xbc minutes count as breakdowns." },
        { playButton, nullptr, "Play / pause (space bar)" },
        { originalButton, "ORIGINAL", "Hear the original recording (key A)" },
        { leveledButton, "LEVELED", "Hear the leveled set (key B)" },
        { exportButton, "EXPORT",
          "Write the leveled set as a new file, in exactly the same format as the original (Ctrl+E)" },
        { openButton, "OPEN SET", "Open a recorded set: WAV, AIFF, FLAC or MP3 (Ctrl+O)" },
        { settingsButton, "SETTINGS", nullptr },
        { busyOverlay.cancelButton, "CANCEL", nullptr },
        { revealButton, "SHOW IN FOLDER", nullptr },
    };

    for (const auto& row : buttons)
        label (row.button, row);

    const std::pair<juce::Slider&, const char*> knobs[] = {
        { targetKnob.slider,
          "The level every track is brought to: the short-term loudness of its full parts. AUTO uses the set's own typical track level, so the set as a whole stays as loud as it was." },
        { amountKnob.slider,
          "How much of the correction is applied. 100 % brings every track to the target, 50 % halves the differences." },
        { rangeKnob.slider, "The most Bexmoor will boost or cut anywhere in the set." },
        { ceilingKnob.slider, "The highest true peak in the new file. Nothing goes over it." },
        { fadeInKnob.slider, "Fade in from where the music starts. OFF: the set starts as it was recorded." },
        { fadeOutKnob.slider,
          "Fade out to where the music ends (the silence after it stays silent). OFF: the set ends as it was recorded." },
        { limitKnob.slider,
          "The most the safety limiter may ever take off a peak. Bexmoor never lifts a quiet part further than its peaks allow, so the limiter stays under this. OFF: no limiting at all, the ride stops at the ceiling." },
    };

    // Each pair binds the slider by reference, so the tooltip lands on the knob itself.
    for (const auto& [slider, tooltip] : knobs)
        slider.setTooltip (bx::tr (tooltip));

    outputMeter.setTooltip (bx::tr ("The output as you hear it. Click to reset the peak."));
    updateNotice.applyLanguage();

    // Captions and value texts are translated when painted.
    for (auto* child : getChildren())
        child->repaint();

    // The component's own painted texts are translated at paint time too.
    repaint();
}

void MainComponent::applySkinColours()
{
    // The look-and-feel takes the new colours first; the buttons below then get the colours that
    // differ from it.
    lookAndFeel.refreshColours();

    // EXPORT and the notice's DOWNLOAD are the accent pair: the main action of each place.
    for (auto* button : { &exportButton, &updateNotice.downloadButton })
    {
        button->setColour (juce::TextButton::buttonColourId, bx::theme::accent);
        button->setColour (juce::TextButton::textColourOffId, BexmoorLookAndFeel::onAccentText());
    }

    originalButton.setColour (juce::TextButton::buttonOnColourId, bx::theme::before);

    for (auto* button : { &rideButton, &compareButton, &cutViewButton })
        button->setColour (juce::TextButton::buttonColourId, bx::theme::lane);

    cutView.applyLanguage();

    for (auto* child : getChildren())
        child->repaint();
}

void MainComponent::updateFormatButton()
{
    // The text is compared before it is set, so an unchanged format name leaves the button as it
    // is.
    const auto text = bexmoor::formatName (outputFormat) + juce::String (juce::CharPointer_UTF8 (" \xe2\x96\xbe"));

    if (formatButton.getButtonText() != text)
        formatButton.setButtonText (text);

    formatButton.setTooltip (bx::tr ("The file format of the export: the same as the original, or WAV, AIFF, FLAC or MP3 (320 kb/s; MP3 exports level to -1 dBTP at most)"));
}

void MainComponent::chooseView (RideView::Mode mode)
{
    // With both analyses loaded in cut mode there are two outcomes. If the handles still match the
    // analysed part, cut mode ends at once. Otherwise applyCut runs; when it cannot start because
    // the state is not ready, cut mode stays on and the view is left unchanged.
    if (cutMode && fullAnalysis != nullptr && analysis != nullptr)
    {
        if (trimIsAnalysed())
        {
            setCutMode (false);
            setViewMode (mode);
            return;
        }

        // The analysis of a new trim ends cut mode and shows viewAfterCut; handles that keep
        // the whole file leave cut mode at once.
        viewAfterCut = mode;
        applyCut();

        if (! cutMode)
            setViewMode (mode);

        return;
    }

    setCutMode (false);
    setViewMode (mode);
}

void MainComponent::targetKnobChanged()
{
    // A target set by hand switches AUTO off before the settings are passed on.
    settings.autoTarget = false;
    settingsChanged();
}

void MainComponent::autoClicked()
{
    settings.autoTarget = autoButton.getToggleState();
    settingsChanged();
}

void MainComponent::rideModeClicked (int mode)
{
    // 0 picks SMOOTH, 2 TIGHT, anything else NORMAL; the mode is stored only when the click left
    // that button on.
    auto* button = mode == 0 ? &smoothButton : mode == 2 ? &tightButton : &normalButton;

    if (button->getToggleState())
    {
        settings.ride = mode;
        settingsChanged();
    }
}

void MainComponent::playClicked()
{
    // Outside the ready state the play button does nothing.
    if (state == ready)
        togglePlayback();
}

void MainComponent::togglePlayback()
{
    if (player->transport.isPlaying())
    {
        player->stop();
    }
    else
    {
        // The peak hold restarts from -120 dB each time playback starts.
        outputMeter.maxPeakDb = -120.0f;
        outputMeter.repaint();

        // An output that went away is opened again first; when none opens, the words are
        // the audio-output dialog's.
        if (const auto error = player->play(); error.isNotEmpty())
            warn (TRANS ("Error when trying to open audio device!"), error);
    }
}

void MainComponent::originalClicked()
{
    // Acts only when the click left this button on, so a click that turns it off changes nothing.
    if (originalButton.getToggleState())
        setLeveled (false);
}

void MainComponent::leveledClicked()
{
    if (leveledButton.getToggleState())
        setLeveled (true);
}

void MainComponent::revealClicked()
{
    // The file may have gone since the export; then there is nothing to show.
    if (! bexmoor::reveal::canShow (lastExportPath))
        return;

    // The file manager may take a moment to answer: never on the message thread.
    revealer.reveal (juce::File (lastExportPath));
}

void MainComponent::cancelClicked()
{
    // Only raises the flag; the export's progress callback reads it and returns false once it is
    // set.
    cancel = true;
}

void MainComponent::rideViewSeek (double seconds)
{
    // The transport and the ride view's playhead move together, and only the transport strip is
    // repainted.
    player->transport.setPosition (seconds);
    rideView.setPlayhead (seconds);
    repaint (transportArea());
}

void MainComponent::cutViewSeek (double seconds)
{
    player->transport.setPosition (seconds);
    cutView.setPlayhead (seconds);
    repaint (transportArea());
}

void MainComponent::applyCut()
{
    // A waiting export-after-cut is dropped whenever no trim can be analysed now.
    if (fullAnalysis == nullptr || state != ready)
    {
        exportAfterCut = false;
        return;
    }

    bexmoor::Range range;

    if (! trimRange (range))
    {
        // Handles at both ends: back to the whole file, nothing to analyse.
        resetCut();
        setCutMode (false);
        return;
    }

    // Playback stops first; the analysis gets the original file and the kept sample range.
    player->stop();
    startAnalysis (fullAnalysis->info.file, range);
}

bool MainComponent::trimRange (bexmoor::Range& range) const
{
    if (fullAnalysis == nullptr)
        return false;

    const double rate = fullAnalysis->info.sampleRate;
    const auto total = fullAnalysis->info.numSamples;
    // Handle times become sample indices by rounding: at 48000 Hz, a start handle at 12.5 s is
    // sample 600000.
    const auto first = (juce::int64) std::llround (cutView.cutStart * rate);
    const auto end = (juce::int64) std::llround (cutView.cutEnd * rate);

    // A start at or before the first sample and an end at or past the last means nothing is
    // trimmed.
    if (first <= 0 && end >= total)
        return false;

    // The end is capped at the file's length: with total 1000000 and handles at samples 600000 and
    // 1200000, the range is {600000, 400000}.
    range = { first, juce::jmin (end, total) - first };
    return true;
}

bool MainComponent::trimIsAnalysed() const
{
    // Without a positive sample rate the handle times cannot be converted, so the trim counts as
    // not analysed.
    if (fullAnalysis == nullptr || analysis == nullptr || fullAnalysis->info.sampleRate <= 0.0)
        return false;

    const double rate = fullAnalysis->info.sampleRate;
    const auto& info = analysis->info;
    // Both handles must lie within 0.05 s of the analysed part's bounds: for an analysis starting
    // at sample 480000 at 48000 Hz, a start handle between 9.95 and 10.05 s matches.
    return std::abs (cutView.cutStart - (double) info.startSample / rate) <= 0.05
        && std::abs (cutView.cutEnd - (double) (info.startSample + info.numSamples) / rate) <= 0.05;
}
