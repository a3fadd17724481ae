#include "app/MainComponent.h"

#include "engine/Render.h"
#include "engine/Texts.h"

void MainComponent::startExport()
{
}

void MainComponent::beginExport (const juce::File& target)
{
    if (analysis == nullptr || plan == nullptr)
        return;

    stopWorker();
    player->transport.stop();
    state = exporting;
    busyFileName = target.getFileName();
    busyOverlay.title = bx::tr ("EXPORTING THE LEVELED SET");
    busyOverlay.detail = busyFileName + juce::String::fromUTF8 ("  \xc2\xb7  ") + bexmoor::outputSpec (analysis->info, outputFormat).describe();
    busyOverlay.progress = 0.0;
    busyOverlay.startMs = juce::Time::getMillisecondCounterHiRes();
    busyOverlay.showTimeLeft = true;
    busyOverlay.repaint();
    progress = 0.0;
    lastExportPath = {};
    updateControls();
    repaint();

    worker = std::thread ([self = this, owner = juce::WeakReference<juce::Component> (this), target,
                           format = outputFormat, exported = analysis, exportedPlan = plan]
    {
        const auto error = bexmoor::render (*exported, *exportedPlan, target,
                                            [self] (double fraction)
                                            {
                                                self->progress.store (fraction, std::memory_order_release);
                                                return ! self->cancel.load (std::memory_order_acquire);
                                            },
                                            format);

        juce::MessageManager::callAsync ([owner, error, target]
        {
            if (auto* component = dynamic_cast<MainComponent*> (owner.get()))
                component->exportFinished (error, target);
        });
    });
}

void MainComponent::exportFinished (const juce::String& error, const juce::File& target)
{
    if (state != exporting)
        return;

    state = ready;

    if (error.isEmpty())
        lastExportPath = target.getFullPathName();
    else if (error != "Cancelled.")
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, bx::tr ("Export failed"), error);

    updateControls();
    resized();
    repaint();
}
