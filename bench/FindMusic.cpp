// findmusic FILE [--repeat N]: analyses the file once, then times FIND MUSIC and prints
// the handles it sets (seconds of the file, after the 10-second rule).
#include "commands.h"

#include <chrono>
#include <cstdio>

#include "engine/Analysis.h"
#include "engine/Trim.h"

namespace
{
// Writes the message to stderr and returns 1, the command's exit status.
int fail (const std::string& message)
{
    std::fprintf (stderr, "%s\n", message.c_str());
    return 1;
}

// The file is analysed once, outside the timing. Each repetition times findMusic together with
// fitTrim.
int findMusicCommand (const std::vector<std::string>& args)
{
    const auto files = bench::positional (args);
    if (files.size() != 1)
        return fail ("usage: findmusic FILE [--repeat N]");

    // Defaults to 5 repetitions; anything below 1 becomes 1.
    const int repeat = std::max (1, std::stoi (bench::flag (args, "repeat", "5")));
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));

    juce::String error;
    const auto analysis = bexmoor::analyse (file, error, {});
    if (analysis == nullptr)
        return fail (error.toStdString());

    const auto& info = analysis->info;
    // Length in seconds: 480,000 samples at 48,000 Hz give 10 s. A zero sample rate gives 0 rather
    // than dividing by zero.
    const auto duration = info.sampleRate > 0.0 ? (double) info.numSamples / info.sampleRate : 0.0;

    std::vector<double> times;
    // Holds the handles from the last repetition, which are the ones printed.
    bexmoor::Trim handles;

    for (int i = 0; i < repeat; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto music = bexmoor::findMusic (*analysis);
        // The printed handles are fitTrim's result for findMusic's start and end within the
        // duration, not findMusic's raw values.
        handles = bexmoor::fitTrim (music.start, music.end, duration);
        times.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    // `seconds` is the median time of one findMusic plus fitTrim.
    std::printf ("{\"file\": %s, \"start_seconds\": %s, \"end_seconds\": %s, \"seconds\": %s, "
                 "\"duration_seconds\": %s}\n",
                 bench::jsonString (file.getFullPathName().toStdString()).c_str(),
                 bench::jsonNumber (handles.start).c_str(),
                 bench::jsonNumber (handles.end).c_str(),
                 bench::jsonNumber (bench::median (times)).c_str(),
                 bench::jsonNumber (duration).c_str());
    return 0;
}

const bool registered = bench::add ("findmusic", "FILE [--repeat N]", findMusicCommand);
}
