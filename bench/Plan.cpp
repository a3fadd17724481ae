// plan FILE [--repeat N] [settings flags]: analyses the file once, then times makePlan.
// Memory: the heap in use while a plan is made (from the counting operator new of
// HeapCounter.cpp), against the finished plan's own size.
#include "commands.h"
#include "HeapCounter.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "engine/Plan.h"

namespace
{
// Prints the message on stderr and gives 1, which planCommand returns as its exit code.
int fail (const std::string& message)
{
    std::fprintf (stderr, "%s\n", message.c_str());
    return 1;
}

float number (const std::vector<std::string>& args, const std::string& name, float fallback)
{
    // The fallback goes through std::to_string so an absent flag parses back to the default (-23
    // becomes "-23.000000", then -23 again); a value std::stof cannot read throws.
    return std::stof (bench::flag (args, name, std::to_string (fallback)));
}

bexmoor::Settings settingsFrom (const std::vector<std::string>& args)
{
    bexmoor::Settings s;
    // Only the exact text "0" turns the automatic target off; any other value after --auto, "0.0"
    // included, turns it on.
    s.autoTarget = bench::flag (args, "auto", s.autoTarget ? "1" : "0") != "0";
    s.targetLufs = number (args, "target", s.targetLufs);
    s.amount = number (args, "amount", s.amount);
    s.rangeDb = number (args, "range", s.rangeDb);
    // std::stoi stops at the first non-digit, so "--ride 1.5" gives 1.
    s.ride = std::stoi (bench::flag (args, "ride", std::to_string (s.ride)));
    s.ceilingDb = number (args, "ceiling", s.ceilingDb);
    s.limitDb = number (args, "limit", s.limitDb);
    s.fadeInSeconds = number (args, "fade-in", s.fadeInSeconds);
    s.fadeOutSeconds = number (args, "fade-out", s.fadeOutSeconds);
    return s;
}

// This thread's processor time: what makePlan costs apart from waiting for a core.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds plus nanoseconds: 2 s and 500000000 ns give 2.5.
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

long long bytesOf (const bexmoor::Plan& plan)
{
    // Counts the struct and the capacity, not the size, of these five float vectors, as that is
    // what they hold on the heap.
    long long bytes = (long long) sizeof (bexmoor::Plan);
    // For example, 100000 floats of capacity add 400000 bytes.
    for (const auto* v : { &plan.shortTerm, &plan.trackLevel, &plan.rideDb, &plan.rideGain, &plan.limiterGain })
        bytes += (long long) (v->capacity() * sizeof (float));
    return bytes;
}

int planCommand (const std::vector<std::string>& args)
{
    const auto files = bench::positional (args);
    if (files.size() != 1)
        return fail ("usage: plan FILE [--repeat N] [--auto 0|1 --target LUFS --amount F --range DB "
                     "--ride 0|1|2 --ceiling DBTP --limit DB --fade-in S --fade-out S]");

    const int repeat = std::max (1, std::stoi (bench::flag (args, "repeat", "5")));
    const auto settings = settingsFrom (args);
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));

    juce::String error;
    // The analysis is made once and never timed; only makePlan is, in the loop below.
    const auto analysis = bexmoor::analyse (file, error, {});
    if (analysis == nullptr)
        return fail (error.toStdString());

    std::vector<double> times, cpuTimes;
    std::shared_ptr<bexmoor::Plan> plan;
    long long heapDuring = 0;
    for (int i = 0; i < repeat; ++i)
    {
        // Drops the previous run's plan before the baseline is read, so every run after the first
        // starts from the same heap.
        plan.reset();
        const auto before = bench::heapInUse();
        // With the peak reset here, heapPeak minus the in-use count taken just before is what this
        // one makePlan call added at most.
        bench::resetHeapPeak();
        const auto start = std::chrono::steady_clock::now();
        // CLOCK_THREAD_CPUTIME_ID counts this thread only, so cpu_seconds leaves out any work
        // makePlan hands to other threads.
        const auto cpuStart = threadSeconds();
        plan = bexmoor::makePlan (*analysis, settings);
        cpuTimes.push_back (threadSeconds() - cpuStart);
        times.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        // Kept as the largest over all runs, while the two times are reported as medians.
        heapDuring = std::max (heapDuring, bench::heapPeak() - before);
    }

    // repeat is at least 1, so the loop has run and this is the last run's plan.
    const auto planBytes = bytesOf (*plan);
    const double mb = 1024.0 * 1024.0;
    auto n = [] (double v) { return bench::jsonNumber (v); };
    // steps is the size of rideGain and slots the size of limiterGain; make_plan_heap_over_plan of
    // 3 means building a 20 MB plan needed 60 MB more heap at its peak.
    std::printf ("{\"file\": %s, \"seconds\": %s, \"cpu_seconds\": %s, \"effectiveTargetLufs\": %s, \"loudnessBefore\": %s, "
                 "\"loudnessAfter\": %s, \"spreadBefore\": %s, \"spreadAfter\": %s, \"maxBoostDb\": %s, "
                 "\"maxCutDb\": %s, \"limiterMaxDb\": %s, \"limiterPercent\": %s, \"autoTargetLufs\": %s, "
                 "\"truePeakBefore\": %s, \"truePeakAfter\": %s, \"steps\": %zu, \"slots\": %zu, "
                 "\"plan_mb\": %s, \"make_plan_heap_mb\": %s, \"make_plan_heap_over_plan\": %s, "
                 "\"peak_rss_mb\": %s}\n",
                 bench::jsonString (file.getFullPathName().toStdString()).c_str(),
                 n (bench::median (times)).c_str(), n (bench::median (cpuTimes)).c_str(),
                 n (plan->effectiveTargetLufs).c_str(), n (plan->loudnessBefore).c_str(),
                 n (plan->loudnessAfter).c_str(), n (plan->spreadBefore).c_str(), n (plan->spreadAfter).c_str(),
                 n (plan->maxBoostDb).c_str(), n (plan->maxCutDb).c_str(), n (plan->limiterMaxDb).c_str(),
                 n (plan->limiterPercent).c_str(), n (plan->autoTargetLufs).c_str(),
                 n (plan->truePeakBefore).c_str(), n (plan->truePeakAfter).c_str(),
                 plan->rideGain.size(), plan->limiterGain.size(),
                 n ((double) planBytes / mb).c_str(), n ((double) heapDuring / mb).c_str(),
                 n ((double) heapDuring / (double) planBytes).c_str(),
                 n (bench::peakRssMb()).c_str());
    return 0;
}

// Registers the command under "plan" when this file's statics are initialised, with the usage
// shown for it.
const bool registered = bench::add ("plan",
                                    "FILE [--repeat N] [--auto 0|1 --target LUFS --amount F --range DB --ride 0|1|2 "
                                    "--ceiling DBTP --limit DB --fade-in S --fade-out S]",
                                    planCommand);
}
