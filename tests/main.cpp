#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// JUCE's message manager exists for the whole run, so timers and posted calls
// work in tests that pump the loop. Nothing here needs a display.
int main (int argc, char** argv)
{
    // With no DISPLAY, JUCE falls back to ":0.0", which may be the X server of a window test
    // running beside this one: when that server goes, so would this process. Tests that want
    // a window are started by their scripts with a DISPLAY of their own.
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == '\0')
        setenv ("DISPLAY", "none", 1);

    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
