#include "app/MainComponent.h"

#include "app/ExportName.h"
#include "engine/Render.h"
#include "engine/Texts.h"

void MainComponent::startExport()
{
    if (analysis == nullptr || state != ready)
        return;

    if (cutMode)
    {
        // Handles moved away from the analysed part: the kept part is analysed first, and
        // the plan worker comes back here once its plan exists.
        if (fullAnalysis != nullptr && ! trimIsAnalysed())
        {
            exportAfterCut = true;
            bexmoor::Range kept;

            if (! trimRange (kept))
            {
                resetCut();
                setCutMode (false);
            }
            else
            {
                player->stop();
                startAnalysis (fullAnalysis->info.file, kept);
            }

            return;
        }

        rideButton.setToggleState (true, juce::sendNotification);
    }

    // Only a plan of this analysis and the knobs shown is written; the dialog opens when it comes.
    if (! planIsCurrent())
    {
        exportAfterCut = true;

        if (! planIsOnItsWay())
            requestPlan();

        return;
    }

    SaveRequest request;
    request.recording = analysis->info.file;
    request.extension = bexmoor::exportExtension (outputFormat, request.recording);
    request.format = outputFormat;
    request.analysis = analysis;
    request.plan = plan;

    const auto proposed = bexmoor::proposedExportFile (request.recording, request.extension);
    request.accepted = bexmoor::acceptedExportExtensions (proposed);

    const auto title = bx::tr ("Save the leveled set");
    const auto filter = "*" + proposed.getFileExtension();
    auto chosen = [safeThis = juce::Component::SafePointer<MainComponent> (this), request] (const juce::File& file)
    {
        if (safeThis != nullptr)
            safeThis->saveDialogClosed (file, request);
    };

    if (dialogStandIns.save)
    {
        dialogStandIns.save (title, proposed, filter, std::move (chosen));
        return;
    }

    fileChooser = std::make_unique<juce::FileChooser> (title, proposed, filter);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [chosen] (const juce::FileChooser& chooser) { chosen (chooser.getResult()); });
}

bool MainComponent::stillWanted (const SaveRequest& request) const
{
    // The dialog leaves the window usable: meanwhile another file may have been opened, a
    // trim analysed, a knob turned (its plan perhaps still to come) or an export started.
    return state == ready && analysis != nullptr && plan != nullptr
        && request.analysis.lock() == analysis && request.plan.lock() == plan && planIsCurrent();
}

void MainComponent::saveDialogClosed (juce::File chosen, const SaveRequest& request)
{
    if (chosen.getFullPathName().isEmpty())
        return;

    if (! stillWanted (request))
    {
        saveDialogConfirmed (chosen, request); // says why nothing is exported
        return;
    }

    // A name typed without the export's extension, or with a foreign one, gets it.
    const auto target = bexmoor::withExportExtension (chosen, request.accepted, request.extension);

    if (target.getFullPathName().equalsIgnoreCase (request.recording.getFullPathName()))
    {
        warn ("Bexmoor", bx::tr ("Pick another name: Bexmoor never overwrites the original recording."));
        return;
    }

    // The dialog asked about replacing the name it returned, not about the renamed one.
    if (target != chosen && target.exists())
    {
        auto answer = [safeThis = juce::Component::SafePointer<MainComponent> (this), target, request] (bool replace)
        {
            if (replace && safeThis != nullptr)
                safeThis->saveDialogConfirmed (target, request);
        };

        const auto text = bx::tr ("%1 already exists. Replace it with the leveled set?", target.getFileName());

        if (dialogStandIns.ask)
            dialogStandIns.ask ("Bexmoor", text, bx::tr ("Replace"), std::move (answer));
        else
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Bexmoor", text, bx::tr ("Replace"),
                                                bx::tr ("Cancel"), nullptr,
                                                juce::ModalCallbackFunction::create ([answer] (int button)
                                                                                     { answer (button == 1); }));
        return;
    }

    saveDialogConfirmed (target, request);
}

void MainComponent::saveDialogConfirmed (const juce::File& target, const SaveRequest& request)
{
    // Said, not dropped in silence: the user picked a name and expects a file.
    if (stillWanted (request))
        beginExport (target, request.format);
    else
        warn (bx::tr ("Export failed"), bx::tr ("The set changed while the save dialog was open. Export it again."));
}

void MainComponent::beginExport (const juce::File& target)
{
    beginExport (target, outputFormat);
}

void MainComponent::beginExport (const juce::File& target, bexmoor::OutputFormat format)
{
    if (analysis == nullptr || plan == nullptr)
        return;

    stopWorker();
    player->stop();
    state = exporting;
    busyFileName = target.getFileName();
    busyOverlay.title = bx::tr ("EXPORTING THE LEVELED SET");
    busyOverlay.detail = busyFileName + juce::String::fromUTF8 ("  \xc2\xb7  ") + bexmoor::outputSpec (analysis->info, format).describe();
    busyOverlay.progress = 0.0;
    busyOverlay.startMs = juce::Time::getMillisecondCounterHiRes();
    busyOverlay.showTimeLeft = true;
    busyOverlay.repaint();
    progress = 0.0;
    lastExportPath = {};
    updateControls();
    repaint();

    // The analysis and plan are copied here: a later change does not reach a running export.
    worker = std::thread ([self = this, owner = juce::WeakReference<juce::Component> (this), target,
                           format, exported = analysis, exportedPlan = plan, watch = exportProgressWatch]
    {
        // The component outlives this thread: its destructor joins it.
        const auto error = bexmoor::render (*exported, *exportedPlan, target,
                                            [self, watch] (double fraction)
                                            {
                                                self->progress.store (fraction, std::memory_order_release);
                                                if (watch)
                                                    watch (fraction);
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
        warn (bx::tr ("Export failed"), error);

    updateControls();
    resized();
    repaint();
}

void MainComponent::warn (const juce::String& title, const juce::String& text)
{
    if (dialogStandIns.warn)
        dialogStandIns.warn (title, text);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text);
}
