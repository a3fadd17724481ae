#pragma once

#include "engine/Analysis.h"

// A DJ set made of numbers instead of audio, for the time views: tracks at differing
// loudness, each with a quiet break, and envelopes that pulse like a beat.
namespace testaudio
{
// seconds long at rate; louder tracks peak at full scale, so a plan limits them.
bexmoor::Analysis syntheticSet (double seconds, double rate = 8000.0);
}
