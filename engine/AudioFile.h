#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace bexmoor
{
// The part of a file to analyse; a negative length means to the end of the file.
struct Range
{
    juce::int64 start = 0;
    juce::int64 length = -1;
};

// What is known of an opened recording and of the analysed range.
struct AudioInfo
{
    juce::File file;
    juce::String readerFormatName;
    double sampleRate = 44100.0;
    int numChannels = 2;
    int bitsPerSample = 24;
    bool isFloat = false;
    juce::int64 numSamples = 0;  // length of the analysed range
    juce::int64 startSample = 0; // first sample of the range within the file
    juce::int64 fileLength = 0;  // the whole file, after the FLAC length correction
    juce::StringPairArray metadata; // keys compared ignoring case

    juce::String describe() const;
    bool isMp3() const;
};

// Opens a recording with header repair and the acceptance limits, or gives null.
// Safe to call from many threads at once; never throws for a bad file.
std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file);

// The first sample of the file from which a reader of createReader found its audio
// unreadable (a FLAC frame that does not match its stream), -1 while it found none.
juce::int64 unreadableFrom (const juce::AudioFormatReader& reader);

// True when a reader of createReader read short of bytes the file held when it was
// opened: the file was cut while it was read, and the reader filled in zeros.
bool fileShrankWhileRead (const juce::AudioFormatReader& reader);

// Gives a reader that wraps another the wrapped one's format: rate, bits, length,
// channels, sample type and metadata.
void takeFormatOf (juce::AudioFormatReader& wrapper, const juce::AudioFormatReader& wrapped);

// The reader narrowed to the range of info: the reader itself when the range is the
// whole file, else a subsection that owns it. Positions then count from 0.
std::unique_ptr<juce::AudioFormatReader> readerForRange (std::unique_ptr<juce::AudioFormatReader> reader,
                                                         const AudioInfo& info);
}
