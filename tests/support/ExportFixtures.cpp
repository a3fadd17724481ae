/*
 * Builds analyses and plans for export tests, and checks their results afterwards. analysisOf
 * reads the format, length and metadata of a recording and clamps the requested range. unityPlan
 * sizes a Plan from that analysis. ridePlan adds one ride value per step and a flat limiter curve
 * on top of it. The remaining helpers list a folder, reopen written files with JUCE's basic
 * formats and capture a child process's output.
 */
#include "ExportFixtures.h"

#include <cmath>

#include "engine/AudioFile.h"

namespace testaudio
{
bexmoor::Analysis analysisOf (const juce::File& recording, bexmoor::Range range)
{
    bexmoor::Analysis analysis;
    auto reader = bexmoor::createReader (recording);
    if (reader == nullptr)
        return analysis;

    auto& info = analysis.info;
    info.file = recording;
    info.readerFormatName = reader->getFormatName();
    info.sampleRate = reader->sampleRate;
    info.numChannels = (int) reader->numChannels;
    info.bitsPerSample = (int) reader->bitsPerSample;
    info.isFloat = reader->usesFloatingPointData;
    info.fileLength = reader->lengthInSamples;
    // The start is clamped to the file, so a start of 500 in a 300-sample file becomes 300 with
    // zero samples.
    info.startSample = juce::jlimit ((juce::int64) 0, info.fileLength, range.start);
    // A negative length means to the end of the file. Otherwise the length is capped: start 200,
    // length 900 in a 1000-sample file gives 800.
    info.numSamples = range.length < 0 ? info.fileLength - info.startSample
                                       : juce::jmin (range.length, info.fileLength - info.startSample);
    info.metadata = reader->metadataValues;
    // One block is 0.1 s, so 48000 Hz gives 4800 samples, and never fewer than 1.
    analysis.blockSize = juce::jmax (1, (int) std::lround (info.sampleRate * 0.1));
    return analysis;
}

bexmoor::Plan unityPlan (const bexmoor::Analysis& analysis)
{
    bexmoor::Plan plan;
    plan.sampleRate = analysis.info.sampleRate;
    plan.numSamples = analysis.info.numSamples;
    // Five blocks per step, so 24000 samples at 48000 Hz.
    plan.step = analysis.blockSize * 5;
    return plan;
}

bexmoor::Plan ridePlan (const bexmoor::Analysis& analysis, const std::function<float (int)>& stepDb)
{
    auto plan = unityPlan (analysis);
    // For example, 100000 samples with a step of 24000 give 4 + 2 = 6 values, which leaves entries
    // beyond the last full step.
    const auto steps = (size_t) (plan.numSamples / plan.step + 2);
    for (size_t i = 0; i < steps; ++i)
    {
        const float db = stepDb ((int) i);
        plan.rideDb.push_back (db);
        // The -1000 dB floor makes any value at or below it a gain of zero.
        plan.rideGain.push_back (juce::Decibels::decibelsToGain (db, -1000.0f));
    }
    // One limiter value for every 32 samples, plus two, all at unity.
    plan.limiterGain.assign ((size_t) (plan.numSamples / 32 + 2), 1.0f);
    return plan;
}

juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    // Case-sensitive sorting gives a stable order to compare against.
    names.sort (false);
    return names;
}

std::unique_ptr<juce::AudioFormatReader> openWritten (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

juce::String toolOutput (const juce::StringArray& args)
{
    juce::ChildProcess process;
    if (! process.start (args, juce::ChildProcess::wantStdOut))
        return {};
    auto text = process.readAllProcessOutput();
    // A run that takes longer than 60 s or exits with a nonzero code gives an empty string, the
    // same as a failed start.
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0 ? text : juce::String();
}
} // namespace testaudio
