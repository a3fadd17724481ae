#include "OutputFormat.h"

#include <cmath>
#include <limits>

#include "Texts.h"

namespace bexmoor
{
namespace
{
// " · " with U+00B7, which a plain char literal can't carry into a juce::String.
const juce::String separator { juce::CharPointer_UTF8 (" \xc2\xb7 ") };

// Nearest depth the container takes at or above the recording's own.
int wavBits (int bits) { return bits < 9 ? 8 : bits <= 16 ? 16 : bits <= 24 ? 24 : 32; }
int aiffBits (int bits) { return bits < 9 ? 8 : bits <= 16 ? 16 : 24; }
int flacBits (int bits) { return bits <= 16 ? 16 : 24; }

// MP3 takes only the 44.1 and 48 kHz families at full quality; a rate within half a
// hertz of a multiple of 11025 belongs to the first.
double mp3Rate (double recordingRate)
{
    return std::abs (std::remainder (recordingRate, 11025.0)) < 0.5 ? 44100.0 : 48000.0;
}
}

bool AudioInfo::isMp3() const
{
    return readerFormatName.containsIgnoreCase ("MP3");
}

OutputFormat containerOf (const AudioInfo& recording)
{
    // AIFC is read by the AIFF reader and counts as AIFF.
    const auto name = recording.readerFormatName.toUpperCase();
    if (name.contains ("AIFF"))
        return OutputFormat::aiff;
    if (name.contains ("FLAC"))
        return OutputFormat::flac;
    if (name.contains ("MP3"))
        return OutputFormat::mp3;
    return OutputFormat::wav;
}

OutputSpec outputSpec (const AudioInfo& recording, OutputFormat choice)
{
    const auto container = containerOf (recording);
    const bool mp3Recording = container == OutputFormat::mp3;
    // The MP3 reader reports float samples, but the recording had no float depth to keep.
    const bool floatRecording = recording.isFloat && ! mp3Recording;
    const int bits = recording.bitsPerSample;

    OutputSpec spec;
    spec.format = choice != OutputFormat::asOriginal ? choice
                : mp3Recording                       ? OutputFormat::wav
                                                     : container;
    spec.bitsPerSample = 24;
    spec.isFloat = false;
    spec.sampleRate = recording.sampleRate;

    switch (spec.format)
    {
        case OutputFormat::wav:
            if (floatRecording)
            {
                spec.bitsPerSample = 32;
                spec.isFloat = true;
            }
            else if (! mp3Recording)
            {
                spec.bitsPerSample = wavBits (bits);
            }
            break;

        case OutputFormat::aiff:
            if (! mp3Recording && ! floatRecording)
                spec.bitsPerSample = aiffBits (bits);
            break;

        case OutputFormat::flac:
            if (! mp3Recording && ! floatRecording)
                spec.bitsPerSample = flacBits (bits);
            break;

        case OutputFormat::mp3:
            spec.bitsPerSample = 0;
            spec.sampleRate = mp3Rate (recording.sampleRate);
            break;

        case OutputFormat::asOriginal:
            break;
    }

    return spec;
}

juce::String OutputSpec::describe() const
{
    if (format == OutputFormat::mp3)
        return formatName (format) + separator + "320 kb/s";

    return formatName (format) + separator + juce::String (bitsPerSample) + (isFloat ? "-bit float" : "-bit");
}

juce::String formatName (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::wav:  return "WAV";
        case OutputFormat::aiff: return "AIFF";
        case OutputFormat::flac: return "FLAC";
        case OutputFormat::mp3:  return "MP3";
        case OutputFormat::asOriginal: break;
    }
    return bx::tr ("AS ORIGINAL");
}

void cleanSamples (float* const* channels, int numChannels, int startSample, int numSamples)
{
    if (numChannels < 1 || numSamples < 1)
        return;

    constexpr float limit = 10000.0f;
    constexpr float largest = std::numeric_limits<float>::max();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* const samples = channels[channel] + startSample;

        // Branch-free select with an unconditional store, so the loop vectorises.
        // "Not <= limit" is also true for NaN; "<= largest" is false for NaN and infinity.
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            const float magnitude = std::abs (x);
            const float replacement = magnitude <= largest ? std::copysign (limit, x) : 0.0f;
            samples[i] = ! (magnitude <= limit) ? replacement : x;
        }
    }
}
}
