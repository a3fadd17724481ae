// paint FILE [--width W --height H] [--scale S] [--repeat N]: the drawing cost of the main
// window (no audio device), with FILE analysed and planned, as medians of N runs. S is the
// desktop's scale: a W x H window paints W*S x H*S pixels, as on a HiDPI screen; sizes and
// areas below stay in the window's own units.
//   full_ms               a whole-window paint into an ARGB image
//   tick_idle_ms          one timer tick with nothing playing, and the paint of what it
//                         asked to repaint
//   tick_idle_repaint_px  the area, in pixels, such a tick asked to repaint
//   tick_playing_ms       a tick while the position moves (1/30 s of audio pulled through
//                         the player before each, as soon as the read-ahead has it), with
//                         its repaints painted
//   tick_playing_repaint_px  the area such a tick asked to repaint
// first for the ride view, then the same keys with the prefix cut_ for the cut view.
#include "commands.h"

#include <chrono>
#include <cstdio>

#include "MainAccess.h"

namespace
{
using Access = MainComponentTestAccess;
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Takes the window's repaint requests, as the desktop would, and paints them the way
// the window does: the whole region in one pass, clipped to it.
struct RepaintRecorder : juce::CachedComponentImage
{
    juce::RectangleList<int> region;
    juce::Rectangle<int> bounds;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { region.add (bounds); return true; }
    bool invalidate (const juce::Rectangle<int>& a) override { region.add (a.getIntersection (bounds)); return true; }
    void releaseResources() override {}

    double pixels() const
    {
        double n = 0.0;
        for (const auto& r : region)
            n += (double) r.getWidth() * r.getHeight();
        return n;
    }
};

struct Figures
{
    double idleMs = 0.0, idlePx = 0.0, playingMs = 0.0, playingPx = 0.0;
};

struct Bench
{
    MainComponent& component;
    RepaintRecorder& recorder;
    juce::Image& image;
    float scale;
    int repeat;

    // A context as the window's peer makes one: physical pixels, drawn at the desktop's scale.
    struct Context
    {
        explicit Context (Bench& b) : g (b.image) { g.addTransform (juce::AffineTransform::scale (b.scale)); }
        juce::Graphics g;
    };

    void paintRequested()
    {
        if (recorder.region.isEmpty())
            return;

        Context context (*this);
        context.g.reduceClipRegion (recorder.region);
        component.paintEntireComponent (context.g, true);
    }

    double fullMs()
    {
        std::vector<double> times;
        for (int i = 0; i < repeat; ++i)
        {
            const auto start = Clock::now();
            Context context (*this);
            component.paintEntireComponent (context.g, true);
            times.push_back (msSince (start));
        }
        return bench::median (times);
    }

    // One tick as the 30 Hz timer makes it, the meter's clock a frame behind.
    void tick (std::vector<double>& times, std::vector<double>& areas)
    {
        auto& meter = Access::outputMeter (component);
        meter.lastTickMs = juce::Time::getMillisecondCounter() - 33;
        recorder.region.clear();
        const auto start = Clock::now();
        component.timerCallback();
        paintRequested();
        times.push_back (msSince (start));
        areas.push_back (recorder.pixels());
    }

    // Ticks in real time until one asks for nothing: what moved before (a meter still
    // falling, a peak mark held) has come to rest. At most 10 s.
    void settle()
    {
        std::vector<double> times, areas;
        const auto start = Clock::now();

        while (msSince (start) < 10000.0)
        {
            tick (times, areas);
            if (areas.back() == 0.0)
                return;
            juce::Thread::sleep (33);
        }
    }

    // Pulls a block through the player as the audio device would; while the read-ahead
    // has not read that far the position stands, so it waits for it (at most 10 s).
    static void pullMoving (Player& player, juce::AudioBuffer<float>& audio)
    {
        const auto before = player.transport.getNextReadPosition();
        const auto start = Clock::now();

        for (;;)
        {
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (&audio, 0, audio.getNumSamples()));
            if (player.transport.getNextReadPosition() != before || msSince (start) > 10000.0)
                return;
            juce::Thread::sleep (2);
        }
    }

    static void startPlaying (Player& player, juce::AudioBuffer<float>& audio)
    {
        player.prepareToPlay (audio.getNumSamples(), 44100.0);
        player.play();
        pullMoving (player, audio);
    }

    Figures ticks()
    {
        Figures f;
        std::vector<double> times, areas;

        // Whatever the switch of view asked for is painted first.
        paintRequested();
        recorder.region.clear();
        settle();

        for (int i = 0; i < repeat; ++i)
            tick (times, areas);
        f.idleMs = bench::median (times);
        f.idlePx = bench::median (areas);

        auto& player = *Access::player (component);
        const int block = 1470; // 1/30 s at 44.1 kHz
        juce::AudioBuffer<float> audio (2, block);
        startPlaying (player, audio);
        times.clear();
        areas.clear();

        for (int i = 0; i < repeat * 3; ++i)
        {
            pullMoving (player, audio);
            tick (times, areas);
        }

        f.playingMs = bench::median (times);
        f.playingPx = bench::median (areas);
        // With no device, stop waits for a callback that never comes; it gives up by itself.
        player.transport.stop();
        return f;
    }
};

int paintCommand (const std::vector<std::string>& args)
{
    const auto files = bench::positional (args);

    if (files.size() != 1)
    {
        std::fprintf (stderr, "usage: paint FILE [--width W --height H] [--scale S] [--repeat N]\n");
        return 1;
    }

    const int width = std::max (1, std::stoi (bench::flag (args, "width", "1180")));
    const int height = std::max (1, std::stoi (bench::flag (args, "height", "780")));
    const float scale = juce::jlimit (0.25f, 8.0f, std::stof (bench::flag (args, "scale", "1")));
    const int repeat = std::max (1, std::stoi (bench::flag (args, "repeat", "61")));
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));

    MainComponent component (false);
    // As in the program: the component's look is the desktop's, so plain fonts match.
    juce::LookAndFeel::setDefaultLookAndFeel (&Access::lookAndFeel (component));
    component.setBounds (0, 0, width, height);
    component.setVisible (true);
    component.openFile (file);

    const auto start = Clock::now();
    while (Access::plan (component) == nullptr || Access::state (component) != MainComponent::ready)
    {
        if (msSince (start) > 600000.0)
        {
            std::fprintf (stderr, "no plan for %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // The ticks come from here alone.
    component.stopTimer();

    auto* recorder = new RepaintRecorder();
    recorder->bounds = component.getLocalBounds();
    component.setCachedComponentImage (recorder);
    juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) width * scale), (int) std::ceil ((float) height * scale), true);
    Bench b { component, *recorder, image, scale, repeat };

    const auto rideFull = b.fullMs();
    const auto ride = b.ticks();

    component.setCutMode (true);
    const auto cutFull = b.fullMs();
    const auto cut = b.ticks();
    component.setCutMode (false);

    component.setCachedComponentImage (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    auto n = [] (double v) { return bench::jsonNumber (v); };
    std::printf ("{\"file\": %s, \"width\": %d, \"height\": %d, \"scale\": %s, "
                 "\"full_ms\": %s, \"tick_idle_ms\": %s, \"tick_idle_repaint_px\": %s, \"tick_playing_ms\": %s, \"tick_playing_repaint_px\": %s, "
                 "\"cut_full_ms\": %s, \"cut_tick_idle_ms\": %s, \"cut_tick_idle_repaint_px\": %s, \"cut_tick_playing_ms\": %s, \"cut_tick_playing_repaint_px\": %s, "
                 "\"peak_rss_mb\": %s}\n",
                 bench::jsonString (file.getFullPathName().toStdString()).c_str(), width, height, n (scale).c_str(),
                 n (rideFull).c_str(), n (ride.idleMs).c_str(), n (ride.idlePx).c_str(), n (ride.playingMs).c_str(), n (ride.playingPx).c_str(),
                 n (cutFull).c_str(), n (cut.idleMs).c_str(), n (cut.idlePx).c_str(), n (cut.playingMs).c_str(), n (cut.playingPx).c_str(),
                 n (bench::peakRssMb()).c_str());
    return 0;
}

const bool registered = bench::add ("paint", "FILE [--width W --height H] [--scale S] [--repeat N]", paintCommand);
}
