/*
 * Opening a recorded set and analysing it. A click on the empty drop zone, a dropped file or the
 * file chooser all lead to openFile. openFile checks the file, lets go of the loaded set and calls
 * startAnalysis. startAnalysis runs bexmoor::analyse on a worker thread, which reports progress
 * through the shared progress and cancel values. The result is posted back to the message thread,
 * where analysisFinished keeps it only if the generation still matches. updateControls then brings
 * every knob, button and view in line with the settings, the state and what is loaded.
 */
#include "app/MainComponent.h"

#include "app/AcceptedFiles.h"
#include "app/DroppedFiles.h"
#include "engine/RecordingInputStream.h"
#include "engine/Texts.h"
#include "views/Theme.h"

void MainComponent::mouseUp (const juce::MouseEvent& event)
{
    // Clicks open the chooser only while nothing is loaded and the state is empty; otherwise the
    // main area belongs to the views.
    if (analysis != nullptr || state != empty)
        return;

    // The drop zone: the main area, its right edge from the full width less the margins.
    const auto area = mainArea();
    const auto position = event.getPosition();

    // The x test uses the 16 px margin and the inner width clamped at zero, so a window 32 px wide
    // or less has no clickable zone. The y bounds come from mainArea.
    if (position.x >= 16 && position.x < 16 + juce::jmax (getWidth() - 32, 0)
        && position.y >= area.getY() && position.y < area.getBottom())
        chooseFile();
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Refusing every drag during an export also means fileDragEnter never lights the hover.
    if (state == exporting)
        return false;

    // One item with an accepted extension is enough to accept the whole drag; the rest are sorted
    // out in filesDropped.
    for (const auto& item : files)
        if (bexmoor::hasAcceptedExtension (bexmoor::readDroppedFile (item).file))
            return true;

    return false;
}

void MainComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;

    // Only the first item with an accepted extension is handled, and the loop breaks after it;
    // items without one are passed over silently.
    for (const auto& item : files)
    {
        const auto dropped = bexmoor::readDroppedFile (item);

        if (bexmoor::hasAcceptedExtension (dropped.file))
        {
            // openFile makes its own checks, including the refusal during an export.
            if (dropped.onThisMachine)
                openFile (dropped.file);
            else if (state != exporting) // on another host: refused as a file that isn't here
                message = bx::tr ("%1 isn't a WAV, AIFF, FLAC or MP3 file.", dropped.file.getFileName());

            break;
        }
    }

    repaint();
}

void MainComponent::chooseFile()
{
    if (state == exporting)
        return;

    auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    // The last folder is used only if it is an absolute path to an existing directory; otherwise
    // the user's music folder stays.
    if (settingsFile != nullptr)
    {
        const auto last = settingsFile->getValue ("lastFolder");

        if (juce::File::isAbsolutePath (last) && juce::File (last).isDirectory())
            folder = juce::File (last);
    }

    // The chooser is held in a member so it lives on while the asynchronous dialog is open.
    fileChooser = std::make_unique<juce::FileChooser> (bx::tr ("Open a recorded DJ set"), folder,
                                                       bexmoor::acceptedWildcards);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();

                                  // An empty result path means the dialog was dismissed. The
                                  // SafePointer keeps a callback that arrives after the component
                                  // is gone from touching it.
                                  if (safeThis != nullptr && file.getFullPathName().isNotEmpty() && file.existsAsFile())
                                      safeThis->openFile (file);
                              });
}

void MainComponent::openFile (const juce::File& file)
{
    if (state == exporting)
        return;

    // A pipe would hold the analysis until some writer came, a device never ends, a socket
    // holds no recording: refused before the loaded set is let go. (The analysis refuses
    // one that takes a regular file's place later.)
    if (bexmoor::hasAcceptedExtension (file) && bexmoor::isNeitherFileNorFolder (file))
    {
        message = bx::tr ("Bexmoor can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");
        repaint();
        return;
    }

    // Both refusals come before anything is torn down, so the loaded set and its plan stay usable.
    if (! bexmoor::isOpenableRecording (file))
    {
        message = bx::tr ("%1 isn't a WAV, AIFF, FLAC or MP3 file.", file.getFileName());
        repaint();
        return;
    }

    // The running worker is stopped first, before the player and analysis it may still be feeding
    // are released.
    stopWorker();
    player->unload();
    analysis = nullptr;
    fullAnalysis = nullptr;
    plan = nullptr;
    rideView.setAnalysis (nullptr);

    // Leaving cut mode puts back whatever mode the ride view holds.
    if (cutMode)
    {
        cutMode = false;
        setViewMode (rideView.getMode());
    }

    // An export waiting for a trim belongs to the file that is going away.
    exportAfterCut = false;
    lastExportPath = {};
    message = {};
    // A length of -1 means the whole file: it fails startAnalysis's length >= 0 test, and
    // fullAnalysis has just been cleared anyway.
    startAnalysis (file, { 0, -1 });
}

// A file that cannot be opened though it exists: its name is not text the framework can
// hold. Said as for any file that can't be read; whatever is loaded stays.
void MainComponent::cannotRead()
{
    if (state == exporting)
        return;

    message = bx::tr ("Bexmoor can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");
    repaint();
}

void MainComponent::startAnalysis (const juce::File& file, bexmoor::Range range)
{
    stopWorker();

    // Bumping the generation makes analysisFinished drop any result still posted by an earlier
    // worker.
    ++generation;
    state = analysing;
    busyFileName = file.getFileName();

    const double rate = fullAnalysis != nullptr ? fullAnalysis->info.sampleRate : 0.0;

    // The trim wording needs a whole-file analysis for its sample rate. For example, start 441000
    // and length 882000 at 44100 Hz show as keeping 10 s to 30 s.
    if (fullAnalysis != nullptr && range.length >= 0 && rate > 0.0)
    {
        busyOverlay.title = bx::tr ("CUTTING THE SET");
        busyOverlay.detail = busyFileName + juce::String::fromUTF8 ("  \xc2\xb7  ")
                           + bx::tr ("keeping %1 to %2",
                                     bx::theme::formatTime ((double) range.start / rate, true),
                                     bx::theme::formatTime ((double) (range.start + range.length) / rate, true));
    }
    else
    {
        busyOverlay.title = bx::tr ("LISTENING THROUGH THE SET");
        busyOverlay.detail = busyFileName;
    }

    busyOverlay.showTimeLeft = true;
    busyOverlay.progress = 0.0;
    busyOverlay.startMs = juce::Time::getMillisecondCounterHiRes();
    busyOverlay.repaint();

    progress = 0.0;
    updateControls();
    repaint();

    // The progress callback returns false once cancel is set, which is how the analysis is asked
    // to stop. The result returns through a WeakReference, so it is dropped if the component is
    // gone.
    worker = std::thread ([self = this, file, range, startGeneration = generation,
                           target = juce::WeakReference<juce::Component> (this)]
    {
        juce::String error;
        std::shared_ptr<const bexmoor::Analysis> result =
            bexmoor::analyse (file, error,
                              [self] (double fraction)
                              {
                                  self->progress.store (fraction, std::memory_order_release);
                                  return ! self->cancel.load (std::memory_order_acquire);
                              },
                              range);

        juce::MessageManager::callAsync ([target, startGeneration, result = std::move (result), error]() mutable
        {
            if (auto* component = dynamic_cast<MainComponent*> (target.get()))
                component->analysisFinished (startGeneration, std::move (result), error);
        });
    });
}

void MainComponent::analysisFinished (juce::uint32 resultGeneration,
                                      std::shared_ptr<const bexmoor::Analysis> result,
                                      const juce::String& error)
{
    // A result from an older generation is ignored, whether it succeeded or failed.
    if (resultGeneration != generation)
        return;

    if (result != nullptr)
    {
        analysis = result;
        const auto& info = result->info;
        // Only an analysis covering the whole file becomes fullAnalysis and the cut view's source.
        // The reset button is enabled only after a trim.
        const bool wholeFile = info.startSample <= 0 && info.numSamples >= info.fileLength;

        if (wholeFile)
        {
            fullAnalysis = result;
            cutView.setAnalysis (result);
        }

        cutView.resetButton.setEnabled (! wholeFile);
        plan = nullptr;

        // A finished trim leaves cut mode for the view chosen before it, then resets that choice
        // to lanes.
        if (cutMode)
        {
            cutMode = false;
            setViewMode (viewAfterCut);
            viewAfterCut = RideView::Mode::lanes;
        }

        state = ready;

        // A failed player load only sets the message; the set still counts as ready.
        if (previewEnabled && ! player->load (info))
            message = bx::tr ("Can't play this file.");

        rideView.setAnalysis (result);
        rideView.setLeveled (leveled);
        requestPlan();

        // chooseFile reads this folder back the next time it opens.
        if (settingsFile != nullptr)
            settingsFile->setValue ("lastFolder", info.file.getParentDirectory().getFullPathName());

        grabKeyboardFocus();
    }
    else
    {
        exportAfterCut = false;
        // A failure keeps any previous analysis as ready. A cancellation shows no message.
        state = analysis != nullptr ? ready : empty;
        message = error == "Cancelled." ? juce::String() : error;

        // A knob turned before or during the trim asked for a plan this generation drops:
        // the set kept gets the plan of the knobs shown.
        if (analysis != nullptr && ! planIsCurrent() && ! planIsOnItsWay())
            requestPlan();
    }

    updateControls();
    resized();
    repaint();
}

void MainComponent::updateControls()
{
    // With auto target on and no plan yet, the target knob keeps whatever value it showed.
    if (! settings.autoTarget)
        targetKnob.slider.setValue (settings.targetLufs, juce::dontSendNotification);
    else if (plan != nullptr)
        targetKnob.slider.setValue (plan->autoTargetLufs, juce::dontSendNotification);

    amountKnob.slider.setValue (settings.amount * 100.0, juce::dontSendNotification);
    rangeKnob.slider.setValue (settings.rangeDb, juce::dontSendNotification);
    ceilingKnob.slider.setValue (settings.ceilingDb, juce::dontSendNotification);
    limitKnob.slider.setValue (settings.limitDb, juce::dontSendNotification);
    fadeInKnob.slider.setValue (settings.fadeInSeconds, juce::dontSendNotification);
    fadeOutKnob.slider.setValue (settings.fadeOutSeconds, juce::dontSendNotification);

    autoButton.setToggleState (settings.autoTarget, juce::dontSendNotification);
    // Ride 0 selects smooth, 2 selects tight, and any other value selects normal.
    auto* rideModeButton = settings.ride == 0 ? &smoothButton : settings.ride == 2 ? &tightButton : &normalButton;
    rideModeButton->setToggleState (true, juce::dontSendNotification);
    targetKnob.repaint();

    const bool isReady = state == ready;
    const bool isExporting = state == exporting;
    const bool hasAnalysis = analysis != nullptr;

    playButton.setEnabled (isReady);
    // Export needs a plan for the loaded set: outside cut mode, its sample count must match the
    // analysis's.
    exportButton.setEnabled (isReady && plan != nullptr
                             && (cutMode || (hasAnalysis && plan->numSamples == analysis->info.numSamples)));
    openButton.setEnabled (! isExporting);
    formatButton.setEnabled (! isExporting);

    const bool busy = state == analysing || isExporting;

    // Visibility is changed only when it differs, so the overlay is brought to the front once per
    // busy spell.
    if (busyOverlay.isVisible() != busy)
    {
        busyOverlay.setVisible (busy);

        if (busy)
            busyOverlay.toFront (false);
    }

    // A path that is not absolute becomes a default File, which never exists as a file, so the
    // reveal button stays hidden.
    const juce::File lastExport (juce::File::isAbsolutePath (lastExportPath) ? juce::File (lastExportPath) : juce::File());
    revealButton.setVisible (isReady && lastExportPath.isNotEmpty() && lastExport.existsAsFile());

    for (auto* control : std::initializer_list<juce::Component*> {
             &targetKnob, &amountKnob, &rangeKnob, &limitKnob, &ceilingKnob, &fadeInKnob, &fadeOutKnob,
             &autoButton, &smoothButton, &normalButton, &tightButton })
        control->setEnabled (! isExporting);

    outputMeter.setVisible (hasAnalysis);
    rideButton.setVisible (hasAnalysis);
    compareButton.setVisible (hasAnalysis);

    // Cutting needs a whole-file analysis to cut from.
    cutViewButton.setVisible (hasAnalysis && fullAnalysis != nullptr);
    cutViewButton.setEnabled (isReady);

    rideView.setVisible (hasAnalysis && ! cutMode);
    cutView.setVisible (hasAnalysis && cutMode);

    originalButton.setEnabled (isReady && ! cutMode);
    leveledButton.setEnabled (isReady && ! cutMode);
    rideView.setEnabled (isReady);
}
