#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's message manager exists for the whole run, so timers and posted calls
// work in tests that pump the loop. Nothing here needs a display.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
