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
        analysis.reset();

        juce::MessageManager::callAsync ([target = owner, plan = std::move (plan), generation]() mutable
        {
            if (auto* component = dynamic_cast<MainComponent*> (target.get()))
                component->planFinished (generation, std::move (plan));
        });
    }
}

void MainComponent::requestPlan()
{
    if (analysis == nullptr)
        return;

    auto requested = settings;

    // An MP3 export levels to at most -1 dBTP; the preview follows it.
    if (outputFormat == bexmoor::OutputFormat::mp3 && requested.ceilingDb > -1.0f)
        requested.ceilingDb = -1.0f;

    planWorker->request (analysis, requested, generation);
}

void MainComponent::planFinished (juce::uint32 resultGeneration, std::shared_ptr<const bexmoor::Plan> result)
{
    if (resultGeneration != generation || analysis == nullptr)
        return;

    plan = std::move (result);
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
