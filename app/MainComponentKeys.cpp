#include "app/MainComponent.h"

bool MainComponent::keyPressed (const juce::KeyPress&)
{
    return false;
}

void MainComponent::timerCallback()
{
    if (state == analysing || state == exporting)
    {
        busyOverlay.progress = juce::jlimit (0.0, 1.0, progress.load (std::memory_order_acquire));
        busyOverlay.repaint();
    }
}

void MainComponent::setLeveled (bool leveledOn)
{
    leveled = leveledOn;
    player->hearLeveled = leveledOn;
    rideView.setLeveled (leveledOn);
    outputMeter.leveled = leveledOn;
    outputMeter.hasStats = plan != nullptr;

    if (plan != nullptr)
    {
        outputMeter.wholeSetLufs = leveledOn ? plan->loudnessAfter : plan->loudnessBefore;
        outputMeter.truePeakDb = leveledOn ? plan->truePeakAfter : plan->truePeakBefore;
        outputMeter.targetMarkLufs = plan->effectiveTargetLufs;
        outputMeter.ceilingDb = settings.ceilingDb;
    }

    outputMeter.repaint();
    originalButton.setToggleState (! leveledOn, juce::dontSendNotification);
    leveledButton.setToggleState (leveledOn, juce::dontSendNotification);
}

void MainComponent::setCutMode (bool)
{
}

void MainComponent::resetCut()
{
}

void MainComponent::setViewMode (RideView::Mode mode)
{
    rideView.setMode (mode);
    rideButton.setToggleState (mode == RideView::Mode::lanes, juce::dontSendNotification);
    compareButton.setToggleState (mode == RideView::Mode::compare, juce::dontSendNotification);

    if (settingsFile != nullptr)
        settingsFile->setValue ("view", mode == RideView::Mode::compare ? "compare" : "ride");
}

void MainComponent::moveTo (double seconds)
{
    player->transport.setPosition (seconds);
}

void MainComponent::placeHandleAtPlayhead (bool)
{
}

void MainComponent::updateMeter()
{
}

double MainComponent::analysedOffset() const
{
    if (analysis == nullptr || analysis->info.sampleRate <= 0.0)
        return 0.0;

    return (double) analysis->info.startSample / analysis->info.sampleRate;
}
