// bexmoor-bench player FILE [--blocks N]
// Plays FILE leveled (analysis and a plan with the default settings) through the player's
// getNextAudioBlock without a device and prints the median cost of one 512-sample stereo
// block, also as a share of the block's real-time length at the file's rate.

#include "commands.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/Analysis.h"
#include "engine/Plan.h"
#include "engine/Player.h"

namespace
{
int run (const std::vector<std::string>& args)
{
    const auto files = bench::positional (args);
    if (files.size() != 1)
    {
        std::fprintf (stderr, "usage: bexmoor-bench player FILE [--blocks N]\n");
        return 2;
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));
    juce::String error;
    auto analysis = bexmoor::analyse (file, error, {});
    if (analysis == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    const auto plan = std::shared_ptr<const bexmoor::Plan> (bexmoor::makePlan (*analysis, {}));
    const double rate = analysis->info.sampleRate;
    constexpr int blockSize = 512;

    const auto available = (int) std::min<juce::int64> (analysis->info.numSamples / blockSize, 1 << 20);
    const int blocks = std::min (std::max (std::stoi (bench::flag (args, "blocks", "2000")), 1), std::max (available, 1));

    Player player (false);
    player.prepareToPlay (blockSize, rate);
    if (! player.load (analysis->info))
    {
        std::fprintf (stderr, "cannot play %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    player.setPlan (plan);
    player.play();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<double> micros;
    micros.reserve ((size_t) blocks);
    int silent = 0;

    for (int b = 0; b < blocks; ++b)
    {
        const auto start = std::chrono::steady_clock::now();
        player.getNextAudioBlock ({ &buffer, 0, blockSize });
        const auto end = std::chrono::steady_clock::now();
        micros.push_back (std::chrono::duration<double, std::micro> (end - start).count());
        if (buffer.getMagnitude (0, blockSize) == 0.0f)
            ++silent;

        // Once its buffer is full the read-ahead looks again only after 100 ms: stay well
        // under 32768 samples per 100 ms so every block is read from the file.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    if (silent > 0)
        std::fprintf (stderr, "%d of %d blocks were silent (the file's or a read-ahead miss)\n", silent, blocks);

    const double median = bench::median (micros);
    const double blockMicros = blockSize / rate * 1.0e6;

    std::printf ("{\"us_per_block\": %s, \"budget_percent\": %s}\n",
                 bench::jsonNumber (median).c_str(),
                 bench::jsonNumber (100.0 * median / blockMicros).c_str());
    return 0;
}

const bool registered = bench::add ("player", "FILE [--blocks N]", run);
}
