#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/RevealFile.h"
#include "app/SettingsFile.h"
#include "app/UpdateRequests.h"
#include "engine/Analysis.h"
#include "engine/OutputFormat.h"
#include "engine/Plan.h"
#include "engine/Player.h"
#include "views/BusyOverlay.h"
#include "views/CutView.h"
#include "views/Knob.h"
#include "views/LookAndFeel.h"
#include "views/OutputMeter.h"
#include "views/PlayButton.h"
#include "views/RideView.h"
#include "views/UpdateNotice.h"

// The whole content of the main window and the controller of the program: it owns the
// settings file, the preview player, the plan worker, the one worker thread (an analysis
// or an export), the current analysis and plan, the leveling settings and every view and
// control. Everything runs on the message thread except the two worker threads, which
// reach it only through `progress`, `cancel` and calls posted back with a weak reference.
//
// The definitions are split by concern: construction and teardown (MainComponent.cpp),
// opening and analysis (MainComponentOpening.cpp), the plan worker (PlanWorker.cpp),
// export (MainComponentExport.cpp), keys, timer, A/B and cut mode (MainComponentKeys.cpp),
// the controls (MainComponentControls.cpp), the settings file and menu
// (MainComponentSettings.cpp), the export format menu (MainComponentFormatMenu.cpp), the
// update check (MainComponentUpdates.cpp), painting and layout (MainComponentPaint.cpp).
class MainComponent : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public juce::Timer
{
public:
    enum State : juce::int32
    {
        empty = 0,     // nothing loaded
        analysing = 1, // the worker thread runs an analysis
        ready = 2,     // an analysis is loaded and the worker thread is idle
        exporting = 3  // the worker thread runs an export
    };

    class PlanWorker;

    // standalone: the application's own content. Tests pass false: no desktop-wide
    // look-and-feel, no settings file, no audio device, no update checks.
    explicit MainComponent (bool isStandalone = true);
    ~MainComponent() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void timerCallback() override;

    // Opening and analysis.
    void openFile (const juce::File& file);
    void cannotRead();
    void startAnalysis (const juce::File& file, bexmoor::Range range);
    void updateControls();
    void chooseFile();

    // Planning.
    void requestPlan();

    // Export.
    void startExport();

    // Keys, A/B and cut mode.
    void setLeveled (bool leveledOn);
    void setCutMode (bool on);
    void resetCut();
    void setViewMode (RideView::Mode mode);

    // Controls.
    void applyLanguage();
    void applySkinColours();
    void updateFormatButton();
    void chooseView (RideView::Mode mode);

    // Settings file, settings menu and audio output.
    void settingsChanged();
    void savePreferences();
    void showSettingsMenu();
    void showAudioSettings();

    // Export format menu.
    void showFormatMenu();

    // Update check.
    void checkForUpdates (bool manual);
    void startAutomaticUpdateCheck();

private:
    friend struct MainComponentTestAccess;

    // Construction steps that belong to the settings file: the skin and the language from
    // a short-lived copy of the file, then everything else from the file kept open.
    static void loadSkinAndLanguage (const juce::PropertiesFile& file);
    void loadPreferences();
    // Reads the stored skin and language before any member is built; gives back its argument.
    static bool withStoredLook (bool isStandalone);

    // The results of the worker thread and of the plan worker, on the message thread.
    void analysisFinished (juce::uint32 resultGeneration,
                           std::shared_ptr<const bexmoor::Analysis> result,
                           const juce::String& error);
    struct PlanSource;
    void planFinished (const PlanSource& source, std::shared_ptr<const bexmoor::Plan> result);

    // Planning: the settings a plan is asked for with (the knobs, the ceiling capped for an
    // MP3 export); whether the plan held was made for the analysis and the knobs now
    // current; whether the newest request is for them and its plan still to come.
    bexmoor::Settings plannedSettings() const;
    bool planIsCurrent() const;
    bool planIsOnItsWay() const;

    // Export: renders the current analysis and plan into target on the worker thread,
    // and takes the result back on the message thread.
    void beginExport (const juce::File& target);
    void exportFinished (const juce::String& error, const juce::File& target);

    // Deletes every open dialog and menu: they may hold the player's device manager.
    void closeDialogsAndMenus();

    // Cancels and joins the worker thread when it can be joined, then clears the flag.
    void stopWorker();

    // Handlers of the controls.
    void targetKnobChanged();
    void autoClicked();
    void rideModeClicked (int mode);
    void playClicked();
    void togglePlayback();
    void originalClicked();
    void leveledClicked();
    void revealClicked();
    void cancelClicked();
    void rideViewSeek (double seconds);
    void cutViewSeek (double seconds);
    void applyCut();
    // The kept part of the cut view's handles, in samples of the whole file; false when
    // the handles keep the whole file.
    bool trimRange (bexmoor::Range& range) const;
    // The handles sit on the analysed part (within 0.05 s at both ends).
    bool trimIsAnalysed() const;

    // Value texts of the knobs.
    static juce::String targetText (double value);
    static juce::String amountText (double value);
    static juce::String rangeText (double value);
    static juce::String limitText (double value);
    static juce::String ceilingText (double value);
    static juce::String fadeText (double value);

    // Keys and timer.
    void moveTo (double seconds);
    void placeHandleAtPlayhead (bool startHandle);
    void updateMeter();
    // Seconds of the file before the analysed part.
    double analysedOffset() const;

    // Update check.
    void skipRelease (const bexmoor::updates::Release& release);

    // Painting and layout.
    void drawStats (juce::Graphics& g, juce::Rectangle<int> area) const;
    juce::Rectangle<int> mainArea() const;
    juce::Rectangle<int> transportArea() const;
    // The band of the knob panel and the RESULT panel, repainted when a plan arrives.
    juce::Rectangle<int> resultBand() const;
    // The playing position as the transport strip shows it, and where.
    juce::String positionText() const;
    juce::Rectangle<int> positionArea() const;

    bool standalone = true;
    bool previewEnabled = true;
    BexmoorLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 600 };
    std::unique_ptr<bexmoor::SettingsFile> settingsFile;
    std::unique_ptr<Player> player;
    std::unique_ptr<PlanWorker> planWorker;
    std::shared_ptr<const bexmoor::Analysis> analysis;
    std::shared_ptr<const bexmoor::Plan> plan;

    // What a plan was asked for with; a plan counts only for the analysis it was made from.
    struct PlanSource
    {
        std::weak_ptr<const bexmoor::Analysis> analysis;
        bexmoor::Settings settings;
        juce::uint32 generation = 0;
    };

    PlanSource planSource;  // of `plan`
    PlanSource lastRequest; // of the newest request to the plan worker
    bexmoor::Settings settings;
    juce::uint32 generation = 0;
    State state = empty;
    juce::String message; // shown in the drop zone, and in the header while a set is loaded
    juce::String busyFileName;
    std::atomic<double> progress { 0.0 };
    std::atomic<bool> cancel { false };
    std::thread worker;
    bool dragHover = false;
    juce::String lastExportPath;
    std::unique_ptr<juce::FileChooser> fileChooser;
    RideView rideView;
    OutputMeter outputMeter;
    juce::TextButton rideButton { "RIDE" };
    juce::TextButton compareButton { "BEFORE / AFTER" };
    juce::TextButton cutViewButton { "CUT LEFT / RIGHT" };
    CutView cutView;
    std::shared_ptr<const bexmoor::Analysis> fullAnalysis;
    bool cutMode = false;
    bool exportAfterCut = false; // an export waits for a trim's analysis or for the plan of the knobs
    RideView::Mode viewAfterCut = RideView::Mode::lanes;
    Knob targetKnob { "TARGET", -24.0, -6.0, 0.1, -14.0, targetText };
    Knob amountKnob { "AMOUNT", 0.0, 100.0, 1.0, 100.0, amountText };
    Knob rangeKnob { "RANGE", 1.0, 12.0, 0.5, 6.0, rangeText };
    Knob limitKnob { "LIMIT", 0.0, 6.0, 0.1, 1.0, limitText };
    Knob ceilingKnob { "CEILING", -3.0, 0.0, 0.1, -0.1, ceilingText };
    MiniKnob fadeInKnob { "IN", 0.0, 60.0, 1.0, 0.0, fadeText };
    MiniKnob fadeOutKnob { "OUT", 0.0, 60.0, 1.0, 0.0, fadeText };
    juce::TextButton autoButton { "AUTO" };
    juce::TextButton smoothButton { "SMOOTH" };
    juce::TextButton normalButton { "NORMAL" };
    juce::TextButton tightButton { "TIGHT" };
    PlayButton playButton;
    juce::TextButton originalButton { "ORIGINAL" };
    juce::TextButton leveledButton { "LEVELED" };
    juce::TextButton exportButton { "EXPORT" };
    juce::TextButton openButton { "OPEN SET" };
    juce::TextButton settingsButton { "SETTINGS" };
    juce::TextButton formatButton;
    bexmoor::OutputFormat outputFormat = bexmoor::OutputFormat::asOriginal;
    UpdateNotice updateNotice;
    bexmoor::updates::Requests updateRequests; // the update checks under way, cancelled and joined at teardown
    juce::TextButton revealButton { "SHOW IN FINDER" };
    bexmoor::reveal::Revealer revealer; // SHOW IN FOLDER's work, abandoned at teardown
    BusyOverlay busyOverlay;
    bool leveled = true;
    juce::String shownPosition; // the position text the timer last asked to be drawn

    // ---- Export dialog, settings menu and format menu: their parts apart, so that tests
    // without a display can answer the dialogs and pick menu items. ----------------------
    friend struct DialogsAndMenusTestAccess;

    // What the save dialog was opened for; its answer counts only while all of it holds.
    struct SaveRequest
    {
        juce::File recording;
        juce::String extension; // with its dot
        juce::String accepted;  // for juce::File::hasFileExtension
        bexmoor::OutputFormat format = bexmoor::OutputFormat::asOriginal;
        std::weak_ptr<const bexmoor::Analysis> analysis;
        std::weak_ptr<const bexmoor::Plan> plan;
    };

    // The save dialog's answer (an empty file when it was cancelled).
    void saveDialogClosed (juce::File chosen, const SaveRequest& request);
    // The request still matches the component: ready, with the same analysis and plan.
    bool stillWanted (const SaveRequest& request) const;
    // Exports to the target when the request still holds, else says why nothing is written.
    void saveDialogConfirmed (const juce::File& target, const SaveRequest& request);
    void beginExport (const juce::File& target, bexmoor::OutputFormat format);

    juce::PopupMenu settingsMenu() const;
    void settingsMenuChosen (int id);
    juce::PopupMenu formatMenu() const;
    void formatMenuChosen (int id);

    // The modal dialogs of the export. Empty in the program, which shows the framework's;
    // tests without a display put stand-ins here.
    struct DialogStandIns
    {
        std::function<void (const juce::String& title, const juce::File& proposed, const juce::String& filter,
                            std::function<void (const juce::File&)> chosen)> save;
        std::function<void (const juce::String& title, const juce::String& text)> warn;
        std::function<void (const juce::String& title, const juce::String& text, const juce::String& confirm,
                            std::function<void (bool)> answer)> ask;
    } dialogStandIns;

    // Called on the worker thread at each progress report of an export; empty in the
    // program. Tests change the recording there, at a known point of the export.
    std::function<void (double fraction)> exportProgressWatch;

    void warn (const juce::String& title, const juce::String& text);
    // ----------------------------------------------------------------------------------

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
