// seek FILE [--count N]: opens FILE as the player does (createReader, then a reader source
// over the whole file) and times N seeks to random places, each with the first block the
// player's read-ahead reads after it (2048 samples). first_open_ms is the first opening in
// this process, so for an MP3 it includes finding the frames.
#include "commands.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "engine/AudioFile.h"

namespace
{
double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

int seekCommand (const std::vector<std::string>& args)
{
    const auto files = bench::positional (args);
    if (files.size() != 1)
    {
        std::fprintf (stderr, "usage: seek FILE [--count N]\n");
        return 2;
    }

    const int count = std::max (1, std::stoi (bench::flag (args, "count", "50")));
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));

    const auto openStart = std::chrono::steady_clock::now();
    auto reader = bexmoor::createReader (file);
    const double firstOpenMs = msSince (openStart);

    if (reader == nullptr)
    {
        std::fprintf (stderr, "cannot open %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    const auto length = reader->lengthInSamples;
    const int channels = std::min ((int) reader->numChannels, 2);
    juce::AudioFormatReaderSource source (reader.release(), true);
    constexpr int block = 2048; // what the read-ahead reads first after a seek
    juce::AudioBuffer<float> buffer (channels, block);

    std::mt19937_64 random (18);
    std::vector<double> times;

    for (int i = 0; i < count; ++i)
    {
        const auto position = (juce::int64) (random() % (juce::uint64) std::max<juce::int64> (1, length - block));
        const auto start = std::chrono::steady_clock::now();
        source.setNextReadPosition (position);
        source.getNextAudioBlock ({ &buffer, 0, block });
        times.push_back (msSince (start));
    }

    std::printf ("{\"file\": %s, \"count\": %d, \"first_open_ms\": %s, \"median_ms\": %s, \"max_ms\": %s, "
                 "\"length_samples\": %lld}\n",
                 bench::jsonString (file.getFullPathName().toStdString()).c_str(),
                 count,
                 bench::jsonNumber (firstOpenMs).c_str(),
                 bench::jsonNumber (bench::median (times)).c_str(),
                 bench::jsonNumber (*std::max_element (times.begin(), times.end())).c_str(),
                 (long long) length);
    return 0;
}

const bool registered = bench::add ("seek", "FILE [--count N]", seekCommand);
}
