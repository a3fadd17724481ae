// bexmoor-bench export FILE OUT [--format 0..4] [settings]: analyses, plans and
// renders; times the render alone.

#include <cstdio>

#include "SettingsFlags.h"
#include "commands.h"
#include "engine/Analysis.h"
#include "engine/Render.h"

namespace
{
// Analysis and planning are done before the clock starts, so `seconds` covers render alone.
int run (const std::vector<std::string>& args)
{
    const auto files = bench::positional (args);
    // Fewer than two positional arguments exit with status 2; extra ones are ignored.
    if (files.size() < 2)
    {
        std::fprintf (stderr, "usage: bexmoor-bench export FILE OUT [--format 0..4] %s\n", bench::settingsUsage());
        return 2;
    }

    const juce::File input { juce::String (files[0]) }, output { juce::String (files[1]) };
    // The integer given with `--format` is cast to OutputFormat; the default is 0.
    const auto format = (bexmoor::OutputFormat) std::stoi (bench::flag (args, "format", "0"));

    juce::String error;
    const auto analysis = bexmoor::analyse (input, error, {});
    // A failed analysis still prints one JSON object, with `seconds` null and the error as
    // `result`, so a caller always has a line to parse.
    if (analysis == nullptr)
    {
        std::printf ("{\"seconds\":null,\"result\":%s,\"out_bytes\":0,\"peak_rss_mb\":%s}\n",
                     bench::jsonString (error.toStdString()).c_str(), bench::jsonNumber (bench::peakRssMb()).c_str());
        return 1;
    }
    const auto plan = bexmoor::makePlan (*analysis, bench::settingsFromFlags (args));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto result = bexmoor::render (*analysis, *plan, output, {}, format);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    // `out_bytes` is 0 when render left no file at the output path.
    std::printf ("{\"seconds\":%s,\"result\":%s,\"out_bytes\":%lld,\"peak_rss_mb\":%s}\n",
                 bench::jsonNumber (seconds).c_str(),
                 bench::jsonString (result.toStdString()).c_str(),
                 (long long) (output.existsAsFile() ? output.getSize() : 0),
                 bench::jsonNumber (bench::peakRssMb()).c_str());
    // Render reports success as an empty string; any text is its error and gives exit status 1.
    return result.isEmpty() ? 0 : 1;
}

const bool registered = bench::add ("export", std::string ("FILE OUT [--format 0..4] ") + bench::settingsUsage(), run);
}
