/*
 * Checks the export-format menu built from a main component through its test access. The menu has
 * a header, four format items with ids 1 to 4 and an MP3 item with id 5, where each id is the
 * format's value plus one. The labels follow the loaded recording's description, and the MP3 item
 * depends on whether the encoder is loaded. A pick is saved to the preferences, and a plan is
 * requested again only when the pick moves to or from MP3.
 */
#include <gtest/gtest.h>

#include "app/DialogsAndMenus.h"
#include "app/PlanGate.h"
#include "app/Preferences.h"
#include "engine/Lame.h"
#include "engine/Texts.h"

using Access = MainComponentTestAccess;
using Menus = DialogsAndMenusTestAccess;
using bexmoor::OutputFormat;

namespace
{
// An analysis that says only what the menu reads: the recording's description.
std::shared_ptr<const bexmoor::Analysis> recording (const char* readerFormat, int bits, bool isFloat)
{
    // Only reader format, bit depth and float vary between calls; the path and rate are fixed.
    auto a = std::make_shared<bexmoor::Analysis>();
    a->info.file = juce::File ("/music/Set.wav");
    a->info.readerFormatName = readerFormat;
    a->info.sampleRate = 44100.0;
    a->info.bitsPerSample = bits;
    a->info.isFloat = isFloat;
    return a;
}

juce::StringArray labels (const std::vector<apptest::MenuEntry>& entries)
{
    juce::StringArray texts;

    for (const auto& e : entries)
        texts.add (e.text);

    return texts;
}

// Compared exactly, so the byte sequences and the double space must match the menu's own text.
const juce::String mp3Label = juce::CharPointer_UTF8 ("MP3 \xc2\xb7 320 kb/s  (ceiling \xe2\x88\x92" "1.0 dBTP)");

// A Lame binding that found nothing to load.
const bexmoor::Lame& missingEncoder()
{
    // The path list names no real library, so this binding stays unloaded. It is static, so it
    // outlives every override that points at it.
    static const bexmoor::Lame none (juce::StringArray { "/nonexistent/libmp3lame.so.0" });
    return none;
}
}

TEST (FormatMenu, ItemsSayWhatEachChoiceWritesForTheLoadedRecording)
{
    apptest::Harness h;
    auto& c = h.make();
    const juce::String dot = juce::CharPointer_UTF8 (" \xc2\xb7 ");

    struct Case
    {
        const char* name;
        std::shared_ptr<const bexmoor::Analysis> analysis;
        juce::StringArray expected; // after the header, before the MP3 item
    };

    // A 32-bit float WAV keeps float only for WAV, while AIFF and FLAC get 24-bit. An MP3
    // recording is offered as the original as 24-bit WAV. With nothing loaded, the labels show no
    // depth.
    const Case cases[] = {
        { "nothing loaded", nullptr, { "As the original", "WAV", "AIFF", "FLAC" } },
        { "24-bit WAV", recording ("WAV file", 24, false),
          { "As the original (WAV" + dot + "24-bit)", "WAV" + dot + "24-bit", "AIFF" + dot + "24-bit", "FLAC" + dot + "24-bit" } },
        { "32-bit float WAV", recording ("WAV file", 32, true),
          { "As the original (WAV" + dot + "32-bit float)", "WAV" + dot + "32-bit float", "AIFF" + dot + "24-bit",
            "FLAC" + dot + "24-bit" } },
        { "MP3", recording ("MP3 file", 32, true),
          { "As the original (WAV" + dot + "24-bit)", "WAV" + dot + "24-bit", "AIFF" + dot + "24-bit", "FLAC" + dot + "24-bit" } },
    };

    for (const auto& e : cases)
    {
        SCOPED_TRACE (e.name);
        Access::analysis (c) = e.analysis;
        const auto entries = apptest::entriesOf (Menus::formatMenu (c));
        ASSERT_EQ (entries.size(), 6u);
        EXPECT_TRUE (entries[0].header);
        EXPECT_EQ (entries[0].text, "EXPORT FORMAT");

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (entries[(size_t) i + 1].id, i + 1);
            EXPECT_EQ (entries[(size_t) i + 1].text, e.expected[i]);
            EXPECT_TRUE (entries[(size_t) i + 1].enabled);
        }

        EXPECT_EQ (entries[5].id, 5);
    }

    Access::analysis (c) = nullptr;
}

TEST (FormatMenu, TheMp3ItemTicksTheChoiceAndNeedsTheEncoder)
{
    apptest::Harness h;
    auto& c = h.make();

    Access::outputFormat (c) = OutputFormat::flac;
    auto entries = apptest::entriesOf (Menus::formatMenu (c));

    // FLAC's value is 3, so item 4 is the only one ticked.
    for (int id = 1; id <= 5; ++id)
        EXPECT_EQ (apptest::findItem (entries, id)->ticked, id == 4) << id;

    // Checked only where the real encoder loaded on this machine.
    if (bexmoor::Lame::get().isLoaded())
    {
        EXPECT_EQ (apptest::findItem (entries, 5)->text, mp3Label);
        EXPECT_TRUE (apptest::findItem (entries, 5)->enabled);
    }

    {
        // Inside this block the menu sees the unloaded binding, so the MP3 item is disabled and
        // picking it leaves FLAC in place.
        const bexmoor::Lame::ScopedOverride noEncoder (missingEncoder());
        entries = apptest::entriesOf (Menus::formatMenu (c));
        EXPECT_EQ (apptest::findItem (entries, 5)->text, mp3Label + "  (the encoder is missing)");
        EXPECT_FALSE (apptest::findItem (entries, 5)->enabled);

        Menus::pickFormat (c, 5);
        EXPECT_EQ (Access::outputFormat (c), OutputFormat::flac) << "cannot be chosen";
    }

    // In Spanish, only the translated parts change.
    bx::setLanguage (1);
    Access::analysis (c) = recording ("WAV file", 24, false);
    entries = apptest::entriesOf (Menus::formatMenu (c));
    // Restored as soon as the menu is built; the labels were already captured in Spanish.
    bx::setLanguage (0);
    EXPECT_EQ (labels (entries)[0], juce::String (juce::CharPointer_UTF8 ("FORMATO DE EXPORTACI\xc3\x93N")));
    EXPECT_EQ (labels (entries)[1], juce::String (juce::CharPointer_UTF8 ("Como el original (WAV \xc2\xb7 24-bit)")));
    EXPECT_EQ (labels (entries)[2], juce::String (juce::CharPointer_UTF8 ("WAV \xc2\xb7 24-bit")));
    EXPECT_TRUE (labels (entries)[5].contains (juce::CharPointer_UTF8 ("(techo \xe2\x88\x92" "1.0 dBTP)")));
    Access::analysis (c) = nullptr;
}

TEST (FormatMenu, APickIsSavedAndOnlyAMoveToOrFromMp3Replans)
{
    // Asserted rather than skipped, because the replanning below depends on picking MP3.
    ASSERT_TRUE (bexmoor::Lame::get().isLoaded()) << "needs the MP3 encoder (libmp3lame0, which scripts/setup installs)";

    apptest::Harness h;
    auto& c = h.make();
    Access::settingsFile (c) = bexmoor::openPreferences (true);
    const auto set = apptest::writeSet (h.home.folder().getChildFile ("set.wav"), 20.0);
    // Reads the saved outputFormat through another preferences handle; -1 means the key is absent.
    const auto stored = [] { return bexmoor::openPreferences (false)->getIntValue ("outputFormat", -1); };

    // The worker holds its first plan at a gate: any request made meanwhile stays pending.
    auto gate = std::make_unique<apptest::PlanGate>();
    Access::replacePlanWorker (c, gate->maker());
    Access::outputFormat (c) = OutputFormat::wav;
    c.openFile (set);
    ASSERT_TRUE (apptest::pumpUntil ([&] { return gate->count() == 1; }));
    auto& worker = *Access::planWorker (c);

    // WAV is picked twice to cover re-picking the current format. Among these formats the ceiling
    // does not change, so no pick leaves a plan pending.
    for (const auto format : { OutputFormat::flac, OutputFormat::asOriginal, OutputFormat::wav, OutputFormat::wav })
    {
        SCOPED_TRACE ((int) format);
        Menus::pickFormat (c, (int) format + 1);
        EXPECT_EQ (Access::outputFormat (c), format);
        EXPECT_EQ (stored(), (int) format);
        EXPECT_TRUE (Access::formatButton (c).getButtonText().startsWith (bexmoor::formatName (format)));
        EXPECT_FALSE (Access::planPending (worker));
    }

    // Id 0 is a dismissed menu, so nothing changes.
    Menus::pickFormat (c, 0); // dismissed
    EXPECT_EQ (Access::outputFormat (c), OutputFormat::wav);
    EXPECT_FALSE (Access::planPending (worker));

    Menus::pickFormat (c, 5);
    EXPECT_EQ (stored(), 4);
    EXPECT_TRUE (Access::planPending (worker)) << "MP3 levels to -1 dBTP";
    gate->open();
    // Opening the gate lets the pending request run. A -1 dB ceiling shows that the plan came from
    // the MP3 pick.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::plan (c) != nullptr && Access::plan (c)->settings.ceilingDb == -1.0f; }));

    // Held again: MP3 to MP3 asks nothing, MP3 to WAV asks for the plan with the own ceiling.
    gate = std::make_unique<apptest::PlanGate>();
    Access::replacePlanWorker (c, gate->maker());
    // Gives the new worker a first plan to hold.
    c.requestPlan();
    ASSERT_TRUE (apptest::pumpUntil ([&] { return gate->count() == 1; }));
    auto& heldWorker = *Access::planWorker (c);

    Menus::pickFormat (c, 5);
    EXPECT_FALSE (Access::planPending (heldWorker));
    // Item 2 is WAV, which leaves MP3, so a request becomes pending.
    Menus::pickFormat (c, 2);
    EXPECT_TRUE (Access::planPending (heldWorker));
    gate->open();
    ASSERT_TRUE (apptest::pumpUntil ([&] { return gate->count() == 2; }));
    EXPECT_EQ (gate->made().back().ceilingDb, -0.1f);
}
