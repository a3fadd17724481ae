#pragma once

#include <juce_core/juce_core.h>

// How the output meter's bars and peak-hold marks move from one timer tick to the next.
// Pure: the timer hands in what the meter shows, the new peak and the time, and writes
// back what comes out, so the movement is tested without a clock.
namespace bexmoor::meter
{
// One channel as the meter shows it.
struct Channel
{
    float levelDb = -120.0f;   // the bar
    float markDb = -120.0f;    // the peak-hold mark
    juce::uint32 markMs = 0;   // millisecond counter when the mark was last raised
};

// A mark stays this long after it was raised, then falls.
constexpr juce::uint32 holdMs = 1501;

// A channel peak (linear) in dB of full scale: -120 for silence, never below it.
float peakDb (float peak);

// Seconds since the previous tick: 0.033 on the first (lastTickMs 0), else the counter
// difference (wrap included), kept within 0.001 and 0.2 so a stalled timer does not
// drop a bar by more than 4 dB at once.
double stepSeconds (juce::uint32 lastTickMs, juce::uint32 nowMs);

// The bar falls 20 dB per second and jumps up to a higher peak; the mark rises with the
// peak, holds, then falls 15 dB per second, never below its bar.
Channel advance (Channel channel, float peakDb, double stepSeconds, juce::uint32 nowMs);
}
