/*
 * Handles the keyboard, the periodic timer and the player-facing state of the main window:
 * position, output meter, original or leveled, and cut mode. keyPressed routes keys to export,
 * open, playback, the original/leveled switch, handle placement and seeking. timerCallback shows
 * work progress, stops playback at the end, feeds the meter from the player's atomics and keeps
 * the playhead and position text current. setCutMode swaps the player between the whole file,
 * played unleveled, and the analysed part with its plan, shifting the position by the analysed
 * part's start offset.
 */
#include "app/MainComponent.h"

#include "app/MeterBallistics.h"

namespace
{
bool isLetter (const juce::KeyPress& key, char upperCase)
{
    // Case does not matter: 'e' and 'E' both match 'E'.
    return juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == (juce::juce_wchar) upperCase;
}
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // The command modifier is Ctrl here: Ctrl+E and Ctrl+O work in every state.
    if (mods.isCommandDown())
    {
        if (isLetter (key, 'E'))
        {
            startExport();
            return true;
        }

        if (isLetter (key, 'O'))
        {
            chooseFile();
            return true;
        }
    }

    // All other keys act only when ready; during analysis or export they are passed on.
    if (state != ready)
        return false;

    const int code = key.getKeyCode();

    if (code == juce::KeyPress::spaceKey)
    {
        // Space with a modifier is left to the system.
        if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
            return false;

        togglePlayback();
        return true;
    }

    if (isLetter (key, 'A'))
    {
        // A works in cut mode too; setLeveled then leaves the meter alone.
        setLeveled (false);
        return true;
    }

    if (isLetter (key, 'B'))
    {
        // B is refused in cut mode, where the player has no plan and only the unleveled file
        // plays.
        if (cutMode)
            return false;

        setLeveled (true);
        return true;
    }

    if (isLetter (key, 'I') || isLetter (key, 'O'))
    {
        if (! cutMode)
            return false;

        placeHandleAtPlayhead (isLetter (key, 'I'));
        return true;
    }

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        // Left and right jump 10 s, or 60 s with Shift, and the result stays inside the recording:
        // from 5 s, Left goes to 0.
        const double step = (mods.isShiftDown() ? 60.0 : 10.0) * (code == juce::KeyPress::leftKey ? -1.0 : 1.0);
        const double wanted = player->transport.getCurrentPosition() + step;
        moveTo (wanted < 0.0 ? 0.0 : juce::jmin (wanted, player->transport.getLengthInSeconds()));
        return true;
    }

    if (code == juce::KeyPress::homeKey)
    {
        moveTo (0.0);
        return true;
    }

    return false;
}

void MainComponent::moveTo (double seconds)
{
    player->transport.setPosition (seconds);

    // Only the view on screen gets the new playhead.
    if (cutMode)
        cutView.setPlayhead (seconds);
    else
        rideView.setPlayhead (seconds);

    repaint (transportArea());
}

void MainComponent::placeHandleAtPlayhead (bool startHandle)
{
    // The cut view's own rule, the one its SET START HERE and SET END HERE buttons follow.
    if (startHandle)
        cutView.placeStart (cutView.playhead);
    else
        cutView.placeEnd (cutView.playhead);
}

void MainComponent::timerCallback()
{
    if (state == analysing || state == exporting)
    {
        // During analysis or export only the overlay moves; the worker's progress is clamped to 0
        // through 1.
        busyOverlay.setProgress (juce::jlimit (0.0, 1.0, progress.load (std::memory_order_acquire)));
        return;
    }

    if (analysis == nullptr)
        return;

    auto& transport = player->transport;

    // The transport stops itself only a block after the end; the play button should not wait.
    if (transport.isPlaying() && ! transport.isLooping()
        && transport.getNextReadPosition() >= transport.getTotalLength())
        player->stop();

    updateMeter();

    const bool playing = transport.isPlaying();

    // The play button repaints only when its state really changes, not on every tick.
    if (playButton.playing != playing)
    {
        playButton.playing = playing;
        playButton.repaint();
    }

    if (playing)
    {
        const double position = transport.getCurrentPosition();

        if (cutMode)
            cutView.setPlayhead (position);
        else
            rideView.setPlayhead (position);
    }

    // The position's text changes once a second at most.
    if (const auto text = positionText(); text != shownPosition)
    {
        // Comparing the text keeps the position area from repainting on ticks where it reads the
        // same.
        shownPosition = text;
        repaint (positionArea());
    }
}

void MainComponent::updateMeter()
{
    namespace meter = bexmoor::meter;

    // Exchanged, not read then cleared: a peak the audio thread raises in between stays.
    const float left = meter::peakDb (player->peakLeft.exchange (0.0f));
    const float right = meter::peakDb (player->peakRight.exchange (0.0f));

    const auto now = juce::Time::getMillisecondCounter();
    // The time since the last tick drives each channel's fall and peak-mark hold; each channel
    // keeps its own state.
    const double step = meter::stepSeconds (outputMeter.lastTickMs, now);
    outputMeter.lastTickMs = now;

    const auto l = meter::advance ({ outputMeter.levelLeftDb, outputMeter.peakMarkLeftDb, outputMeter.peakMarkLeftMs },
                                   left, step, now);
    const auto r = meter::advance ({ outputMeter.levelRightDb, outputMeter.peakMarkRightDb, outputMeter.peakMarkRightMs },
                                   right, step, now);

    outputMeter.levelLeftDb = l.levelDb;
    outputMeter.peakMarkLeftDb = l.markDb;
    outputMeter.peakMarkLeftMs = l.markMs;
    outputMeter.levelRightDb = r.levelDb;
    outputMeter.peakMarkRightDb = r.markDb;
    outputMeter.peakMarkRightMs = r.markMs;

    // The maximum peak holds the highest value since playback last started.
    outputMeter.maxPeakDb = juce::jmax (outputMeter.maxPeakDb, left, right);
    outputMeter.momentaryLufs = player->momentaryLufs.load();
    outputMeter.shortTermLufs = player->shortTermLufs.load();
    outputMeter.repaintChanges();
}

void MainComponent::setLeveled (bool leveledOn)
{
    leveled = leveledOn;
    // The player's source switches even in cut mode; only the meter waits.
    player->hearLeveled = leveledOn;
    rideView.setLeveled (leveledOn);

    // In cut mode the whole recording plays unleveled and the meter says so; the choice
    // is kept and shown again when cut mode ends.
    if (! cutMode)
    {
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
    }

    // dontSendNotification keeps originalClicked and leveledClicked from running again.
    originalButton.setToggleState (! leveledOn, juce::dontSendNotification);
    leveledButton.setToggleState (leveledOn, juce::dontSendNotification);
}

void MainComponent::setCutMode (bool on)
{
    // Nothing happens when already in the asked mode; entering needs the whole-file analysis.
    if (cutMode == on || (on && fullAnalysis == nullptr))
        return;

    auto& transport = player->transport;
    const bool wasPlaying = transport.isPlaying();
    // Read before anything changes: the seconds from the file's start to the analysed part.
    const double offset = analysedOffset();

    if (on)
    {
        // An export that waited for a plan is given up: the user went back to trimming.
        exportAfterCut = false;

        // The player takes the whole file, unleveled; the position moves with it.
        const double position = transport.getCurrentPosition();
        cutMode = true;

        if (previewEnabled)
            player->load (fullAnalysis->info);

        player->setPlan (nullptr);
        // 30 s into a trim that starts at 120 s becomes 150 s in the whole file.
        const double wholeFilePosition = offset + position;
        transport.setPosition (wholeFilePosition);
        cutView.setPlayhead (wholeFilePosition);

        outputMeter.leveled = false;
        outputMeter.hasStats = false;
        outputMeter.repaint();
        cutViewButton.setToggleState (true, juce::dontSendNotification);
    }
    else
    {
        const auto& info = analysis->info;
        const double length = info.sampleRate > 0.0 ? (double) info.numSamples / info.sampleRate : 0.0;
        const double wanted = transport.getCurrentPosition() - offset;
        // Back in the analysed part, the position is the file position minus the offset, clamped
        // to its length: 100 s in the file with an offset of 120 s becomes 0.
        const double position = wanted < 0.0 ? 0.0 : juce::jmin (wanted, length);
        cutMode = false;

        if (previewEnabled)
            player->load (info);

        player->setPlan (plan);
        transport.setPosition (position);
        rideView.setPlayhead (position);
        // Re-applying the kept choice restores the meter's statistics, which were cleared on
        // entry.
        setLeveled (leveled);

        // The view buttons show the view that is shown: CUT LEFT / RIGHT goes out.
        setViewMode (rideView.getMode());
    }

    // Playback resumes on the new source when it was running before.
    if (wasPlaying)
        player->play();

    updateControls();
    repaint();
}

void MainComponent::resetCut()
{
    // Nothing to reset without a whole-file analysis, or when it is already the active one.
    if (fullAnalysis == nullptr || fullAnalysis == analysis)
        return;

    // A plan of the trim still under way is dropped when it arrives.
    ++generation;
    analysis = fullAnalysis;
    plan = nullptr;

    rideView.setAnalysis (analysis);
    rideView.setLeveled (leveled);

    const auto& info = fullAnalysis->info;
    const double whole = info.sampleRate > 0.0 ? (double) info.numSamples / info.sampleRate : 0.0;
    const double duration = cutView.duration();
    cutView.cutStart = 0.0;
    // The end handle is the whole length clamped between min(10, duration) and the view's
    // duration: a 3600 s file with a 3600 s view ends at 3600.
    cutView.cutEnd = juce::jlimit (juce::jmin (10.0, duration), duration, whole);
    cutView.repaint();
    cutView.resetButton.setEnabled (false);

    requestPlan();
    updateControls();
    repaint();
}

void MainComponent::setViewMode (RideView::Mode mode)
{
    rideView.setMode (mode);
    rideButton.setToggleState (mode == RideView::Mode::lanes, juce::dontSendNotification);
    compareButton.setToggleState (mode == RideView::Mode::compare, juce::dontSendNotification);

    // Only ride or compare is stored, and only when a settings file exists.
    if (settingsFile != nullptr)
        settingsFile->setValue ("view", mode == RideView::Mode::compare ? "compare" : "ride");
}

double MainComponent::analysedOffset() const
{
    if (analysis == nullptr || analysis->info.sampleRate <= 0.0)
        return 0.0;

    // The analysed part's start in seconds: sample 480000 at 48000 Hz is 10 s.
    return (double) analysis->info.startSample / analysis->info.sampleRate;
}
