#pragma once

#include <functional>
#include <string>
#include <vector>

// Each subcommand of bexmoor-bench lives in its own file and registers itself:
//   static const bool registered = bench::add ("analyse", "FILE [--repeat N]", run);
// A subcommand prints one JSON object on one line and returns the exit code.
namespace bench
{
using Command = std::function<int (const std::vector<std::string>& args)>;

bool add (const std::string& name, const std::string& usage, Command command);

// Small helpers every subcommand needs.
double peakRssMb();
std::string jsonString (const std::string& text);
std::string jsonNumber (double value);
// The value after --name, or fallback when the flag is absent.
std::string flag (const std::vector<std::string>& args, const std::string& name, const std::string& fallback);
// Arguments that are not flags or flag values, in order.
std::vector<std::string> positional (const std::vector<std::string>& args);
double median (std::vector<double> values);
}
