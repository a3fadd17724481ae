#pragma once

#include "AudioFile.h"

namespace bexmoor
{
// The export format the user picks, stored as an integer.
enum class OutputFormat
{
    asOriginal = 0,
    wav = 1,
    aiff = 2,
    flac = 3,
    mp3 = 4
};

// The resolved export: container, bit depth, sample format and rate.
struct OutputSpec
{
    OutputFormat format = OutputFormat::wav;
    int bitsPerSample = 24; // 8, 16, 24 or 32; 0 for MP3
    bool isFloat = false;   // only ever true for WAV
    double sampleRate = 44100.0;

    juce::String describe() const;
};

OutputSpec outputSpec (const AudioInfo& recording, OutputFormat choice);
juce::String formatName (OutputFormat format);

// The container a recording is in, from its reader's name; AIFC counts as AIFF.
OutputFormat containerOf (const AudioInfo& recording);

// Non-finite samples become 0, magnitudes beyond 10000 are clamped to 10000 with their sign.
void cleanSamples (float* const* channels, int numChannels, int startSample, int numSamples);
}
