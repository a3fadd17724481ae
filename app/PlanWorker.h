#pragma once

#include "app/MainComponent.h"

// The thread that makes leveling plans off the message thread. It holds one pending
// request: a newer request replaces one not yet started, so while the user turns a knob
// the worker makes the plan under way and then the newest, skipping those in between.
class MainComponent::PlanWorker : public juce::Thread
{
public:
    using MakePlan = std::function<std::shared_ptr<const bexmoor::Plan> (const bexmoor::Analysis&,
                                                                           const bexmoor::Settings&)>;

    // makePlan is bexmoor::makePlan; tests hand in one they can hold.
    explicit PlanWorker (MainComponent& owner, MakePlan makePlan = {});
    // Waits for a plan under way to end: a thread killed inside the allocator or a lock
    // would take the program down with it. A plan takes well under a second.
    ~PlanWorker() override;

    void run() override;

    // Files a request and wakes the thread; message thread.
    void request (std::shared_ptr<const bexmoor::Analysis> analysis, const bexmoor::Settings& settings,
                  juce::uint32 generation);

private:
    friend struct MainComponentTestAccess;

    juce::WeakReference<juce::Component> owner;
    juce::CriticalSection lock;
    std::shared_ptr<const bexmoor::Analysis> pendingAnalysis;
    bexmoor::Settings pendingSettings;
    juce::uint32 pendingGeneration = 0;
    const MakePlan makePlan;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlanWorker)
};
