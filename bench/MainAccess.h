#pragma once

#include "app/MainComponent.h"

// The main component's state, read the way the tests do; shared by the subcommands that
// drive it.
struct MainComponentTestAccess
{
    static std::shared_ptr<const bexmoor::Plan>& plan (MainComponent& c) { return c.plan; }
    static Knob& amountKnob (MainComponent& c) { return c.amountKnob; }
    static RideView& rideView (MainComponent& c) { return c.rideView; }
    static std::unique_ptr<Player>& player (MainComponent& c) { return c.player; }
    static BexmoorLookAndFeel& lookAndFeel (MainComponent& c) { return c.lookAndFeel; }
    static MainComponent::State state (MainComponent& c) { return c.state; }
    static OutputMeter& outputMeter (MainComponent& c) { return c.outputMeter; }
};
