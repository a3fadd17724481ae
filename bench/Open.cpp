// open FILE: what opening a recording costs, damaged headers included: the time of
// createReader plus reading every sample, and the peak memory (resident and mapped)
// of the whole process, which starts at a few megabytes.
#include "commands.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include "engine/AudioFile.h"

namespace
{
// VmPeak of /proc/self/status: the most address space ever mapped, so an allocation
// that is never touched still shows.
double peakMappedMb()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmPeak:", 0) == 0)
            return std::stod (line.substr (7)) / 1024.0;
    return 0.0;
}

int openCommand (const std::vector<std::string>& args)
{
    const auto files = bench::positional (args);
    if (files.size() != 1)
    {
        std::fprintf (stderr, "usage: open FILE\n");
        return 1;
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));
    const auto start = std::chrono::steady_clock::now();
    juce::int64 samples = -1;

    if (auto reader = bexmoor::createReader (file))
    {
        samples = reader->lengthInSamples;
        const int block = 65536;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, block);

        for (juce::int64 pos = 0; pos < samples; pos += block)
            reader->read (&buffer, 0, (int) juce::jmin ((juce::int64) block, samples - pos), pos, true, true);
    }

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("{\"file\": %s, \"bytes\": %lld, \"opened\": %s, \"num_samples\": %lld, \"seconds\": %s, "
                 "\"peak_rss_mb\": %s, \"peak_mapped_mb\": %s}\n",
                 bench::jsonString (file.getFullPathName().toStdString()).c_str(),
                 (long long) file.getSize(),
                 samples >= 0 ? "true" : "false",
                 (long long) samples,
                 bench::jsonNumber (seconds).c_str(),
                 bench::jsonNumber (bench::peakRssMb()).c_str(),
                 bench::jsonNumber (peakMappedMb()).c_str());
    return 0;
}

const bool registered = bench::add ("open", "FILE", openCommand);
} // namespace
