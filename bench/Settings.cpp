// settings [--bytes N] [--repeat N]: the settings file at its worst. A file of N bytes
// (default: the largest the program reads) holding as many values as fit, each with a
// key of its own, is read as the program reads it at start, then written back.
// read_seconds and save_seconds: medians; values: the values in the file.
#include "commands.h"

#include <chrono>
#include <cstdio>

#include "app/Preferences.h"

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

int settingsCommand (const std::vector<std::string>& args)
{
    const auto bytes = (juce::int64) std::stoll (bench::flag (args, "bytes", std::to_string (bexmoor::maxSettingsFileBytes)));
    const int repeat = std::max (1, std::stoi (bench::flag (args, "repeat", "3")));

    // The shortest entries the framework reads as values, each with a new key.
    const juce::String head ("<PROPERTIES>"), tail ("</PROPERTIES>");
    juce::MemoryOutputStream xml;
    xml << head;
    int values = 0;

    for (;;)
    {
        const auto entry = "<VALUE name=\"" + juce::String::toHexString (values) + "\"/>";

        if ((juce::int64) (xml.getDataSize() + (size_t) entry.getNumBytesAsUTF8() + (size_t) tail.getNumBytesAsUTF8()) > bytes)
            break;

        xml << entry;
        ++values;
    }

    xml << tail;

    const juce::TemporaryFile temp;
    const auto file = temp.getFile();
    std::vector<double> reads, saves;
    int read = 0;

    for (int i = 0; i < repeat; ++i)
    {
        // Written afresh each time: the save writes the framework's longer layout.
        if (! file.replaceWithData (xml.getData(), xml.getDataSize()))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }

        auto start = Clock::now();
        bexmoor::SettingsFile settings (file, bexmoor::preferenceOptions());
        reads.push_back (secondsSince (start));
        read = settings.getAllProperties().size();

        start = Clock::now();
        settings.save();
        saves.push_back (secondsSince (start));
    }

    std::printf ("{\"bytes\": %lld, \"values\": %d, \"values_read\": %d, \"read_seconds\": %s, \"save_seconds\": %s}\n",
                 (long long) xml.getDataSize(), values, read, bench::jsonNumber (bench::median (reads)).c_str(),
                 bench::jsonNumber (bench::median (saves)).c_str());
    return 0;
}

const bool registered = bench::add ("settings", "[--bytes N] [--repeat N]", settingsCommand);
} // namespace
