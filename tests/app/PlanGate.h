#pragma once

// A plan maker for the plan worker that the test holds: every plan waits at the gate
// until the test opens it, and the settings of each plan made are recorded.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/AppHarness.h"

namespace apptest
{
class PlanGate
{
public:
    PlanGate() = default;
    ~PlanGate() { open(); }

    MainComponent::PlanWorker::MakePlan maker() const
    {
        return [s = state] (const bexmoor::Analysis& analysis, const bexmoor::Settings& settings)
        {
            {
                std::unique_lock<std::mutex> lock (s->mutex);
                s->made.push_back (settings);
                s->changed.notify_all();
                s->changed.wait (lock, [&] { return s->isOpen; });
            }

            return std::shared_ptr<const bexmoor::Plan> (bexmoor::makePlan (analysis, settings));
        };
    }

    void open()
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        state->isOpen = true;
        state->changed.notify_all();
    }

    // Plans started so far, with their settings.
    std::vector<bexmoor::Settings> made() const
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        return state->made;
    }

    size_t count() const { return made().size(); }

    // Waits, without running the message loop, until `plans` plans have been started: so
    // nothing the component posted meanwhile has been handled. False after timeoutMs.
    bool waitUntilStarted (size_t plans, int timeoutMs = 30000) const
    {
        std::unique_lock<std::mutex> lock (state->mutex);
        return state->changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                        [&] { return state->made.size() >= plans; });
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool isOpen = false;
        std::vector<bexmoor::Settings> made;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};
}
