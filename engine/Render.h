#pragma once

#include <functional>

#include "Analysis.h"
#include "OutputFormat.h"
#include "Plan.h"

namespace bexmoor
{
// Writes the leveled recording (the analysed range, every sample times the plan's
// gain) to target, through a temporary file beside it that replaces the target only
// once complete. Never writes the recording itself. Blocks; run it on a worker thread.
// progress gets the fraction done after every block and returns false to stop.
// Returns empty on success, "Cancelled." (untranslated) when stopped, else a
// translated message; a failure or cancel leaves no temporary file and the target as it was.
juce::String render (const Analysis& analysis,
                     const Plan& plan,
                     const juce::File& target,
                     const std::function<bool (double)>& progress,
                     OutputFormat choice);
}
