#include "app/MainComponent.h"

#include "engine/Texts.h"
#include "views/Theme.h"

juce::String MainComponent::targetText (double value)
{
    return bx::theme::minus ((float) value, 1) + " LUFS";
}

juce::String MainComponent::amountText (double value)
{
    return juce::String (juce::roundToInt (value)) + " %";
}

juce::String MainComponent::rangeText (double value)
{
    return juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String (value, 1) + " dB";
}

juce::String MainComponent::limitText (double value)
{
    return value < 0.05 ? bx::tr ("OFF") : bx::tr ("max %1 dB", juce::String (value, 1));
}

juce::String MainComponent::ceilingText (double value)
{
    return bx::theme::minus ((float) value, 1) + " dBTP";
}

juce::String MainComponent::fadeText (double value)
{
    return value < 0.5 ? bx::tr ("OFF") : bx::tr ("%1 s", juce::String (juce::roundToInt (value)));
}

void MainComponent::applyLanguage()
{
    updateFormatButton();

    for (auto* button : std::initializer_list<juce::Button*> {
             &rideButton, &compareButton, &cutViewButton, &autoButton, &smoothButton, &normalButton,
             &tightButton, &originalButton, &leveledButton, &exportButton, &openButton, &settingsButton,
             &busyOverlay.cancelButton, &revealButton })
    {
        const auto text = bx::tr (button->getName().toRawUTF8());

        if (button->getButtonText() != text)
            button->setButtonText (text);
    }

    cutView.applyLanguage();
    updateNotice.applyLanguage();
    repaint();
}

void MainComponent::applySkinColours()
{
}

void MainComponent::updateFormatButton()
{
    formatButton.setButtonText (bexmoor::formatName (outputFormat));
}

void MainComponent::chooseView (RideView::Mode mode)
{
    setCutMode (false);
    setViewMode (mode);
}

void MainComponent::targetKnobChanged()
{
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
    auto* button = mode == 0 ? &smoothButton : mode == 2 ? &tightButton : &normalButton;

    if (button->getToggleState())
    {
        settings.ride = mode;
        settingsChanged();
    }
}

void MainComponent::playClicked()
{
    if (state == ready)
        togglePlayback();
}

void MainComponent::togglePlayback()
{
    if (player->transport.isPlaying())
    {
        player->transport.stop();
    }
    else
    {
        outputMeter.maxPeakDb = -120.0f;
        outputMeter.repaint();
        player->play();
    }
}

void MainComponent::originalClicked()
{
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
}

void MainComponent::cancelClicked()
{
    cancel = true;
}

void MainComponent::rideViewSeek (double seconds)
{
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
    exportAfterCut = false;
}

bool MainComponent::trimRange (bexmoor::Range& range) const
{
    if (fullAnalysis == nullptr)
        return false;

    const double rate = fullAnalysis->info.sampleRate;
    const auto total = fullAnalysis->info.numSamples;
    const auto first = (juce::int64) std::llround (cutView.cutStart * rate);
    const auto end = (juce::int64) std::llround (cutView.cutEnd * rate);

    if (first <= 0 && end >= total)
        return false;

    range = { first, juce::jmin (end, total) - first };
    return true;
}

bool MainComponent::trimIsAnalysed() const
{
    if (fullAnalysis == nullptr || analysis == nullptr || fullAnalysis->info.sampleRate <= 0.0)
        return false;

    const double rate = fullAnalysis->info.sampleRate;
    const auto& info = analysis->info;
    return std::abs (cutView.cutStart - (double) info.startSample / rate) <= 0.05
        && std::abs (cutView.cutEnd - (double) (info.startSample + info.numSamples) / rate) <= 0.05;
}
