#pragma once

// The main component in tests: built with standalone false (no audio device, no
// desktop-wide look-and-feel, no settings file of its own, no update check) while HOME
// and XDG_CONFIG_HOME point into a fresh folder, and driven by pumping the message loop
// until a condition holds.

#include <functional>
#include <memory>

#include "app/MainComponent.h"
#include "app/PlanWorker.h"
#include "support/TestAudio.h"

namespace apptest
{
// Runs the message loop until condition() is true or timeoutMs pass; true when it held.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 30000);

// Runs the message loop until every call posted so far has been handled.
void pumpPending();

// True when the display named by DISPLAY is there. Tests named *OnScreen* need one; CTest
// runs each in an X server of its own, and they fail without it.
bool haveDisplay();

// A 16-bit WAV of the given length: music-like sines and noise, repeated every 10 s,
// written block by block so that long sets need little memory.
juce::File writeSet (const juce::File& file, double seconds, double sampleRate = 44100.0, int channels = 2);

// The whole-file analysis of a set, made by the engine.
std::shared_ptr<const bexmoor::Analysis> analyseSet (const juce::File& file);

// HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR inside a fresh folder for the harness's life,
// restored afterwards.
class ScopedHome
{
public:
    ScopedHome();
    ~ScopedHome();

    const juce::File& folder() const { return temp.folder(); }
    // Where the program keeps its settings under this home.
    juce::File settingsFile() const;

private:
    testaudio::TempDir temp;
    juce::StringPairArray saved;
};

// A main component under a scoped home. Settings written into settingsFile() before
// construction are what it reads.
struct Harness
{
    Harness();
    ~Harness();

    // Builds the component; call after writing any settings the test needs.
    MainComponent& make();

    ScopedHome home;
    std::unique_ptr<MainComponent> component;
};
}

// Reads and drives the main component's private state; every test uses this one.
struct MainComponentTestAccess
{
    using State = MainComponent::State;

    static bool standalone (MainComponent& c) { return c.standalone; }
    static bool previewEnabled (MainComponent& c) { return c.previewEnabled; }
    static BexmoorLookAndFeel& lookAndFeel (MainComponent& c) { return c.lookAndFeel; }
    static juce::TooltipWindow& tooltipWindow (MainComponent& c) { return c.tooltipWindow; }
    static std::unique_ptr<bexmoor::SettingsFile>& settingsFile (MainComponent& c) { return c.settingsFile; }
    static std::unique_ptr<Player>& player (MainComponent& c) { return c.player; }
    static std::unique_ptr<MainComponent::PlanWorker>& planWorker (MainComponent& c) { return c.planWorker; }
    static std::shared_ptr<const bexmoor::Analysis>& analysis (MainComponent& c) { return c.analysis; }
    static std::shared_ptr<const bexmoor::Plan>& plan (MainComponent& c) { return c.plan; }
    static bexmoor::Settings& settings (MainComponent& c) { return c.settings; }
    static juce::uint32& generation (MainComponent& c) { return c.generation; }
    static State& state (MainComponent& c) { return c.state; }
    static juce::Rectangle<int> positionArea (MainComponent& c) { return c.positionArea(); }
    static juce::String& message (MainComponent& c) { return c.message; }
    static juce::String& busyFileName (MainComponent& c) { return c.busyFileName; }
    static std::atomic<double>& progress (MainComponent& c) { return c.progress; }
    static std::atomic<bool>& cancel (MainComponent& c) { return c.cancel; }
    static std::thread& worker (MainComponent& c) { return c.worker; }
    static bool& dragHover (MainComponent& c) { return c.dragHover; }
    static juce::String& lastExportPath (MainComponent& c) { return c.lastExportPath; }
    static std::unique_ptr<juce::FileChooser>& fileChooser (MainComponent& c) { return c.fileChooser; }
    static RideView& rideView (MainComponent& c) { return c.rideView; }
    static OutputMeter& outputMeter (MainComponent& c) { return c.outputMeter; }
    static juce::TextButton& rideButton (MainComponent& c) { return c.rideButton; }
    static juce::TextButton& compareButton (MainComponent& c) { return c.compareButton; }
    static juce::TextButton& cutViewButton (MainComponent& c) { return c.cutViewButton; }
    static CutView& cutView (MainComponent& c) { return c.cutView; }
    static std::shared_ptr<const bexmoor::Analysis>& fullAnalysis (MainComponent& c) { return c.fullAnalysis; }
    static bool& cutMode (MainComponent& c) { return c.cutMode; }
    static bool& exportAfterCut (MainComponent& c) { return c.exportAfterCut; }
    static RideView::Mode& viewAfterCut (MainComponent& c) { return c.viewAfterCut; }
    static Knob& targetKnob (MainComponent& c) { return c.targetKnob; }
    static Knob& amountKnob (MainComponent& c) { return c.amountKnob; }
    static Knob& rangeKnob (MainComponent& c) { return c.rangeKnob; }
    static Knob& limitKnob (MainComponent& c) { return c.limitKnob; }
    static Knob& ceilingKnob (MainComponent& c) { return c.ceilingKnob; }
    static MiniKnob& fadeInKnob (MainComponent& c) { return c.fadeInKnob; }
    static MiniKnob& fadeOutKnob (MainComponent& c) { return c.fadeOutKnob; }
    static juce::TextButton& autoButton (MainComponent& c) { return c.autoButton; }
    static juce::TextButton& smoothButton (MainComponent& c) { return c.smoothButton; }
    static juce::TextButton& normalButton (MainComponent& c) { return c.normalButton; }
    static juce::TextButton& tightButton (MainComponent& c) { return c.tightButton; }
    static PlayButton& playButton (MainComponent& c) { return c.playButton; }
    static juce::TextButton& originalButton (MainComponent& c) { return c.originalButton; }
    static juce::TextButton& leveledButton (MainComponent& c) { return c.leveledButton; }
    static juce::TextButton& exportButton (MainComponent& c) { return c.exportButton; }
    static juce::TextButton& openButton (MainComponent& c) { return c.openButton; }
    static juce::TextButton& settingsButton (MainComponent& c) { return c.settingsButton; }
    static juce::TextButton& formatButton (MainComponent& c) { return c.formatButton; }
    static bexmoor::OutputFormat& outputFormat (MainComponent& c) { return c.outputFormat; }
    static UpdateNotice& updateNotice (MainComponent& c) { return c.updateNotice; }
    static juce::TextButton& revealButton (MainComponent& c) { return c.revealButton; }
    static BusyOverlay& busyOverlay (MainComponent& c) { return c.busyOverlay; }
    static bool& leveled (MainComponent& c) { return c.leveled; }
    static std::function<void (double)>& exportProgressWatch (MainComponent& c) { return c.exportProgressWatch; }

    // Private operations.
    static void beginExport (MainComponent& c, const juce::File& target) { c.beginExport (target); }
    static void stopWorker (MainComponent& c) { c.stopWorker(); }
    // A plan as the worker hands it back: made for `analysis` with the knobs' settings.
    static void planFinished (MainComponent& c, juce::uint32 generation, std::shared_ptr<const bexmoor::Analysis> analysis,
                              std::shared_ptr<const bexmoor::Plan> plan)
    {
        c.planFinished ({ analysis, c.plannedSettings(), generation }, std::move (plan));
    }
    static bool planIsCurrent (MainComponent& c) { return c.planIsCurrent(); }
    static juce::Rectangle<int> mainArea (MainComponent& c) { return c.mainArea(); }

    // The plan worker's pending slot, and a worker that makes plans with makePlan.
    static juce::CriticalSection& planLock (MainComponent::PlanWorker& w) { return w.lock; }
    static bool planPending (MainComponent::PlanWorker& w)
    {
        const juce::ScopedLock sl (w.lock);
        return w.pendingAnalysis != nullptr;
    }
    static void replacePlanWorker (MainComponent& c, MainComponent::PlanWorker::MakePlan makePlan)
    {
        c.planWorker.reset();
        c.planWorker = std::make_unique<MainComponent::PlanWorker> (c, std::move (makePlan));
        c.planWorker->startThread (juce::Thread::Priority::normal);
    }
};
