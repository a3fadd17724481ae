#pragma once

#include "engine/Analysis.h"

// Analyses built by hand, for plans that show one rule at a time.
namespace testaudio
{
// The block power whose loudness is lufs.
float powerOf (float lufs);

// numSamples at rate, every block at blockLufs and every slot's true peak at peak.
bexmoor::Analysis handAnalysis (double rate, juce::int64 numSamples, float blockLufs, float peak);

// Sets the blocks, or the slots, that start in [fromSeconds, toSeconds).
void setBlocks (bexmoor::Analysis& analysis, double fromSeconds, double toSeconds, float lufs);
void setPeaks (bexmoor::Analysis& analysis, double fromSeconds, double toSeconds, float peak);
}
