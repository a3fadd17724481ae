// app FILE [--repeat N]: the main component (no audio device) as the user meets it.
// drop_to_plan_seconds: from the file handed to openFile to the plan drawn in the ride
// view; engine_seconds: bexmoor::analyse plus makePlan alone, for comparison.
// knob_to_plan_seconds: from an AMOUNT knob turn to its new plan drawn (knob_draw_seconds
// of it the drawing).
// message_thread_max_ms: the longest the message thread was busy in one go meanwhile.
#include "commands.h"

#include <chrono>
#include <cstdio>

#include "MainAccess.h"

namespace
{
using Access = MainComponentTestAccess;
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Runs the message loop until done() holds; notes the longest single turn of the loop.
bool pump (const std::function<bool()>& done, double& longestMs, double timeoutSeconds = 600.0)
{
    const auto start = Clock::now();

    while (! done())
    {
        if (secondsSince (start) > timeoutSeconds)
            return false;

        const auto turn = Clock::now();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        longestMs = std::max (longestMs, secondsSince (turn) * 1000.0);
    }

    return true;
}

void draw (MainComponent& c)
{
    auto& view = Access::rideView (c);
    juce::Image image (juce::Image::ARGB, juce::jmax (1, view.getWidth()), juce::jmax (1, view.getHeight()), true);
    juce::Graphics g (image);
    view.paintEntireComponent (g, true);
}

int appCommand (const std::vector<std::string>& args)
{
    const auto files = bench::positional (args);

    if (files.size() != 1)
    {
        std::fprintf (stderr, "usage: app FILE [--repeat N]\n");
        return 1;
    }

    const int repeat = std::max (1, std::stoi (bench::flag (args, "repeat", "3")));
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));

    std::vector<double> engine, drop, knob, knobDraw;

    for (int i = 0; i < repeat; ++i)
    {
        const auto start = Clock::now();
        juce::String error;
        const auto analysis = bexmoor::analyse (file, error, {});

        if (analysis == nullptr)
        {
            std::fprintf (stderr, "%s\n", error.toRawUTF8());
            return 1;
        }

        bexmoor::makePlan (*analysis, {});
        engine.push_back (secondsSince (start));
    }

    double longestMs = 0.0;
    MainComponent component (false);

    for (int i = 0; i < repeat; ++i)
    {
        const auto start = Clock::now();
        component.openFile (file);

        if (! pump ([&] { return Access::plan (component) != nullptr; }, longestMs))
            return 1;

        draw (component);
        drop.push_back (secondsSince (start));
    }

    for (int i = 0; i < repeat * 3; ++i)
    {
        const auto amount = 50.0 + i;
        const auto start = Clock::now();
        Access::amountKnob (component).slider.setValue (amount, juce::sendNotificationSync);

        if (! pump ([&] { return std::abs (Access::plan (component)->settings.amount * 100.0 - amount) < 1e-3; }, longestMs))
            return 1;

        const auto drawStart = Clock::now();
        draw (component);
        knobDraw.push_back (secondsSince (drawStart));
        knob.push_back (secondsSince (start));
    }

    auto n = [] (double v) { return bench::jsonNumber (v); };
    std::printf ("{\"file\": %s, \"engine_seconds\": %s, \"drop_to_plan_seconds\": %s, \"knob_to_plan_seconds\": %s, "
                 "\"knob_draw_seconds\": %s, \"message_thread_max_ms\": %s, \"peak_rss_mb\": %s}\n",
                 bench::jsonString (file.getFullPathName().toStdString()).c_str(), n (bench::median (engine)).c_str(),
                 n (bench::median (drop)).c_str(), n (bench::median (knob)).c_str(), n (bench::median (knobDraw)).c_str(), n (longestMs).c_str(),
                 n (bench::peakRssMb()).c_str());
    return 0;
}

const bool registered = bench::add ("app", "FILE [--repeat N]", appCommand);
}
