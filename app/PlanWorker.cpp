#include "app/PlanWorker.h"

MainComponent::PlanWorker::PlanWorker (MainComponent& mainComponent, MakePlan make)
    : juce::Thread ("Bexmoor plan"),
      owner (&mainComponent),
      makePlan (make ? std::move (make)
                     : MakePlan ([] (const bexmoor::Analysis& a, const bexmoor::Settings& s)
                                 { return std::shared_ptr<const bexmoor::Plan> (bexmoor::makePlan (a, s)); }))
{
}

MainComponent::PlanWorker::~PlanWorker()
{
    signalThreadShouldExit();
    notify(); // the exit request alone does not end a wait
    waitForThreadToExit (-1);
}

void MainComponent::PlanWorker::request (std::shared_ptr<const bexmoor::Analysis> analysis,
                                         const bexmoor::Settings& settings, juce::uint32 generation)
{
    {
        const juce::ScopedLock sl (lock);
        pendingAnalysis = std::move (analysis);
        pendingSettings = settings;
        pendingGeneration = generation;
    }

    notify();
}

void MainComponent::PlanWorker::run()
{
    while (! threadShouldExit())
    {
        std::shared_ptr<const bexmoor::Analysis> analysis;
        bexmoor::Settings settings;
        juce::uint32 generation = 0;

        {
            const juce::ScopedLock sl (lock);
            analysis = std::move (pendingAnalysis);
            pendingAnalysis.reset();
            settings = pendingSettings;
            generation = pendingGeneration;
        }

        if (analysis == nullptr)
        {
            wait (-1);
            continue;
        }

        // Runs to its end: neither a newer request nor the exit request interrupts it.
        std::shared_ptr<const bexmoor::Plan> plan = makePlan (*analysis, settings);

        // The analysis goes with the plan only by identity: it is not kept alive for it.
        PlanSource source { analysis, settings, generation };
        analysis.reset();

        juce::MessageManager::callAsync ([target = owner, plan = std::move (plan), source = std::move (source)]() mutable
        {
            if (auto* component = dynamic_cast<MainComponent*> (target.get()))
                component->planFinished (source, std::move (plan));
        });
    }
}

bexmoor::Settings MainComponent::plannedSettings() const
{
    auto planned = settings;

    // An MP3 export levels to at most -1 dBTP; the preview follows it.
    if (outputFormat == bexmoor::OutputFormat::mp3 && planned.ceilingDb > -1.0f)
        planned.ceilingDb = -1.0f;

    return planned;
}

void MainComponent::requestPlan()
{
    if (analysis == nullptr)
        return;

    lastRequest = { analysis, plannedSettings(), generation };
    planWorker->request (analysis, lastRequest.settings, generation);
}

bool MainComponent::planIsCurrent() const
{
    return plan != nullptr && analysis != nullptr && planSource.analysis.lock() == analysis
        && bexmoor::sameLeveling (planSource.settings, plannedSettings());
}

bool MainComponent::planIsOnItsWay() const
{
    // Every result of this generation made for this analysis is taken, so a matching newest
    // request is either the plan held or one still to come.
    return analysis != nullptr && lastRequest.generation == generation && lastRequest.analysis.lock() == analysis
        && bexmoor::sameLeveling (lastRequest.settings, plannedSettings());
}

void MainComponent::planFinished (const PlanSource& source, std::shared_ptr<const bexmoor::Plan> result)
{
    // A plan of another analysis is dropped even in the same generation: a knob turned while
    // a trim was analysed asked for one of the analysis that the trim then replaced.
    if (source.generation != generation || analysis == nullptr || source.analysis.lock() != analysis)
        return;

    plan = std::move (result);
    planSource = source;
    player->setPlan (cutMode ? nullptr : plan);
    rideView.setPlan (plan);

    if (! cutMode)
        setLeveled (leveled);

    updateControls();
    repaint (resultBand());

    if (exportAfterCut && ! cutMode && state == ready)
    {
        exportAfterCut = false;
        startExport();
    }
}

juce::Rectangle<int> MainComponent::resultBand() const
{
    // The knob panel and the RESULT panel: the lowest rows above the bottom margin.
    const int contentHeight = juce::jmax (getHeight() - 32, 0);
    const int bandHeight = juce::jmin (contentHeight, 150);
    return { 16, contentHeight + 16 - bandHeight, juce::jmax (getWidth() - 32, 0), bandHeight };
}
