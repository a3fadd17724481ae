#pragma once

#include <memory>
#include <unordered_map>

#include <juce_audio_formats/juce_audio_formats.h>

namespace bexmoor
{
// What a writer is made with; newer JUCE calls this AudioFormatWriterOptions.
struct WriterOptions
{
    double sampleRate = 44100.0;
    int numChannels = 2;
    int bitsPerSample = 24;
    bool floatingPoint = false;        // only meaningful at 32 bits
    std::unordered_map<juce::String, juce::String> metadata;
    int qualityOptionIndex = 0;
};

// The writer for these options. It writes through stream but never owns it, so the
// caller can still flush and check the stream after the writer (which completes the
// file's header when destroyed) is gone. Null when the format refuses the options.
std::unique_ptr<juce::AudioFormatWriter> createWriterFor (juce::AudioFormat& format,
                                                          juce::OutputStream& stream,
                                                          const WriterOptions& options);

// JUCE 7.0.5's WAV writer labels every 32-bit file as IEEE float. A file written from
// 32-bit integer samples gets its format tag corrected here, once it is complete and
// closed. True when the file needed nothing or was corrected.
bool finishWrittenFile (juce::AudioFormat& format, const WriterOptions& options, const juce::File& file);
}
