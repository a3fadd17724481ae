#pragma once

#include <functional>

#include "OutputFormat.h"
#include "Plan.h"

namespace bexmoor
{
// The MP3 branch of render: 320 kb/s CBR through LAME, the info frame written back at
// the start, no ID3 tag. reader is already narrowed to info's range; plan's ceiling is
// at most -1 dBTP. Same results as render.
juce::String renderMp3 (const AudioInfo& info,
                        juce::AudioFormatReader& reader,
                        const Plan& plan,
                        const OutputSpec& spec,
                        const juce::File& target,
                        const std::function<bool (double)>& progress);
}
