/*
 * Peak-to-dB conversion, the tick step and per-channel ballistics for the output meter.
 */
#include "app/MeterBallistics.h"

#include <cmath>

namespace bexmoor::meter
{
float peakDb (float peak)
{
    return peak > 0.0f ? juce::jmax (-120.0f, 20.0f * std::log10 (peak)) : -120.0f;
}

double stepSeconds (juce::uint32 lastTickMs, juce::uint32 nowMs)
{
    if (lastTickMs == 0)
        return 0.033;

    // Unsigned subtraction covers counter wrap: 4294967290 to 10 gives 16 ms. A one-second gap is
    // cut to 0.2 s.
    return juce::jlimit (0.001, 0.2, (double) (juce::uint32) (nowMs - lastTickMs) / 1000.0);
}

Channel advance (Channel c, float peak, double step, juce::uint32 nowMs)
{
    // Level -10 with a step of 0.1 falls to -12 unless the peak is higher.
    c.levelDb = juce::jmax (c.levelDb - (float) (20.0 * step), peak);

    if (c.markDb <= peak)
    {
        c.markDb = peak;
        c.markMs = nowMs;
    }
    else if ((juce::uint32) (nowMs - c.markMs) >= holdMs)
    {
        c.markDb = juce::jmax (c.markDb - (float) (15.0 * step), c.levelDb);
    }

    return c;
}
}
