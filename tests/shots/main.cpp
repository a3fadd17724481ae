// bexmoor-shots OUTDIR [--scale N]: paints every finished component of the
// application in each of the three skins into PNG files, without a display.
// Each picture is listed on standard output. New views add their shots to `shots()`.

#include "engine/Texts.h"
#include "views/Background.h"
#include "views/BusyOverlay.h"
#include "views/CutView.h"
#include "views/Knob.h"
#include "views/LookAndFeel.h"
#include "views/OutputMeter.h"
#include "views/PlayButton.h"
#include "views/RideView.h"
#include "views/Theme.h"
#include "views/Timeline.h"
#include "views/UpdateNotice.h"

#include "engine/Plan.h"
#include "support/HandAnalysis.h"
#include "support/SyntheticSet.h"

#include "app/AppHarness.h"
#include "engine/OutputFormat.h"

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
namespace theme = bx::theme;

// One picture. The name becomes the file's prefix, and the width and height are logical pixels
// that main multiplies by --scale. Surface chooses what main paints first, and paint draws the
// content on top.
struct Shot
{
    juce::String name;
    int width, height;
    // bare gets nothing underneath; window gets the tiled background; controlPanel gets the tile
    // plus a panel inset by 4 px.
    enum Surface { bare, window, controlPanel } surface; // what lies under it in the application
    std::function<void (juce::Graphics&)> paint;
};

// The bounds are set first so the component lays itself out at that size. The saved state undoes
// the origin shift, so the next component on the same Graphics starts from the shot's own origin.
void paintAt (juce::Graphics& g, juce::Component& c, juce::Rectangle<int> bounds)
{
    c.setBounds (bounds);
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (bounds.getPosition());
    c.paintEntireComponent (g, true);
}

// Value-to-text formatters for the knobs. fade shows anything below 0.5 as OFF and rounds the
// rest, so 0 gives "OFF" and 15.0 gives "15 s".
juce::String lufs (double v)  { return theme::minus ((float) v, 1) + " LUFS"; }
juce::String db (double v)    { return theme::signedDb ((float) v, 1) + " dB"; }
juce::String fade (double v)  { return v < 0.5 ? juce::String ("OFF") : juce::String (juce::roundToInt (v)) + " s"; }

void knobs (juce::Graphics& g, bool enabled)
{
    Knob target ("TARGET", -24.0, -6.0, 0.1, -14.0, lufs);
    Knob amount ("AMOUNT", 0.0, 1.0, 0.01, 1.0, [] (double v) { return juce::String (juce::roundToInt (v * 100)) + " %"; });
    Knob ceiling ("CEILING", -3.0, 0.0, 0.1, -0.1, [] (double v) { return theme::minus ((float) v, 1) + " dBTP"; });
    // The value is set without notification so that no listener reacts while the picture is being
    // made.
    amount.slider.setValue (0.65, juce::dontSendNotification);

    for (auto* k : { &target, &amount, &ceiling })
        k->setEnabled (enabled);

    paintAt (g, target, { 10, 10, 80, 80 });
    paintAt (g, amount, { 100, 10, 80, 80 });
    paintAt (g, ceiling, { 190, 10, 80, 80 });
}

void bipolarKnobs (juce::Graphics& g)
{
    // All three knobs share the -12 to 12 range but sit above, at and below its centre (+6, 0 and
    // -9.5).
    Knob up ("RIDE", -12.0, 12.0, 0.1, 0.0, db), zero ("RIDE", -12.0, 12.0, 0.1, 0.0, db),
         down ("RIDE", -12.0, 12.0, 0.1, 0.0, db);
    up.slider.setValue (6.0, juce::dontSendNotification);
    down.slider.setValue (-9.5, juce::dontSendNotification);

    for (auto* k : { &up, &zero, &down })
        k->slider.getProperties().set ("bipolar", true);

    paintAt (g, up, { 10, 10, 80, 80 });
    paintAt (g, zero, { 100, 10, 80, 80 });
    paintAt (g, down, { 190, 10, 80, 80 });
}

// Plain rotary sliders at five sizes, all at 0.6. x advances by size plus 10 (10, 40, 74, 112,
// 156), so the last one ends at 200, inside the 210-px shot.
void smallKnobs (juce::Graphics& g)
{
    // Sliders below about 26 px keep their arcs and draw no body.
    int x = 10;

    for (auto size : { 20, 24, 28, 34, 44 })
    {
        juce::Slider s (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        // The arc runs from 1.25π to 2.75π, a sweep of 1.5π.
        s.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
        s.setRange (0.0, 1.0);
        s.setValue (0.6, juce::dontSendNotification);
        paintAt (g, s, { x, 10, size, size });
        x += size + 10;
    }
}

void miniKnobs (juce::Graphics& g)
{
    // IN stays at 0 so its text reads OFF; OUT reads 15 s; the third is disabled at 42.
    MiniKnob in ("IN", 0.0, 60.0, 1.0, 0.0, fade), out ("OUT", 0.0, 60.0, 1.0, 0.0, fade);
    out.slider.setValue (15.0, juce::dontSendNotification);
    MiniKnob off ("OUT", 0.0, 60.0, 1.0, 0.0, fade);
    off.slider.setValue (42.0, juce::dontSendNotification);
    off.setEnabled (false);
    paintAt (g, in, { 10, 10, 110, 34 });
    paintAt (g, out, { 130, 10, 110, 34 });
    paintAt (g, off, { 250, 10, 110, 34 });
}

void playButtons (juce::Graphics& g)
{
    // A paused button, a playing one, a disabled one, and one wider than it is tall.
    PlayButton paused, playing, disabled, wide;
    playing.playing = true;
    disabled.setEnabled (false);
    paintAt (g, paused, { 10, 10, 40, 40 });
    paintAt (g, playing, { 60, 10, 40, 40 });
    paintAt (g, disabled, { 110, 10, 40, 40 });
    paintAt (g, wide, { 160, 10, 60, 40 });
}

void buttons (juce::Graphics& g)
{
    // Labels with multibyte text are wrapped in CharPointer_UTF8 so that juce::String decodes
    // their bytes as UTF-8.
    juce::TextButton off ("EXPORT"), on ("RIDE"), disabled ("OPEN"), format (juce::CharPointer_UTF8 ("AS ORIGINAL \xe2\x96\xbe")),
                     mp3 (juce::CharPointer_UTF8 ("MP3 \xe2\x96\xbe")), spanish (juce::CharPointer_UTF8 ("EXPORTACI\xc3\x93N \xc2\xb7 \xc2\xbfS\xc3\x8d?"));
    on.setToggleState (true, juce::dontSendNotification);
    disabled.setEnabled (false);
    paintAt (g, off, { 10, 10, 110, 28 });
    paintAt (g, on, { 130, 10, 110, 28 });
    paintAt (g, disabled, { 250, 10, 110, 28 });
    paintAt (g, format, { 10, 50, 130, 28 });
    paintAt (g, mp3, { 150, 50, 80, 28 });
    paintAt (g, spanish, { 240, 50, 160, 28 });
}

void panel (juce::Graphics& g)
{
    // Two panels with corner radii of 12 and 8, each carrying lines of text in a different theme
    // colour.
    theme::drawPanel (g, { 12.0f, 12.0f, 200.0f, 110.0f }, 12.0f);
    theme::drawPanel (g, { 212.0f, 12.0f, 160.0f, 110.0f }, 8.0f);
    g.setColour (theme::text);
    g.setFont (theme::nexa (15.0f));
    // The literal is split after the escape because a \x escape swallows every hex digit that
    // follows it; left joined, the "1" and "4" would become part of the escape.
    g.drawText (juce::CharPointer_UTF8 ("LEVELING \xe2\x80\x93 \xe2\x88\x92" "14.0 LUFS"), 24, 24, 180, 20, juce::Justification::centredLeft);
    g.setColour (theme::dimText);
    g.setFont (theme::nexa (11.0f));
    g.drawText (juce::CharPointer_UTF8 ("48 kHz \xc2\xb7 24-bit \xc2\xb7 Stereo \xc2\xb7 WAV"), 24, 48, 180, 14, juce::Justification::centredLeft);
    g.setColour (theme::good);
    g.setFont (theme::nexa (13.0f));
    g.drawText (juce::CharPointer_UTF8 ("\xe2\x9c\x93 Saved 1:02:03"), 24, 70, 180, 16, juce::Justification::centredLeft);
    g.setColour (theme::limiter);
    g.drawText (juce::CharPointer_UTF8 ("LIMIT \xe2\x88\x92" "0.8 dB"), 224, 24, 140, 16, juce::Justification::centredLeft);
    g.setColour (theme::before);
    g.drawText (juce::CharPointer_UTF8 ("BEFORE \xe2\x86\x92 AFTER"), 224, 48, 140, 16, juce::Justification::centredLeft);
    g.setColour (theme::accent);
    g.drawText (juce::CharPointer_UTF8 ("Canci\xc3\xb3n a\xc3\xb1o \xc3\x9altima"), 224, 70, 140, 16, juce::Justification::centredLeft);
}

void lane (juce::Graphics& g)
{
    // A lane with its label, one grid line at y 60, a formatted time for 3725 s, and two scroll
    // bars drawn with different arguments.
    const juce::Rectangle<float> area (12.0f, 12.0f, 360.0f, 90.0f);
    theme::drawLane (g, area, 6.0f);
    g.setColour (theme::dimText);
    g.setFont (theme::nexa (11.0f));
    g.drawText ("LOUDNESS (LUFS)", 22, 18, 200, 14, juce::Justification::topLeft);
    g.setColour (theme::grid);
    g.fillRect (13, 60, 358, 1);
    g.setColour (theme::headerDim);
    g.setFont (theme::nexa (10.0f));
    g.drawText (theme::formatTime (3725.0, true), 16, 108, 70, 14, juce::Justification::centredLeft);
    bx::timeline::drawScrollBar (g, { 12, 126, 360, 8 }, 1200.0, 600.0, 3725.0, false);
    bx::timeline::drawScrollBar (g, { 12, 140, 360, 8 }, 0.0, 10.0, 7200.0, true);
}

void logos (juce::Graphics& g)
{
    const auto image = theme::logo();
    // The same image is fitted once into a 160-px box and once into a 44-px box; centred placement
    // keeps its proportions in both.
    g.drawImageWithin (image, 10, 10, 160, 160, juce::RectanglePlacement::centred);
    g.drawImageWithin (image, 190, 10, 44, 44, juce::RectanglePlacement::centred);
}

// Output meter, busy overlay and update notice.
void meters (juce::Graphics& g)
{
    // From left to right: a meter left at its defaults, one showing playback levels, and one with
    // stats, leveled off and a target mark.
    OutputMeter empty, playing, stats;

    playing.levelLeftDb = -0.4f;
    playing.levelRightDb = -3.2f;
    playing.peakMarkLeftDb = 0.2f;
    playing.peakMarkRightDb = -1.8f;
    playing.maxPeakDb = -0.04f;
    playing.momentaryLufs = -9.6f;
    playing.shortTermLufs = -10.8f;
    playing.ceilingDb = -1.0f;

    stats.leveled = false;
    stats.levelLeftDb = -14.0f;
    stats.levelRightDb = -16.5f;
    stats.peakMarkLeftDb = -9.0f;
    stats.peakMarkRightDb = -11.0f;
    stats.maxPeakDb = -6.3f;
    stats.momentaryLufs = -14.2f;
    stats.shortTermLufs = -13.9f;
    stats.hasStats = true;
    stats.wholeSetLufs = -15.1f;
    stats.truePeakDb = 0.3f;
    stats.targetMarkLufs = -12.0f;

    paintAt (g, empty, { 10, 10, 168, 464 });
    paintAt (g, playing, { 188, 10, 168, 464 });
    paintAt (g, stats, { 366, 10, 168, 464 });
}

// The same readings at heights of 200 and 120, to show how the meter fills a shorter space.
void shortMeters (juce::Graphics& g)
{
    OutputMeter a, b;

    for (auto* m : { &a, &b })
    {
        m->levelLeftDb = m->levelRightDb = -8.0f;
        m->momentaryLufs = -11.0f;
        m->hasStats = true;
    }

    paintAt (g, a, { 10, 10, 168, 200 });
    paintAt (g, b, { 188, 10, 168, 120 });
}

void overlay (juce::Graphics& g, double progress, const char* title, double secondsAgo)
{
    BusyOverlay o;
    o.title = title;
    o.detail = "Friday Warehouse Set 2026-03-14.wav";
    o.progress = progress;
    // The start time is backdated by secondsAgo, so the elapsed time the overlay works out equals
    // that value (21 s in "overlay-half").
    o.startMs = juce::Time::getMillisecondCounterHiRes() - secondsAgo * 1000.0;
    o.cancelButton.setButtonText ("CANCEL");
    paintAt (g, o, { 0, 0, 640, 300 });
}

void notices (juce::Graphics& g)
{
    UpdateNotice with, without;

    // Both notices get the same release; "without" then loses its page and hides its button.
    for (auto* n : { &with, &without })
        n->release = { "1.1.0", "https://corrand.com/bexmoor/1-1-0", {}, {} };

    without.release.page = {};
    without.whatsNewButton.setVisible (false);
    paintAt (g, with, { 10, 10, 518, 30 });
    paintAt (g, without, { 10, 50, 518, 30 });

    // Narrow and in Spanish: the message wraps, then narrows.
    bx::setLanguage (1);
    UpdateNotice narrow;
    narrow.release.version = "10.20.30";
    narrow.whatsNewButton.setVisible (false);
    narrow.applyLanguage();
    paintAt (g, narrow, { 10, 90, 300, 30 });
    bx::setLanguage (0);
}

// ---- Cut view -------------------------------------------------------------------
// The synthetic set of 62 minutes framed the way recordings start and end: silence,
// then talk well below the music, and silence after the last track. FIND MUSIC finds
// the tracks in it.
std::shared_ptr<const bexmoor::Analysis> cutShotSet()
{
    // Built once and kept in a function-local static, so every cut shot shares the same analysis.
    static const auto set = []
    {
        auto a = testaudio::syntheticSet (3720.0, 8000.0);
        // Order matters: the first 95 s are silenced, then 40–95 s is overwritten with talk, then
        // the last 70 s are silenced.
        testaudio::setBlocks (a, 0.0, 95.0, -120.0f);
        testaudio::setBlocks (a, 40.0, 95.0, -42.0f);
        testaudio::setBlocks (a, 3650.0, 3720.0, -120.0f);

        // The envelopes are made to match the blocks. Each envelope entry covers 32 samples, so
        // entry k lies at 32k/rate seconds, and only entries before 95 s or from 3650 s on are
        // changed.
        for (size_t k = 0; k < a.peakEnvelope.size(); ++k)
        {
            const auto t = 32.0 * (double) k / a.info.sampleRate;
            const auto talk = t >= 40.0 && t < 95.0;

            if (t < 95.0 || t >= 3650.0)
            {
                // Talk peaks swing between 0.02 and 0.035; power is derived from the peak as peak²
                // × 0.12.
                a.peakEnvelope[k] = talk ? 0.02f + 0.015f * (float) std::abs (std::sin (t * 7.0)) : 0.0f;
                a.powerEnvelope[k] = a.peakEnvelope[k] * a.peakEnvelope[k] * 0.12f;
            }
        }

        return std::make_shared<const bexmoor::Analysis> (std::move (a));
    }();

    return set;
}

void cutView (juce::Graphics& g, int width, int height, const std::function<void (CutView&)>& arrange)
{
    // Bounds, analysis and language are set before the arrange callback runs, so the callback sees
    // a laid-out view with data.
    CutView view;
    view.setBounds (0, 0, width, height);
    view.setAnalysis (cutShotSet());
    view.applyLanguage();
    arrange (view);
    paintAt (g, view, { 0, 0, width, height });
}

void cutWhole (juce::Graphics& g)
{
    cutView (g, 1000, 320, [] (CutView& v) { v.setPlayhead (1265.0); });
}

void cutHandlesMoved (juce::Graphics& g)
{
    cutView (g, 1000, 320, [] (CutView& v)
    {
        // The handles move to where the music is found, while the playhead stays at 1265 s.
        v.findMusic();
        v.setPlayhead (1265.0);
    });
}

void cutZoomed (juce::Graphics& g)
{
    cutView (g, 1000, 320, [] (CutView& v)
    {
        v.findMusic();
        // Shows 60 s to 150 s, where the talk gives way to the tracks.
        v.viewStart = 60.0;
        v.viewLength = 90.0;
        v.setPlayhead (112.4);
    });
}

// At 700 px the readout takes two squeezed lines; at 560 px, below the window's
// smallest width, it wraps.
void cutNarrow (juce::Graphics& g, int width)
{
    cutView (g, width, 240, [] (CutView& v)
    {
        v.placeStart (3000.0);
        v.placeEnd (3012.5);
        v.setPlayhead (1265.0);
    });
}

// The ride view, painted from a synthetic set of an hour and five minutes: five tracks
// at differing levels, each with a quiet break.
struct RideShot
{
    // The defaults give the plain lanes shot; each shot in shots() changes only the fields it
    // needs.
    RideView::Mode mode = RideView::Mode::lanes;
    bool withPlan = true, leveled = true, hovered = false, zoomed = false, analysed = true;
};

void rideView (juce::Graphics& g, RideShot shot)
{
    // The set and plan are built once and shared by every ride shot.
    static const std::shared_ptr<const bexmoor::Analysis> set =
        std::make_shared<const bexmoor::Analysis> (testaudio::syntheticSet (3900.0, 2000.0));
    static const std::shared_ptr<const bexmoor::Plan> plan = bexmoor::makePlan (*set, {});

    RideView view;
    view.setBounds (0, 0, 1180, 500);
    view.setVisible (true);
    view.setAnalysis (shot.analysed ? set : nullptr);
    // The plan is passed only when there is an analysis, so "ride-empty" has neither.
    view.setPlan (shot.withPlan && shot.analysed ? plan : nullptr);
    view.setMode (shot.mode);
    view.setLeveled (shot.leveled);

    // Builds a synthetic mouse event at a point, with the view as both its component and its
    // originator and a click count of 1.
    const auto event = [&view] (juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, juce::MouseInputSource::defaultPressure,
                                 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now, at, now, 1, false);
    };

    if (shot.zoomed) // about three minutes around a break, through the pinch and the wheel
    {
        view.mouseMagnify (event ({ 0.0f, 50.0f }), 20.0f);
        view.mouseWheelMove (event ({ 300.0f, 50.0f }), [] { juce::MouseWheelDetails w {}; w.deltaX = -3.6f; return w; }());
    }

    // The playhead is placed 37% into whatever range is showing, so it stays visible in the zoomed
    // shots too.
    view.setPlayhead (view.getViewStart() + view.getViewLength() * 0.37);

    if (shot.hovered)
        view.mouseMove (event ({ 820.0f, 200.0f }));

    paintAt (g, view, { 0, 0, 1180, 500 });
}

// The whole main window at its default size, in each state it can show. One component
// serves every shot; it goes before the message loop does, at shutdown.
struct MainWindowShots : juce::DeletedAtShutdown
{
    // Builds a 1500-s set with a file name and format for the header, and its plan. It also
    // creates a real file in a temporary folder so the "saved" state points at something that
    // exists. The size matches the 1180×780 main shots.
    MainWindowShots()
    {
        auto set = testaudio::syntheticSet (1500.0, 44100.0);
        set.info.file = juce::File ("/home/dj/Sets/Friday Warehouse Set.wav");
        set.info.readerFormatName = "WAV file";
        analysis = std::make_shared<const bexmoor::Analysis> (std::move (set));
        plan = bexmoor::makePlan (*analysis, {});
        folder.createDirectory();
        saved = folder.getChildFile ("Friday Warehouse Set (Leveled).wav");
        saved.replaceWithText ("RIFF");
        component.setSize (1180, 780);
    }

    // Removes the temporary folder and the file written into it.
    ~MainWindowShots() override { folder.deleteRecursively(); }

    static MainWindowShots& get()
    {
        // The component reads its skin and language when it is built; the shots choose them.
        static auto* shots = []
        {
            const auto skin = theme::activeSkin;
            const auto language = bx::language();
            auto* made = new MainWindowShots();
            theme::applySkin (skin);
            bx::setLanguage (language);
            return made;
        }();
        return *shots;
    }

    // Maps a state name onto the one shared component. Every field is written on each call, so
    // nothing carries over from the previous shot. For example, "exporting" is both loaded and
    // busy, gets progress 0.73 and is backdated 31 s; "empty", "rejected" and "dragging" have no
    // analysis and the empty state.
    void paint (juce::Graphics& g, const juce::String& shown)
    {
        using Access = MainComponentTestAccess;
        auto& c = component;
        const bool loaded = shown == "ready" || shown == "exporting" || shown == "notice" || shown == "saved";
        const bool busy = shown == "analysing" || shown == "exporting";

        Access::analysis (c) = loaded ? analysis : nullptr;
        Access::fullAnalysis (c) = loaded ? analysis : nullptr;
        Access::plan (c) = loaded ? plan : nullptr;
        Access::state (c) = shown == "analysing" ? MainComponent::analysing
                          : shown == "exporting" ? MainComponent::exporting
                          : loaded ? MainComponent::ready : MainComponent::empty;
        Access::dragHover (c) = shown == "dragging";
        Access::message (c) = shown == "rejected" ? bx::tr ("%1 isn't a WAV, AIFF, FLAC or MP3 file.", "notes.txt") : juce::String();
        Access::lastExportPath (c) = shown == "saved" ? saved.getFullPathName() : juce::String();
        // The ride view is handed the same analysis and plan directly, with the playhead rewound.
        Access::rideView (c).setAnalysis (Access::analysis (c));
        Access::rideView (c).setPlan (Access::plan (c));
        Access::rideView (c).setPlayhead (0.0);
        // Loaded states show -6.5 dB on both channels; the others show -120 dB.
        Access::outputMeter (c).levelLeftDb = Access::outputMeter (c).levelRightDb = loaded ? -6.5f : -120.0f;

        auto& notice = Access::updateNotice (c);
        notice.release = { "1.1.0", "https://corrand.com/bexmoor/1-1-0", {}, {} };
        notice.whatsNewButton.setVisible (true);
        // The release is filled on every call, but the notice is shown only in the "notice" state.
        notice.setVisible (shown == "notice");

        c.updateControls();

        if (busy)
        {
            auto& overlay = Access::busyOverlay (c);
            overlay.title = bx::tr (shown == "exporting" ? "EXPORTING THE LEVELED SET" : "LISTENING THROUGH THE SET");
            overlay.detail = shown == "exporting" ? saved.getFileName() : analysis->info.file.getFileName();
            overlay.progress = shown == "exporting" ? 0.73 : 0.42;
            overlay.startMs = juce::Time::getMillisecondCounterHiRes() - (shown == "exporting" ? 31000.0 : 12000.0);
        }

        // Colours are refreshed on every shot because the skin changes between passes over the
        // list, and the layout is redone after visibility has changed.
        Access::lookAndFeel (c).refreshColours();
        c.applySkinColours();
        c.resized();
        c.paintEntireComponent (g, true);
    }

    // createTempFile gives a fresh path in the temp folder without creating it; the constructor
    // makes it a directory.
    juce::File folder { juce::File::createTempFile ("shots") };
    std::shared_ptr<const bexmoor::Analysis> analysis;
    std::shared_ptr<const bexmoor::Plan> plan;
    juce::File saved;
    MainComponent component { false };
};

void mainWindow (juce::Graphics& g, const char* shown)
{
    MainWindowShots::get().paint (g, shown);
}

std::vector<Shot> shots()
{
    // The list is rebuilt for each skin; its order is the order in which files are written and
    // listed, with the main-window shots last.
    return {
        { "knobs", 280, 100, Shot::controlPanel, [] (juce::Graphics& g) { knobs (g, true); } },
        { "knobs-disabled", 280, 100, Shot::controlPanel, [] (juce::Graphics& g) { knobs (g, false); } },
        { "knobs-bipolar", 280, 100, Shot::controlPanel, bipolarKnobs },
        { "knobs-small", 210, 64, Shot::controlPanel, smallKnobs },
        { "miniknobs", 370, 54, Shot::controlPanel, miniKnobs },
        { "play", 230, 60, Shot::controlPanel, playButtons },
        { "buttons", 410, 88, Shot::controlPanel, buttons },
        { "panel", 384, 140, Shot::window, panel },
        { "lane", 384, 156, Shot::window, lane },
        { "tile", 512, 512, Shot::bare, [] (juce::Graphics& g) { g.drawImageAt (theme::backgroundTile(), 0, 0); } },
        { "logo", 250, 180, Shot::window, logos },
        { "meter", 544, 484, Shot::window, meters },
        { "meter-short", 366, 220, Shot::window, shortMeters },
        { "overlay-start", 640, 300, Shot::window, [] (juce::Graphics& g) { overlay (g, 0.0, "Analysing", 0.2); } },
        { "overlay-half", 640, 300, Shot::window, [] (juce::Graphics& g) { overlay (g, 0.42, "Analysing", 21.0); } },
        { "overlay-end", 640, 300, Shot::window, [] (juce::Graphics& g) { overlay (g, 0.9995, "Exporting", 60.0); } },
        { "notice", 538, 130, Shot::window, notices },
        { "cut", 1000, 320, Shot::window, cutWhole },
        { "cut-handles", 1000, 320, Shot::window, cutHandlesMoved },
        { "cut-zoomed", 1000, 320, Shot::window, cutZoomed },
        { "cut-narrow", 700, 240, Shot::window, [] (juce::Graphics& g) { cutNarrow (g, 700); } },
        { "cut-narrowest", 560, 240, Shot::window, [] (juce::Graphics& g) { cutNarrow (g, 560); } },
        { "ride-lanes", 1180, 500, Shot::window, [] (juce::Graphics& g) { rideView (g, {}); } },
        { "ride-lanes-original", 1180, 500, Shot::window, [] (juce::Graphics& g) { RideShot s; s.leveled = false; rideView (g, s); } },
        { "ride-lanes-no-plan", 1180, 500, Shot::window, [] (juce::Graphics& g) { RideShot s; s.withPlan = false; rideView (g, s); } },
        { "ride-lanes-hovered", 1180, 500, Shot::window, [] (juce::Graphics& g) { RideShot s; s.hovered = true; rideView (g, s); } },
        { "ride-lanes-zoomed", 1180, 500, Shot::window, [] (juce::Graphics& g) { RideShot s; s.zoomed = true; s.hovered = true; rideView (g, s); } },
        { "ride-compare", 1180, 500, Shot::window, [] (juce::Graphics& g) { RideShot s; s.mode = RideView::Mode::compare; rideView (g, s); } },
        { "ride-compare-original-zoomed", 1180, 500, Shot::window, [] (juce::Graphics& g) { RideShot s; s.mode = RideView::Mode::compare; s.leveled = false; s.zoomed = true; s.hovered = true; rideView (g, s); } },
        { "ride-compare-no-plan", 1180, 500, Shot::window, [] (juce::Graphics& g) { RideShot s; s.mode = RideView::Mode::compare; s.withPlan = false; rideView (g, s); } },
        { "ride-empty", 1180, 500, Shot::window, [] (juce::Graphics& g) { RideShot s; s.analysed = false; rideView (g, s); } },
        { "main-empty", 1180, 780, Shot::bare, [] (juce::Graphics& g) { mainWindow (g, "empty"); } },
        { "main-rejected", 1180, 780, Shot::bare, [] (juce::Graphics& g) { mainWindow (g, "rejected"); } },
        { "main-dragging", 1180, 780, Shot::bare, [] (juce::Graphics& g) { mainWindow (g, "dragging"); } },
        { "main-analysing", 1180, 780, Shot::bare, [] (juce::Graphics& g) { mainWindow (g, "analysing"); } },
        { "main-ready", 1180, 780, Shot::bare, [] (juce::Graphics& g) { mainWindow (g, "ready"); } },
        { "main-exporting", 1180, 780, Shot::bare, [] (juce::Graphics& g) { mainWindow (g, "exporting"); } },
        { "main-saved", 1180, 780, Shot::bare, [] (juce::Graphics& g) { mainWindow (g, "saved"); } },
        { "main-notice", 1180, 780, Shot::bare, [] (juce::Graphics& g) { mainWindow (g, "notice"); } },
    };
}

const char* skinName (theme::Skin s)
{
    // Anything other than light or medium is named "dark".
    return s == theme::Skin::light ? "light" : (s == theme::Skin::medium ? "medium" : "dark");
}
}

// Exit codes: 2 for a missing OUTDIR, 1 when the folder cannot be made or any picture fails to
// write, and 0 otherwise.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: bexmoor-shots OUTDIR [--scale N]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // The scale is read only when the second argument is exactly --scale and a third follows. It
    // is clamped to 1–4, so "--scale 9" gives 4 and a non-number gives 0, which is raised to 1.
    const auto scale = argc >= 4 && juce::String (argv[2]) == "--scale" ? juce::jlimit (1, 4, juce::String (argv[3]).getIntValue()) : 1;

    if (! out.createDirectory())
    {
        std::cerr << "cannot create " << out.getFullPathName() << "\n";
        return 1;
    }

    int failures = 0;

    {
        // The skin comes first: the look-and-feel copies its colours when it is made.
        theme::applySkin (theme::Skin::light);
        // This lives inside the block, and the default is reset to nullptr at the block's end
        // before it is destroyed.
        BexmoorLookAndFeel lookAndFeel;
        // Plain fonts take the product face only from the default look-and-feel.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        for (auto skin : { theme::Skin::light, theme::Skin::medium, theme::Skin::dark })
        {
            theme::applySkin (skin);
            // The look-and-feel copies colours, so it has to be refreshed after each new skin.
            lookAndFeel.refreshColours();

            for (const auto& shot : shots())
            {
                // The image is cleared to transparent at scale times the logical size, and the
                // transform lets every shot paint in logical pixels; at scale 2, "knobs" becomes
                // 560×200.
                juce::Image image (juce::Image::ARGB, shot.width * scale, shot.height * scale, true);

                {
                    // The Graphics lives in its own block so that drawing has ended before the
                    // image is encoded.
                    juce::Graphics g (image);
                    g.addTransform (juce::AffineTransform::scale ((float) scale));

                    if (shot.surface != Shot::bare)
                    {
                        // The tile is anchored at the origin of the scaled coordinates.
                        g.setTiledImageFill (theme::backgroundTile(), 0, 0, 1.0f);
                        g.fillAll();
                    }

                    if (shot.surface == Shot::controlPanel)
                        theme::drawPanel (g, juce::Rectangle<float> ((float) shot.width, (float) shot.height).reduced (4.0f), 10.0f);

                    shot.paint (g);
                }

                const auto file = out.getChildFile (shot.name + "-" + skinName (skin) + ".png");
                // The old file is deleted first because FileOutputStream writes at the end of an
                // existing file.
                file.deleteFile();
                juce::FileOutputStream stream (file);
                juce::PNGImageFormat png;

                if (stream.openedOk() && png.writeImageToStream (image, stream))
                {
                    std::cout << file.getFullPathName() << "\n";
                }
                else
                {
                    std::cerr << "cannot write " << file.getFullPathName() << "\n";
                    // A failed write is counted and the loop carries on, so one bad file does not
                    // stop the other shots.
                    ++failures;
                }
            }
        }

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    return failures == 0 ? 0 : 1;
}
