// analyse FILE [--repeat N] [--threads H]: wall time of a whole-file analysis.
// ebur128 FILE: libebur128's integrated loudness and true peak of the same file, for comparison.
#include "commands.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "engine/Analysis.h"

#if BEXMOOR_HAVE_EBUR128
 #include <ebur128.h>
#endif

namespace
{
// Measures elapsed time on the steady clock, so a change of the wall clock during a run does not
// skew the timings.
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Prints the message and returns 1, so a command can end with `return fail (...)` and exit with
// that status.
int fail (const std::string& message)
{
    std::fprintf (stderr, "%s\n", message.c_str());
    return 1;
}

// Runs the analysis `repeat` times and reports the median time. Loudness, peak and sizes come from
// the last run only.
int analyseCommand (const std::vector<std::string>& args)
{
    const auto files = bench::positional (args);
    if (files.size() != 1)
        return fail ("usage: analyse FILE [--repeat N] [--threads H]");

    // `--repeat 0` or a negative count becomes 1. This guarantees at least one analysis, so
    // `analysis` is non-null after the loop, because a failed run returns at once.
    const int repeat = std::max (1, std::stoi (bench::flag (args, "repeat", "3")));
    // A count of 0 is passed to analyse as it is; only the report below replaces it with the
    // hardware's thread count.
    const int hardwareThreads = std::stoi (bench::flag (args, "threads", "0"));
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));

    std::vector<double> times;
    std::unique_ptr<bexmoor::Analysis> analysis;

    for (int i = 0; i < repeat; ++i)
    {
        // Frees the previous result before the clock starts. Its destruction is then not timed,
        // and two analyses are never held at once in the peak memory figure.
        analysis.reset();
        juce::String error;
        const auto start = std::chrono::steady_clock::now();
        analysis = bexmoor::analyse (file, error, {}, {}, hardwareThreads);
        times.push_back (secondsSince (start));

        if (analysis == nullptr)
            return fail (error.toStdString());
    }

    // Largest value in the peak envelope. It starts at 0, so an empty or silent envelope reports
    // -120 dB below.
    float peak = 0.0f;
    for (auto p : analysis->peakEnvelope)
        peak = std::max (peak, p);

    const auto& info = analysis->info;
    const auto h = hardwareThreads > 0 ? hardwareThreads : (int) std::thread::hardware_concurrency();
    // Chunks are the ceiling of numSamples over blockSize·256. For example, with blockSize 1024 a
    // chunk is 262144 samples, and 1,000,000 samples give (1,000,000 + 262,143) / 262,144 = 4
    // chunks.
    const auto chunkLength = (juce::int64) analysis->blockSize * 256;
    const auto chunks = (info.numSamples + chunkLength - 1) / chunkLength;

    // One JSON line. The peak is 20·log10 of the linear maximum (0.5 gives -6.02). Zero is written
    // as -120 because the logarithm of 0 has no JSON number.
    std::printf ("{\"file\": %s, \"seconds\": %s, \"integrated_lufs\": %s, \"true_peak_dbtp\": %s, "
                 "\"sample_rate\": %s, \"channels\": %d, \"num_samples\": %lld, \"blocks\": %zu, "
                 "\"slots\": %zu, \"threads\": %d, \"peak_rss_mb\": %s}\n",
                 bench::jsonString (file.getFullPathName().toStdString()).c_str(),
                 bench::jsonNumber (bench::median (times)).c_str(),
                 bench::jsonNumber (analysis->integratedLoudness()).c_str(),
                 bench::jsonNumber (peak > 0.0f ? 20.0 * std::log10 (peak) : -120.0).c_str(),
                 bench::jsonNumber (info.sampleRate).c_str(),
                 info.numChannels,
                 (long long) info.numSamples,
                 analysis->blockPower.size(),
                 analysis->peakEnvelope.size(),
                 bexmoor::analysisThreadCount (chunks, h),
                 bench::jsonNumber (bench::peakRssMb()).c_str());
    return 0;
}

#if BEXMOOR_HAVE_EBUR128
// The same file read through the same opening function, fed to libebur128 in one thread.
int ebur128Command (const std::vector<std::string>& args)
{
    // The clock starts before createReader, so opening, reading, interleaving and measuring are
    // all counted.
    const auto files = bench::positional (args);
    if (files.size() != 1)
        return fail ("usage: ebur128 FILE");

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));
    const auto start = std::chrono::steady_clock::now();

    auto reader = bexmoor::createReader (file);
    if (reader == nullptr)
        return fail ("cannot open " + file.getFullPathName().toStdString());

    const auto channels = (int) reader->numChannels;
    auto* state = ebur128_init ((unsigned) channels, (unsigned long) reader->sampleRate,
                                EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr)
        return fail ("ebur128_init failed");

    for (int ch = 0; ch < channels; ++ch)
        ebur128_set_channel (state, (unsigned) ch, EBUR128_LEFT); // every channel weighs 1.0

    // Frames read per step. The planar buffer and the interleaved copy are sized once for this.
    const int block = 65536;
    juce::AudioBuffer<float> buffer (channels, block);
    std::vector<float> interleaved ((size_t) block * (size_t) channels);

    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += block)
    {
        // The last step is shorter: 100,000 frames are read as 65536 and then 34464.
        const auto count = (int) std::min ((juce::int64) block, reader->lengthInSamples - pos);
        if (! reader->read (buffer.getArrayOfWritePointers(), channels, pos, count))
            return fail ("read failed");

        // libebur128 takes interleaved frames, with sample i of channel ch at i·channels + ch. For
        // stereo, frame 3 of channel 1 is at index 7.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < count; ++i)
                interleaved[(size_t) (i * channels + ch)] = buffer.getSample (ch, i);

        // The count is in frames, not samples.
        ebur128_add_frames_float (state, interleaved.data(), (size_t) count);
    }

    double loudness = 0.0, peak = 0.0;
    ebur128_loudness_global (state, &loudness);
    // The reported true peak is the largest of the per-channel true peaks.
    for (int ch = 0; ch < channels; ++ch)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, (unsigned) ch, &channelPeak);
        peak = std::max (peak, channelPeak);
    }
    ebur128_destroy (&state);

    std::printf ("{\"file\": %s, \"seconds\": %s, \"integrated_lufs\": %s, \"true_peak_dbtp\": %s, \"peak_rss_mb\": %s}\n",
                 bench::jsonString (file.getFullPathName().toStdString()).c_str(),
                 bench::jsonNumber (secondsSince (start)).c_str(),
                 bench::jsonNumber (loudness).c_str(),
                 bench::jsonNumber (peak > 0.0 ? 20.0 * std::log10 (peak) : -120.0).c_str(),
                 bench::jsonNumber (bench::peakRssMb()).c_str());
    return 0;
}

// The bool exists so that bench::add runs during static initialisation, registering the command
// before main looks it up.
const bool ebur128Registered = bench::add ("ebur128", "FILE", ebur128Command);
#endif

// Registered the same way as ebur128, at static initialisation.
const bool analyseRegistered = bench::add ("analyse", "FILE [--repeat N] [--threads H]", analyseCommand);
}
