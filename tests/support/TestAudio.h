#pragma once

// Test recordings made at test time: synthesised signals, files written with
// JUCE's writers, hand-built WAV and AIFF headers, and calls to sox/flac/lame.

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <vector>

namespace testaudio
{
// A fresh folder under the system's temporary folder, deleted with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    const juce::File& folder() const { return dir; }

private:
    juce::File dir;
    JUCE_DECLARE_NON_COPYABLE (TempDir)
};

// A deterministic signal of several sines and noise, peak below 0.9, whose every
// value is exactly representable with the given integer bits (so any lossless
// writer and reader give it back unchanged). bits 0 means no quantising (float).
juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate,
                                     int bits = 16, juce::int64 seed = 1);

// Writes with JUCE's writer for the file's extension (.wav, .aif/.aiff, .flac).
// JUCE's WAV writer writes every 32-bit file as float; use makeWav for 32-bit integers.
bool writeWithJuce (const juce::File& file, const juce::AudioBuffer<float>& samples,
                    double sampleRate, int bits, const juce::StringPairArray& metadata = {});

// Interleaved PCM bytes: integer 8 bits unsigned, 16/24/32 signed, or 32-bit float.
juce::MemoryBlock encodePcm (const juce::AudioBuffer<float>& samples, int bits, bool isFloat, bool bigEndian);

// A RIFF or RF64 WAV built byte by byte. Sizes left empty are written correct
// (RF64: 0xFFFFFFFF in the 32-bit fields and the real sizes in ds64).
struct WavLayout
{
    bool rf64 = false;
    bool ds64 = true;             // RF64 only: write a ds64 chunk
    double sampleRate = 44100.0;
    int bits = 16;
    bool isFloat = false;
    int validBits = 0;            // above 0: WAVE_FORMAT_EXTENSIBLE with this many valid bits
    std::optional<juce::uint32> riffSize;
    std::optional<juce::uint32> dataSize;
    std::optional<juce::uint64> ds64RiffSize;
    std::optional<juce::uint64> ds64DataSize;
    std::vector<std::pair<juce::String, juce::MemoryBlock>> chunksBeforeData; // id, body
    juce::MemoryBlock extraData;  // bytes appended after the samples (e.g. a partial frame)
};

juce::MemoryBlock makeWav (const WavLayout& layout, const juce::AudioBuffer<float>& samples);

// A FORM AIFF or AIFC (compression "NONE", big-endian integers) built byte by byte.
struct AiffLayout
{
    bool aifc = false;
    double sampleRate = 44100.0;
    int bits = 16;
    std::optional<juce::uint32> formSize;
    std::optional<juce::uint32> ssndSize;
    std::optional<juce::uint32> numSampleFrames;
    std::optional<juce::uint32> commSize; // default 18 (AIFF) or 24 (AIFC)
    juce::uint32 ssndOffset = 0;          // bytes of padding before the sound
    bool ssndBeforeComm = false;
    juce::MemoryBlock extraData;          // bytes appended after the sound
};

juce::MemoryBlock makeAiff (const AiffLayout& layout, const juce::AudioBuffer<float>& samples);

// 80-bit IEEE extended, big-endian, as AIFF stores its sample rate.
void writeExtended80 (juce::uint8* dest, double value);

bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes);
void putLE (juce::MemoryBlock& block, size_t offset, juce::uint64 value, int numBytes);
void putBE (juce::MemoryBlock& block, size_t offset, juce::uint64 value, int numBytes);

// Runs a command line tool (sox, flac, lame...) and waits; true on exit code 0.
bool runTool (const juce::StringArray& args, int timeoutMs = 60000);

// Every sample of a reader, from its position 0.
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader);

// Largest absolute difference over the common channels and the first numSamples.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numSamples = -1);
} // namespace testaudio
