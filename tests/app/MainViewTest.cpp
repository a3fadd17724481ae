// The main view's own drawing and the places of its children.
#include "app/AppHarness.h"
#include "engine/OutputFormat.h"
#include "engine/Texts.h"
#include "support/DrawingRecorder.h"
#include "views/Theme.h"

#include <gtest/gtest.h>

#include <algorithm>

using Access = MainComponentTestAccess;
using testing_support::DrawingRecorder;
using Rect = juce::Rectangle<int>;

namespace
{
namespace theme = bx::theme;

// Calls paint directly, not paintEntireComponent, so the recorder gets only the main component's
// own drawing and none of its children's.
DrawingRecorder paintOf (MainComponent& c)
{
    DrawingRecorder recorder;
    juce::Graphics g (recorder);
    c.paint (g);
    return recorder;
}

// Reads the bytes as UTF-8, so a multi-byte sequence in an expected text becomes a single
// character.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// The one recorded text equal to `text`; fails the test when there is not exactly one.
DrawingRecorder::Text only (const DrawingRecorder& r, const juce::String& text)
{
    // On a miss an empty Text comes back, so the caller's later checks fail on its default fields
    // instead of reading from an empty vector.
    const auto found = r.find (text);
    EXPECT_EQ (found.size(), 1u) << text;
    return found.empty() ? DrawingRecorder::Text() : found.front();
}

// Fakes an analysis without reading audio. An mp3 extension gives an MP3 description with 32-bit
// float samples, any other a WAV with 24-bit fixed samples. numSamples is seconds times rate: 600
// s at 44100 Hz gives 26460000.
std::shared_ptr<bexmoor::Analysis> analysisOf (const juce::File& file, double seconds, double rate = 44100.0,
                                               juce::int64 startSample = 0, juce::int64 fileLength = -1)
{
    auto a = std::make_shared<bexmoor::Analysis>();
    a->info.file = file;
    a->info.readerFormatName = file.hasFileExtension ("mp3") ? "MP3 file" : "WAV file";
    a->info.sampleRate = rate;
    a->info.bitsPerSample = file.hasFileExtension ("mp3") ? 32 : 24;
    a->info.isFloat = file.hasFileExtension ("mp3");
    a->info.numSamples = (juce::int64) (seconds * rate);
    a->info.startSample = startSample;
    // A negative fileLength means the analysed span reaches the file's end. For the cut case,
    // start 75 s is sample 3307500, and the file is 26460000 samples long.
    a->info.fileLength = fileLength < 0 ? startSample + a->info.numSamples : fileLength;
    return a;
}

std::shared_ptr<bexmoor::Plan> planWith (float limiterMaxDb)
{
    auto p = std::make_shared<bexmoor::Plan>();
    p->spreadBefore = 6.44f;
    p->spreadAfter = 1.26f;
    p->loudnessBefore = -13.04f;
    p->loudnessAfter = -9.96f;
    p->truePeakBefore = 0.34f;
    p->truePeakAfter = -1.04f;
    p->maxBoostDb = 5.22f;
    p->maxCutDb = 4.16f;
    p->limiterMaxDb = limiterMaxDb;
    return p;
}

// A child of the main component, how to reach it through the test access, and its expected bounds
// at three window sizes.
struct Child
{
    const char* name;
    // A plain function pointer, so each table entry can be a captureless lambda.
    juce::Component& (*of) (MainComponent&);
    Rect at1180x780, at1000x700, at6000x4000;
};

// Right-hand items keep a fixed distance from the right edge: SETTINGS x = width - 112 (1068, 888,
// 5888), OPEN SET width - 220. Lower items keep a fixed distance from the bottom: play y = height
// - 226 (554, 474, 3774). The meter's height is height - 316 (464, 384, 3684). The update notice's
// width is width - 662 (518, 338, 5338). The three view buttons never move.
const Child children[] = {
    { "SETTINGS", [] (MainComponent& c) -> juce::Component& { return Access::settingsButton (c); },
      { 1068, 20, 96, 32 }, { 888, 20, 96, 32 }, { 5888, 20, 96, 32 } },
    { "OPEN SET", [] (MainComponent& c) -> juce::Component& { return Access::openButton (c); },
      { 960, 20, 100, 32 }, { 780, 20, 100, 32 }, { 5780, 20, 100, 32 } },
    { "output meter", [] (MainComponent& c) -> juce::Component& { return Access::outputMeter (c); },
      { 996, 72, 168, 464 }, { 816, 72, 168, 384 }, { 5816, 72, 168, 3684 } },
    { "RIDE", [] (MainComponent& c) -> juce::Component& { return Access::rideButton (c); },
      { 16, 74, 110, 26 }, { 16, 74, 110, 26 }, { 16, 74, 110, 26 } },
    { "BEFORE / AFTER", [] (MainComponent& c) -> juce::Component& { return Access::compareButton (c); },
      { 126, 74, 150, 26 }, { 126, 74, 150, 26 }, { 126, 74, 150, 26 } },
    { "CUT LEFT / RIGHT", [] (MainComponent& c) -> juce::Component& { return Access::cutViewButton (c); },
      { 276, 74, 170, 26 }, { 276, 74, 170, 26 }, { 276, 74, 170, 26 } },
    { "update notice", [] (MainComponent& c) -> juce::Component& { return Access::updateNotice (c); },
      { 466, 72, 518, 30 }, { 466, 72, 338, 30 }, { 466, 72, 5338, 30 } },
    { "ride view", [] (MainComponent& c) -> juce::Component& { return Access::rideView (c); },
      { 16, 110, 968, 426 }, { 16, 110, 788, 346 }, { 16, 110, 5788, 3646 } },
    { "cut view", [] (MainComponent& c) -> juce::Component& { return Access::cutView (c); },
      { 16, 110, 968, 426 }, { 16, 110, 788, 346 }, { 16, 110, 5788, 3646 } },
    { "busy overlay", [] (MainComponent& c) -> juce::Component& { return Access::busyOverlay (c); },
      { 16, 72, 1148, 464 }, { 16, 72, 968, 384 }, { 16, 72, 5968, 3684 } },
    { "play", [] (MainComponent& c) -> juce::Component& { return Access::playButton (c); },
      { 30, 554, 44, 44 }, { 30, 474, 44, 44 }, { 30, 3774, 44, 44 } },
    { "ORIGINAL", [] (MainComponent& c) -> juce::Component& { return Access::originalButton (c); },
      { 274, 560, 116, 32 }, { 274, 480, 116, 32 }, { 274, 3780, 116, 32 } },
    { "LEVELED", [] (MainComponent& c) -> juce::Component& { return Access::leveledButton (c); },
      { 390, 560, 116, 32 }, { 390, 480, 116, 32 }, { 390, 3780, 116, 32 } },
    { "EXPORT", [] (MainComponent& c) -> juce::Component& { return Access::exportButton (c); },
      { 1000, 557, 150, 38 }, { 820, 477, 150, 38 }, { 5820, 3777, 150, 38 } },
    { "format", [] (MainComponent& c) -> juce::Component& { return Access::formatButton (c); },
      { 864, 559, 128, 30 }, { 684, 479, 128, 30 }, { 5684, 3779, 128, 30 } },
    { "SHOW IN FINDER", [] (MainComponent& c) -> juce::Component& { return Access::revealButton (c); },
      { 704, 559, 150, 30 }, { 524, 479, 150, 30 }, { 5524, 3779, 150, 30 } },
    { "TARGET", [] (MainComponent& c) -> juce::Component& { return Access::targetKnob (c); },
      { 30, 626, 94, 104 }, { 30, 546, 66, 104 }, { 30, 3846, 94, 104 } },
    { "AUTO", [] (MainComponent& c) -> juce::Component& { return Access::autoButton (c); },
      { 48, 730, 58, 22 }, { 34, 650, 58, 22 }, { 48, 3950, 58, 22 } },
    { "AMOUNT", [] (MainComponent& c) -> juce::Component& { return Access::amountKnob (c); },
      { 137, 626, 94, 126 }, { 102, 546, 66, 126 }, { 940, 3846, 94, 126 } },
    { "RANGE", [] (MainComponent& c) -> juce::Component& { return Access::rangeKnob (c); },
      { 244, 626, 94, 126 }, { 174, 546, 66, 126 }, { 1850, 3846, 94, 126 } },
    { "SMOOTH", [] (MainComponent& c) -> juce::Component& { return Access::smoothButton (c); },
      { 351, 648, 104, 24 }, { 246, 568, 104, 24 }, { 2760, 3868, 104, 24 } },
    { "NORMAL", [] (MainComponent& c) -> juce::Component& { return Access::normalButton (c); },
      { 351, 679, 104, 24 }, { 246, 599, 104, 24 }, { 2760, 3899, 104, 24 } },
    { "TIGHT", [] (MainComponent& c) -> juce::Component& { return Access::tightButton (c); },
      { 351, 710, 104, 24 }, { 246, 630, 104, 24 }, { 2760, 3930, 104, 24 } },
    { "LIMIT", [] (MainComponent& c) -> juce::Component& { return Access::limitKnob (c); },
      { 468, 626, 94, 126 }, { 356, 546, 66, 126 }, { 3680, 3846, 94, 126 } },
    { "CEILING", [] (MainComponent& c) -> juce::Component& { return Access::ceilingKnob (c); },
      { 575, 626, 94, 126 }, { 428, 546, 66, 126 }, { 4590, 3846, 94, 126 } },
    { "IN", [] (MainComponent& c) -> juce::Component& { return Access::fadeInKnob (c); },
      { 682, 648, 96, 44 }, { 500, 568, 96, 44 }, { 5500, 3868, 96, 44 } },
    { "OUT", [] (MainComponent& c) -> juce::Component& { return Access::fadeOutKnob (c); },
      { 682, 700, 96, 44 }, { 500, 620, 96, 44 }, { 5500, 3920, 96, 44 } },
};
}

TEST (MainView, ChildrenFollowTheLayoutTable)
{
    apptest::Harness h;
    auto& c = h.make();

    // expected is a pointer to member picking which of a Child's three rectangles applies; it is
    // read as child.*size.expected.
    struct Size { int width, height; Rect Child::*expected; };

    // The default window, the smallest one (knobs narrow to 66 px) and the largest (the
    // gaps between knob columns take the width; only the main area grows in height).
    for (const auto size : { Size { 1180, 780, &Child::at1180x780 }, Size { 1000, 700, &Child::at1000x700 },
                             Size { 6000, 4000, &Child::at6000x4000 } })
    {
        c.setSize (size.width, size.height);

        for (const auto& child : children)
            EXPECT_EQ (child.of (c).getBounds(), child.*size.expected) << child.name << " at " << size.width << " x " << size.height;
    }

    // The painted regions at the default size.
    c.setSize (1180, 780);
    // The main area covers both views and the meter, the same rectangle the busy overlay takes.
    EXPECT_EQ (Access::mainArea (c), Rect (16, 72, 1148, 464));
}

TEST (MainView, PanelsAndHeadingsSitWhereTheLayoutPutsThem)
{
    apptest::Harness h;
    auto& c = h.make();
    c.setSize (1180, 780);
    const auto r = paintOf (c);

    // Each heading sits at y 626, the top of the knob row, and has the x and width of the column
    // it names. RIDE lies over the SMOOTH, NORMAL and TIGHT buttons (x 351, width 104), and FADES
    // over IN and OUT (x 682, width 96).
    EXPECT_EQ (only (r, bx::tr ("RIDE")).area, juce::Rectangle<float> (351, 626, 104, 16));
    EXPECT_EQ (only (r, bx::tr ("FADES")).area, juce::Rectangle<float> (682, 626, 96, 16));
    EXPECT_EQ (only (r, bx::tr ("RESULT")).area, juce::Rectangle<float> (820, 626, 112, 18));
    EXPECT_EQ (only (r, bx::tr ("BEFORE")).area, juce::Rectangle<float> (932, 626, 104, 18));
    EXPECT_EQ (only (r, bx::tr ("AFTER")).area, juce::Rectangle<float> (1036, 626, 104, 18));

    // The title over a light and a dark shadow, 1 px below and above it.
    const auto title = r.find ("BEXMOOR!");
    ASSERT_EQ (title.size(), 3u);
    // The shadow alphas differ between the dark skin and the other two, so the expected colours
    // follow the skin in force.
    const bool dark = theme::activeSkin == theme::Skin::dark;
    EXPECT_EQ (title[0].area, juce::Rectangle<float> (74, 15, 220, 30));
    EXPECT_EQ (title[0].colour, juce::Colours::white.withAlpha ((juce::uint8) (dark ? 0x14 : 0x73)));
    EXPECT_EQ (title[1].area, juce::Rectangle<float> (74, 13, 220, 30));
    EXPECT_EQ (title[1].colour, juce::Colours::black.withAlpha ((juce::uint8) (dark ? 0xb2 : 0x40)));
    EXPECT_EQ (title[2].area, juce::Rectangle<float> (74, 14, 220, 30));
    EXPECT_EQ (title[2].colour, theme::headerText);
    // The main title is drawn with a 28 px font in a 30 px high box.
    EXPECT_EQ (title[2].height, 28.0f);
    EXPECT_EQ (only (r, "by CORRAND").area, juce::Rectangle<float> (74, 44, 220, 14));
}

TEST (MainView, EmptyWindowShowsTheDropZoneAndNothingMeasured)
{
    apptest::Harness h;
    auto& c = h.make();
    c.setSize (1180, 780);

    auto r = paintOf (c);
    const int t = 264; // rows start at round(72 + (464 - 140) / 2 + 30)
    // The rows are laid out from t: the 34 px heading, the formats line right under it at t + 34,
    // the format note at t + 90. Each spans the main area less 20 px on each side: x 16 + 20 = 36,
    // width 1148 - 40 = 1108.
    EXPECT_EQ (only (r, bx::tr ("DROP A DJ SET HERE")).area, juce::Rectangle<float> (36, (float) t, 1108, 34));
    EXPECT_EQ (only (r, bx::tr ("WAV, AIFF, FLAC or MP3  ·  or click to choose a file")).area.getY(), t + 34);
    EXPECT_EQ (only (r, bx::tr ("You get a new file in exactly the same format as the original: sample rate, bit depth, everything.")).area.getY(), t + 90);
    // With nothing loaded, the position time is dimmed.
    EXPECT_EQ (only (r, "0:00").colour, theme::dimText);
    EXPECT_EQ (only (r, "/ 0:00").area, juce::Rectangle<float> (180, 554, 98, 44));
    EXPECT_EQ (only (r, bx::tr ("Open a set to see what Bexmoor does.")).area, juce::Rectangle<float> (820, 650, 328, 24));
    // Measuring... appears only while analysing.
    EXPECT_FALSE (r.shows (bx::tr ("Measuring...")));

    // A refused file: its message is a fifth, red row.
    Access::message (c) = "That file type can't be opened.";
    r = paintOf (c);
    const auto line = only (r, "That file type can't be opened.");
    // The fifth row sits at t + 110 = 374 and is 26 px tall, drawn in the limiter colour.
    EXPECT_EQ (line.area, juce::Rectangle<float> (36, (float) t + 110, 1108, 26));
    EXPECT_EQ (line.colour, theme::limiter);

    // The first analysis runs: an empty lane behind the overlay, no drop zone, no message.
    Access::state (c) = MainComponent::analysing;
    r = paintOf (c);
    EXPECT_FALSE (r.shows (bx::tr ("DROP A DJ SET HERE")));
    EXPECT_FALSE (r.shows ("That file type"));
    EXPECT_TRUE (r.shows (bx::tr ("Measuring...")));
}

TEST (MainView, DraggingFilesLightsTheDropZone)
{
    apptest::Harness h;
    auto& c = h.make();
    c.setSize (1180, 780);
    // The outline is the main area inset by 1 px on each side: 16 + 1, 72 + 1, 1148 - 2, 464 - 2.
    const juce::Rectangle<float> outline (17, 73, 1146, 462);

    // The dashes of the outline are filled as one path around the lane.
    const auto dashes = [&] (const DrawingRecorder& r, juce::Colour colour)
    {
        int n = 0;

        // A fill counts as the dash path when its bounds match the outline within 1 px either way;
        // the two contains checks make the tolerance work in both directions.
        for (const auto& f : r.fills)
            if (f.colour == colour && outline.expanded (1.0f).contains (f.bounds) && f.bounds.expanded (1.0f).contains (outline))
                ++n;

        return n;
    };

    // The hover tint is a fill of exactly the main area in the accent colour at low alpha.
    const auto tint = [] (const DrawingRecorder& r)
    {
        for (const auto& f : r.fills)
            if (f.bounds == juce::Rectangle<float> (16, 72, 1148, 464) && f.colour == theme::accent.withAlpha ((juce::uint8) 0x14))
                return true;

        return false;
    };

    auto r = paintOf (c);
    EXPECT_GT (dashes (r, theme::dimText.withAlpha ((juce::uint8) 0x73)), 0);
    EXPECT_EQ (dashes (r, theme::accent), 0);
    EXPECT_FALSE (tint (r));

    // dragHover is set directly, without any drag event.
    Access::dragHover (c) = true;
    r = paintOf (c);
    EXPECT_GT (dashes (r, theme::accent), 0);
    EXPECT_TRUE (tint (r));
}

TEST (MainView, ResultFiguresOfThePlan)
{
    apptest::Harness h;
    auto& c = h.make();
    c.setSize (1180, 780);
    Access::analysis (c) = analysisOf (h.home.folder().getChildFile ("set.wav"), 600.0);
    Access::state (c) = MainComponent::ready;

    // A fresh analysis whose plan is still being made.
    auto r = paintOf (c);
    // With an analysis but no plan yet, the results panel still shows the prompt.
    EXPECT_TRUE (r.shows (bx::tr ("Open a set to see what Bexmoor does.")));

    Access::plan (c) = planWith (1.0f);
    r = paintOf (c);
    EXPECT_FALSE (r.shows (bx::tr ("Open a set to see what Bexmoor does.")));

    struct Row { const char* label; juce::String before, after; };
    const Row rows[] = {
        { "TRACKS DIFFER", "6.4 dB", "1.3 dB" },
        { "LOUDNESS", utf8 ("\xe2\x88\x92" "13.0 LUFS"), utf8 ("\xe2\x88\x92" "10.0 LUFS") },
        { "TRUE PEAK", "+0.3 dBTP", utf8 ("\xe2\x88\x92" "1.0 dBTP") },
    };

    for (int i = 0; i < 3; ++i)
    {
        // Rows step 22 px down from 650: 650, 672, 694.
        const float y = 650.0f + 22.0f * (float) i;
        EXPECT_EQ (only (r, bx::tr (rows[i].label)).area, juce::Rectangle<float> (820, y, 112, 22));
        const auto before = only (r, rows[i].before), after = only (r, rows[i].after);
        EXPECT_EQ (before.area, juce::Rectangle<float> (932, y, 104, 22)) << rows[i].label;
        // The after column is 6 px wider than the before column, 110 against 104.
        EXPECT_EQ (after.area, juce::Rectangle<float> (1036, y, 110, 22)) << rows[i].label;
        EXPECT_EQ (before.colour, theme::text);
        EXPECT_EQ (after.colour, theme::text);
    }

    // The largest cut is shown negated.
    EXPECT_EQ (only (r, bx::tr ("RIDE %1 / %2 dB", "+5.2", utf8 ("\xe2\x88\x92" "4.2"))).area,
               juce::Rectangle<float> (820, 722, 132, 18));

    // The cases test the limits of each form. Below 0.05 dB the limiter reads as idle. From 0.05
    // to 3.0 the amount is shown. Above 3.0 the advice is added and the text turns red, even at
    // 3.04, which still rounds to 3.0.
    struct Limiter { float db; juce::String text; bool red; };
    const Limiter limits[] = {
        { 0.0f, bx::tr ("LIMITER idle"), false },
        { 0.049f, bx::tr ("LIMITER idle"), false },
        { 0.05f, bx::tr ("LIMITER up to %1 dB", juce::String (0.05f, 1)), false },
        { 3.0f, bx::tr ("LIMITER up to %1 dB", "3.0"), false },
        { 3.04f, bx::tr ("LIMITER up to %1 dB  ·  lower the target", "3.0"), true },
        { 5.6f, bx::tr ("LIMITER up to %1 dB  ·  lower the target", "5.6"), true },
    };

    // The limiter line fills the rest of the ride line; a text too long for it ends in
    // an ellipsis.
    for (const auto& l : limits)
    {
        Access::plan (c) = planWith (l.db);
        const auto texts = paintOf (c).texts;
        // The limiter text is found by its area, since a shortened text cannot be matched in full.
        const auto found = std::find_if (texts.begin(), texts.end(), [] (const DrawingRecorder::Text& t)
                                         { return t.area == juce::Rectangle<float> (952, 722, 196, 18); });
        ASSERT_NE (found, texts.end()) << l.db;
        // An ellipsis's trailing dots are trimmed, so the shown text can be compared as the start
        // of the full one.
        const auto shown = found->text.trimCharactersAtEnd (".");
        EXPECT_TRUE (shown.isNotEmpty() && l.text.removeCharacters (" ").startsWith (shown)) << l.db << ": " << found->text;
        // The limiter colour marks only the cases that add the advice to lower the target.
        EXPECT_EQ (found->colour, l.red ? theme::limiter : theme::dimText) << l.db;
    }
}

TEST (MainView, HeaderNamesTheFileAndWhatBecomesOfIt)
{
    apptest::Harness h;
    auto& c = h.make();
    c.setSize (1180, 780);
    const auto folder = h.home.folder();
    // The sequences that join the parts of the info line, their spaces included.
    const auto separator = utf8 ("  \xc2\xb7  "), arrow = utf8 ("  \xe2\x86\x92  ");

    struct Case
    {
        const char* name;
        std::shared_ptr<bexmoor::Analysis> analysis;
        bexmoor::OutputFormat format;
        bool note;
        juce::String cut;
    };

    const auto rate = 44100.0;
    // note marks the cases whose line also tells what the export becomes: the FLAC target, and the
    // MP3 kept as original. The cut cases span 60 s: from 75 s it reads 0:01:15 to 0:02:15, and
    // from the start 0:00:00 to 0:01:00, with hours although under an hour.
    const Case cases[] = {
        { "as original", analysisOf (folder.getChildFile ("set.wav"), 754.0), bexmoor::OutputFormat::asOriginal, false, {} },
        { "to FLAC", analysisOf (folder.getChildFile ("set.wav"), 754.0), bexmoor::OutputFormat::flac, true, {} },
        { "an MP3", analysisOf (folder.getChildFile ("set.mp3"), 754.0), bexmoor::OutputFormat::asOriginal, true, {} },
        // A short cut still shows hours.
        { "cut", analysisOf (folder.getChildFile ("set.wav"), 60.0, rate, (juce::int64) (75.0 * rate), (juce::int64) (600.0 * rate)),
          bexmoor::OutputFormat::asOriginal, false, bx::tr ("cut %1 to %2", "0:01:15", "0:02:15") },
        { "end cut", analysisOf (folder.getChildFile ("set.wav"), 60.0, rate, 0, (juce::int64) (600.0 * rate)),
          bexmoor::OutputFormat::asOriginal, false, bx::tr ("cut %1 to %2", "0:00:00", "0:01:00") },
    };

    for (const auto& k : cases)
    {
        Access::analysis (c) = k.analysis;
        Access::outputFormat (c) = k.format;
        Access::state (c) = MainComponent::ready;
        const auto r = paintOf (c);
        const auto& info = k.analysis->info;

        // The expected line is the duration, the separator and the format's description, then the
        // optional export note and cut span in that order.
        auto expected = theme::formatTime ((double) info.numSamples / info.sampleRate, false) + separator + info.describe();

        if (k.note)
            expected << arrow << bx::tr ("exported as %1", bexmoor::outputSpec (info, k.format).describe());

        if (k.cut.isNotEmpty())
            expected << separator << k.cut;

        const auto line = only (r, expected);
        // The info line lies under the file name: the name at y 14, 24 tall, then the info at y
        // 38, both from x 294 and 650 px wide.
        EXPECT_EQ (line.area, juce::Rectangle<float> (294, 38, 650, 20)) << k.name;
        EXPECT_EQ (line.colour, theme::headerDim) << k.name;
        EXPECT_EQ (only (r, info.file.getFileName()).area, juce::Rectangle<float> (294, 14, 650, 24)) << k.name;
        EXPECT_FALSE (r.shows (bx::tr ("DROP A DJ SET HERE"))) << k.name;
    }

    // A file refused while a set is loaded: its message stands under the info line, in red.
    Access::message (c) = "notes.txt isn't a WAV, AIFF, FLAC or MP3 file.";
    const auto refused = only (paintOf (c), Access::message (c));
    // The refused message starts where the info line ends, 38 + 20 = 58.
    EXPECT_EQ (refused.area, juce::Rectangle<float> (294, 58, 650, 14));
    EXPECT_EQ (refused.colour, theme::limiter);
    Access::message (c) = {};

    // From an hour on, both transport times carry hours.
    Access::analysis (c) = analysisOf (folder.getChildFile ("long.wav"), 3600.0);
    const auto r = paintOf (c);
    // With a set loaded, the position time is in the normal text colour, unlike the dimmed 0:00 of
    // an empty window.
    EXPECT_EQ (only (r, "0:00:00").colour, theme::text);
    EXPECT_TRUE (r.shows ("/ 1:00:00"));

    // Taking the component down deletes the player before the desktop's look-and-feel is
    // reset, which repaints the window once more: the set is still loaded, the player gone.
    Access::player (c).reset();
    // With the player gone, painting still shows the set's time in the normal colour.
    EXPECT_EQ (only (paintOf (c), "0:00:00").colour, theme::text);
}

TEST (MainView, SavedLineOnlyForAFileThatIsStillThere)
{
    apptest::Harness h;
    auto& c = h.make();
    c.setSize (1180, 780);
    const auto target = h.home.folder().getChildFile ("set (Leveled).wav");
    ASSERT_TRUE (target.replaceWithText ("RIFF"));
    Access::analysis (c) = analysisOf (h.home.folder().getChildFile ("set.wav"), 600.0);
    Access::lastExportPath (c) = target.getFullPathName();
    const auto saved = bx::tr ("\xe2\x9c\x93 Saved %1", target.getFileName());

    struct Case { MainComponent::State state; bool exists, folder, shown; };

    // Only the ready state with the file present shows the line. It is hidden while exporting or
    // analysing, when the path is missing, and when a folder now stands there.
    for (const auto k : { Case { MainComponent::ready, true, false, true }, Case { MainComponent::exporting, true, false, false },
                          Case { MainComponent::analysing, true, false, false }, Case { MainComponent::ready, false, false, false },
                          Case { MainComponent::ready, false, true, false } })
    {
        // Removes a file or a folder left by the previous case.
        target.deleteRecursively();

        if (k.exists)
            target.replaceWithText ("RIFF");

        if (k.folder)
            target.createDirectory();

        Access::state (c) = k.state;
        const auto found = paintOf (c).find (saved);
        ASSERT_EQ (found.size(), k.shown ? 1u : 0u) << k.state << " " << k.exists << " " << k.folder;

        if (k.shown)
        {
            // The saved line takes the transport row at y 554, 44 px tall, in the good colour.
            EXPECT_EQ (found[0].area, juce::Rectangle<float> (540, 554, 152, 44));
            EXPECT_EQ (found[0].colour, theme::good);
        }
    }
}
