// view FILE [--width W --height H] [--repeat N] [--threads T]: analyses and plans the file,
// then times the ride view as it shows the whole set: the column cache rebuilt, a full
// paint with a valid cache, one wheel-zoom step (rebuild and paint) and one playhead move
// (its strip); also the block summary a new plan costs once, and the rebuild without it.
// --threads fixes the threads of the summary and the rebuild (default: as the view picks).
#include "commands.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/Plan.h"
#include "views/RideView.h"

namespace
{
int fail (const std::string& message)
{
    std::fprintf (stderr, "%s\n", message.c_str());
    return 1;
}

template <typename Work>
double medianMs (int repeat, Work&& work)
{
    std::vector<double> times;
    for (int i = 0; i < repeat; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        work (i);
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    return bench::median (times);
}

// Takes the view's repaint requests, as the desktop would.
struct RepaintRecorder : juce::CachedComponentImage
{
    juce::Rectangle<int> area;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>& a) override { area = area.getUnion (a); return true; }
    void releaseResources() override {}
};

juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, at, now, 1, false);
}

int viewCommand (const std::vector<std::string>& args)
{
    const auto files = bench::positional (args);
    if (files.size() != 1)
        return fail ("usage: view FILE [--width W --height H] [--repeat N] [--threads T]");

    const int width = std::max (1, std::stoi (bench::flag (args, "width", "1180")));
    const int height = std::max (1, std::stoi (bench::flag (args, "height", "500")));
    const int repeat = std::max (1, std::stoi (bench::flag (args, "repeat", "41")));
    const int threads = std::max (0, std::stoi (bench::flag (args, "threads", "0")));
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));

    juce::String error;
    std::shared_ptr<const bexmoor::Analysis> analysis = bexmoor::analyse (file, error, {});
    if (analysis == nullptr)
        return fail (error.toStdString());
    std::shared_ptr<const bexmoor::Plan> plan = bexmoor::makePlan (*analysis, {});

    RideView view;
    view.setBounds (0, 0, width, height);
    view.setVisible (true);
    view.setAnalysis (analysis);
    view.setPlan (plan);
    const auto whole = view.getViewLength();
    const auto plotWidth = view.getLayout().plotArea.getWidth();
    juce::Image image (juce::Image::ARGB, width, height, true);

    // The block summary a new plan costs once, then the cache for the whole set as a
    // rebuild makes it from the summary, and for comparison slot by slot.
    std::shared_ptr<const RideView::SlotSummary> summary;
    const auto summaryMs = medianMs (repeat, [&] (int) { summary = RideView::summarise (*analysis, plan.get(), threads); });
    std::vector<RideView::Column> columns;
    const auto rebuildMs = medianMs (repeat, [&] (int)
    {
        columns.assign ((size_t) plotWidth, RideView::Column {});
        RideView::reduceColumns (columns, *analysis, plan.get(), { 0.0, whole }, threads, summary.get());
    });
    const auto bySlotMs = medianMs (repeat, [&] (int)
    {
        columns.assign ((size_t) plotWidth, RideView::Column {});
        RideView::reduceColumns (columns, *analysis, plan.get(), { 0.0, whole }, threads);
    });

    {
        juce::Graphics g (image);
        view.paint (g); // builds the view's own cache
    }
    const auto paintMs = medianMs (repeat, [&] (int)
    {
        juce::Graphics g (image);
        view.paint (g);
    });

    // One wheel notch in from the whole set, around the middle of the plot.
    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.1f;
    const auto middle = juce::Point<float> ((float) plotWidth * 0.5f, 10.0f);
    const auto zoomMs = medianMs (repeat, [&] (int)
    {
        view.mouseDoubleClick (eventAt (view, middle)); // back to the whole set, cache invalid
        view.mouseWheelMove (eventAt (view, middle), notch);
        juce::Graphics g (image);
        view.paint (g);
    });
    view.mouseDoubleClick (eventAt (view, middle));
    {
        juce::Graphics g (image);
        view.paint (g);
    }

    // Playhead moves of a 30-Hz timer, each repainting only its strip.
    auto* recorder = new RepaintRecorder();
    view.setCachedComponentImage (recorder);
    double playhead = whole * 0.25;
    view.setPlayhead (playhead);
    const auto stripMs = medianMs (repeat * 5, [&] (int)
    {
        recorder->area = {};
        playhead += 1.0 / 30.0;
        view.setPlayhead (playhead);
        juce::Graphics g (image);
        g.reduceClipRegion (recorder->area);
        view.paint (g);
    });
    view.setCachedComponentImage (nullptr);

    auto n = [] (double v) { return bench::jsonNumber (v); };
    std::printf ("{\"file\": %s, \"width\": %d, \"height\": %d, \"columns\": %d, \"seconds\": %s, "
                 "\"hardware_threads\": %u, \"rebuild_threads\": %d, \"rebuild_ms\": %s, \"paint_ms\": %s, \"zoom_ms\": %s, "
                 "\"strip_ms\": %s, \"summary_ms\": %s, \"rebuild_by_slot_ms\": %s, \"peak_rss_mb\": %s}\n",
                 bench::jsonString (file.getFullPathName().toStdString()).c_str(), width, height, plotWidth,
                 n (whole).c_str(), std::thread::hardware_concurrency(), threads, n (rebuildMs).c_str(), n (paintMs).c_str(),
                 n (zoomMs).c_str(), n (stripMs).c_str(), n (summaryMs).c_str(), n (bySlotMs).c_str(),
                 n (bench::peakRssMb()).c_str());
    return 0;
}

const bool registered = bench::add ("view", "FILE [--width W --height H] [--repeat N] [--threads T]", viewCommand);
}
