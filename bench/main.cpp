/*
 * Runs named benchmark commands from the command line. Each command registers itself by name with
 * a usage string, and main looks up argv[1] in that registry and hands the rest of the arguments
 * to it. The helpers parse "--name value" flags and positional arguments, format JSON strings and
 * numbers, report peak resident memory and take medians. The registry is a function-local static,
 * so it is built on first use and add can run before main.
 */
#include "commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <sys/resource.h>

#include <juce_events/juce_events.h>

namespace bench
{
namespace
{
struct Entry
{
    std::string usage;
    Command command;
};

std::map<std::string, Entry>& registry()
{
    static std::map<std::string, Entry> commands;
    return commands;
}
}

bool add (const std::string& name, const std::string& usage, Command command)
{
    // A second add with the same name replaces the first entry.
    registry()[name] = { usage, std::move (command) };
    return true;
}

double peakRssMb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // ru_maxrss is in KiB on Linux
}

std::string jsonString (const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    char buffer[8];
                    std::snprintf (buffer, sizeof (buffer), "\\u%04x", c);
                    out += buffer;
                }
                else
                {
                    out += (char) c;
                }
        }
    }
    return out + "\"";
}

std::string jsonNumber (double value)
{
    // JSON has no NaN or infinity, so these become null.
    if (! std::isfinite (value))
        return "null";
    std::ostringstream s;
    s.precision (10);
    s << value;
    return s.str();
}

std::string flag (const std::vector<std::string>& args, const std::string& name, const std::string& fallback)
{
    // The first match wins. A flag given as the last argument has no value and is ignored.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--" + name)
            return args[i + 1];
    return fallback;
}

std::vector<std::string> positional (const std::vector<std::string>& args)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); ++i)
    {
        // Any argument starting with "--" also takes the argument after it as its value, even when
        // that argument looks like a positional one.
        if (args[i].rfind ("--", 0) == 0)
            ++i; // skip the flag's value
        else
            out.push_back (args[i]);
    }
    return out;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    // For example, {3,1,2} gives 2, and {4,1,3,2} gives (2+3)/2 = 2.5.
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto& commands = bench::registry();

    // A missing or unknown command prints every usage in name order and exits with 2.
    if (argc < 2 || commands.find (argv[1]) == commands.end())
    {
        std::fprintf (stderr, "usage: bexmoor-bench COMMAND ARGS\n");
        for (auto& [name, entry] : commands)
            std::fprintf (stderr, "  %s %s\n", name.c_str(), entry.usage.c_str());
        return 2;
    }

    // Drops the program name and the command name from the arguments.
    std::vector<std::string> args (argv + 2, argv + argc);
    return commands[argv[1]].command (args);
}
