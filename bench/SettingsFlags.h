#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "engine/Plan.h"

namespace bench
{
// The leveling settings from --auto 0|1 --target LUFS --amount F --range DB
// --ride 0|1|2 --ceiling DBTP --limit DB --fade-in S --fade-out S; absent flags keep
// the defaults.
inline bexmoor::Settings settingsFromFlags (const std::vector<std::string>& args)
{
    bexmoor::Settings s;
    auto number = [&] (const char* name, double fallback) { return std::stod (flag (args, name, std::to_string (fallback))); };
    s.autoTarget = number ("auto", s.autoTarget ? 1 : 0) != 0.0;
    s.targetLufs = (float) number ("target", s.targetLufs);
    s.amount = (float) number ("amount", s.amount);
    s.rangeDb = (float) number ("range", s.rangeDb);
    s.ride = (int) number ("ride", s.ride);
    s.ceilingDb = (float) number ("ceiling", s.ceilingDb);
    s.limitDb = (float) number ("limit", s.limitDb);
    s.fadeInSeconds = (float) number ("fade-in", s.fadeInSeconds);
    s.fadeOutSeconds = (float) number ("fade-out", s.fadeOutSeconds);
    return s;
}

inline const char* settingsUsage()
{
    return "[--auto 0|1 --target LUFS --amount F --range DB --ride 0|1|2 --ceiling DBTP --limit DB --fade-in S --fade-out S]";
}
}
