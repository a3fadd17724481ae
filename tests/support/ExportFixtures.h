#pragma once

// Recordings, analyses and plans for the export tests.

#include <functional>
#include <memory>

#include "engine/Analysis.h"
#include "engine/Plan.h"
#include "support/TestAudio.h"

namespace testaudio
{
// The analysis of a recording as far as export needs it: its AudioInfo for the range.
// Empty file when the recording does not open.
bexmoor::Analysis analysisOf (const juce::File& recording, bexmoor::Range range = {});

// A plan of the analysis's length whose gain is exactly 1 everywhere.
bexmoor::Plan unityPlan (const bexmoor::Analysis& analysis);

// A plan whose ride moves through every step (stepDb(i) in dB at step i) and whose
// limiter stays at 1.
bexmoor::Plan ridePlan (const bexmoor::Analysis& analysis, const std::function<float (int)>& stepDb);

// The files in a folder (no temporary ones left behind, nothing else written).
juce::StringArray fileNamesIn (const juce::File& folder);

// A progress callback that counts its calls, remembers the last value and stops
// when asked to at the given call (0 = never).
struct ProgressLog
{
    int calls = 0;
    double last = -1.0;
    int stopAtCall = 0;

    std::function<bool (double)> callback()
    {
        return [this] (double fraction)
        {
            ++calls;
            last = fraction;
            return stopAtCall == 0 || calls < stopAtCall;
        };
    }
};

// Reads a written file with JUCE's own readers (WAV, AIFF, FLAC, MP3).
std::unique_ptr<juce::AudioFormatReader> openWritten (const juce::File& file);

// Runs a tool and gives its standard output, empty when it failed.
juce::String toolOutput (const juce::StringArray& args);
} // namespace testaudio
