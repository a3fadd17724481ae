/*
 * Tests how the program's settings are read, clamped, saved and kept across restarts. Each test
 * builds an apptest::Harness with its own home folder and often writes an XML settings file there
 * with writeSettings and settingsXml. It then calls restart, which rebuilds the MainComponent and
 * reads every key. Checks go through the two test-access classes and through onDisk, which reopens
 * the file as it now is. LookScope and EnvironmentScope put back the process-wide skin, language
 * and environment that tests change, and the last tests check how a save treats symbolic links and
 * file modes.
 */
#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "app/DialogsAndMenus.h"
#include "engine/Lame.h"
#include "engine/Links.h"
#include "engine/Texts.h"
#include "views/Theme.h"

using Access = MainComponentTestAccess;
using Menus = DialogsAndMenusTestAccess;
using bexmoor::OutputFormat;

namespace
{
// The settings a missing settings file gives (its target default differs from Settings').
bexmoor::Settings fileDefaults()
{
    bexmoor::Settings s;
    // Only the target differs; every other field keeps the Settings constructor's value, so cases
    // compare against this and then apply their own changes.
    s.targetLufs = -14.0f;
    return s;
}

// Compares the nine Settings fields with EXPECT_EQ, so floats must match exactly and a failure
// names the field. Output format and view are not in Settings and are checked on their own.
void expectSettings (const bexmoor::Settings& actual, const bexmoor::Settings& expected)
{
    EXPECT_EQ (actual.autoTarget, expected.autoTarget);
    EXPECT_EQ (actual.targetLufs, expected.targetLufs);
    EXPECT_EQ (actual.amount, expected.amount);
    EXPECT_EQ (actual.rangeDb, expected.rangeDb);
    EXPECT_EQ (actual.ride, expected.ride);
    EXPECT_EQ (actual.ceilingDb, expected.ceilingDb);
    EXPECT_EQ (actual.limitDb, expected.limitDb);
    EXPECT_EQ (actual.fadeInSeconds, expected.fadeInSeconds);
    EXPECT_EQ (actual.fadeOutSeconds, expected.fadeOutSeconds);
}

// The settings file as the program finds it on disk now.
std::unique_ptr<juce::PropertiesFile> onDisk() { return bexmoor::openPreferences (false); }

// The parent folder is made first because a fresh home may not have it. An ASSERT failing here
// returns only from this helper, and the calling test goes on.
void writeSettings (const apptest::ScopedHome& home, const juce::String& xml)
{
    ASSERT_TRUE (home.settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (home.settingsFile().replaceWithText (xml));
}

// Builds the PROPERTIES/VALUE layout that juce::PropertiesFile reads. Keys and values go in as
// written, without escaping, so {{"ride", "7"}} gives one line: <VALUE name="ride" val="7"/>.
juce::String settingsXml (const std::vector<std::pair<const char*, const char*>>& values)
{
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";

    for (const auto& [key, value] : values)
        xml << "  <VALUE name=\"" << key << "\" val=\"" << value << "\"/>\n";

    return xml + "</PROPERTIES>\n";
}

// Leaves the process-wide look and language as the other tests expect them.
struct LookScope
{
    ~LookScope()
    {
        // Runs whatever the test changed, so later tests start on language 0 and the medium skin.
        bx::setLanguage (0);
        bx::theme::applySkin (bx::theme::Skin::medium);
    }
};

// Sets environment variables (nullptr: unset) and restores them when it goes.
struct EnvironmentScope
{
    explicit EnvironmentScope (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values)
        {
            // getenv's pointer may be invalidated by the setenv below, so the old value is copied
            // into a std::string first.
            const char* old = std::getenv (name);
            saved.push_back ({ name, old != nullptr ? std::optional<std::string> (old) : std::nullopt });

            if (value != nullptr)
                ::setenv (name, value, 1);
            else
                ::unsetenv (name);
        }
    }

    ~EnvironmentScope()
    {
        // Each saved name gets back its old value, or is unset again if it had none.
        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }
    }

    // Each variable's name and its value before the scope, or nullopt when it was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Starts the component as the program does, with every settings key read from the file.
MainComponent& restart (apptest::Harness& h)
{
    // The old component is destroyed before the new one is built, so only one lives at a time.
    h.component.reset();
    // make hands back a new component, so callers must take a fresh reference or pointer after
    // every restart.
    auto& c = h.make();
    Menus::openSettings (c);
    return c;
}
}

TEST (Settings, EveryKeySurvivesARestart)
{
    LookScope look;
    apptest::Harness h;
    // A pointer rather than a reference, because the second restart destroys this component and c
    // must be reseated.
    auto* c = &restart (h);

    // Every choice through its own control.
    Access::targetKnob (*c).slider.setValue (-18.0, juce::sendNotificationSync); // AUTO goes off
    // The knob works in percent: 70 here is stored as 0.7 in Settings.
    Access::amountKnob (*c).slider.setValue (70.0, juce::sendNotificationSync);
    Access::rangeKnob (*c).slider.setValue (9.5, juce::sendNotificationSync);
    Access::limitKnob (*c).slider.setValue (2.5, juce::sendNotificationSync);
    Access::ceilingKnob (*c).slider.setValue (-1.5, juce::sendNotificationSync);
    Access::fadeInKnob (*c).slider.setValue (12.0, juce::sendNotificationSync);
    Access::fadeOutKnob (*c).slider.setValue (30.0, juce::sendNotificationSync);
    // TIGHT is what gives ride 2 in the expected settings.
    Access::tightButton (*c).setToggleState (true, juce::sendNotification);
    // The format menu's ids are the OutputFormat value plus one.
    Menus::pickFormat (*c, (int) OutputFormat::flac + 1);
    c->setViewMode (RideView::Mode::compare);
    Menus::pickSetting (*c, 12); // Dark
    Menus::pickSetting (*c, 31); // Español
    Menus::pickSetting (*c, 41); // no automatic update checks

    // All nine fields are set from the controls above, so none rests on a default.
    bexmoor::Settings expected;
    expected.autoTarget = false;
    expected.targetLufs = -18.0f;
    expected.amount = 0.7f;
    expected.rangeDb = 9.5f;
    expected.ride = 2;
    expected.ceilingDb = -1.5f;
    expected.limitDb = 2.5f;
    expected.fadeInSeconds = 12.0f;
    expected.fadeOutSeconds = 30.0f;
    expectSettings (Access::settings (*c), expected);

    // Another skin and language in the process, as a fresh start would have.
    h.component.reset();
    // A language and skin other than the chosen ones, so the checks after the restart can pass
    // only if Dark and Español were read from the file.
    bx::setLanguage (0);
    bx::theme::applySkin (bx::theme::Skin::light);
    c = &restart (h);

    expectSettings (Access::settings (*c), expected);
    // Format and view are not part of Settings and are checked on their own.
    EXPECT_EQ (Access::outputFormat (*c), OutputFormat::flac);
    EXPECT_EQ (Access::rideView (*c).getMode(), RideView::Mode::compare);
    EXPECT_TRUE (Access::compareButton (*c).getToggleState());
    EXPECT_EQ (bx::theme::activeSkin, bx::theme::Skin::dark);
    EXPECT_EQ (bx::language(), 1);
    // Read with a default of true, so false shows the choice for no automatic checks reached the
    // file.
    EXPECT_FALSE (onDisk()->getBoolValue ("autoUpdateCheck", true));

    // The controls show what was read.
    EXPECT_NEAR (Access::targetKnob (*c).slider.getValue(), -18.0, 1e-6);
    // The knob shows percent again: 70 while the settings hold 0.7.
    EXPECT_NEAR (Access::amountKnob (*c).slider.getValue(), 70.0, 1e-6);
    EXPECT_NEAR (Access::rangeKnob (*c).slider.getValue(), 9.5, 1e-6);
    // AUTO went off when TARGET was moved before the restart, and stays off after it.
    EXPECT_FALSE (Access::autoButton (*c).getToggleState());
    EXPECT_TRUE (Access::tightButton (*c).getToggleState());
}

TEST (Settings, AMissingOrBrokenFileGivesTheDefaultsAndIsReplacedAtTheNextSave)
{
    LookScope look;
    // With LANGUAGE, LC_ALL and LC_MESSAGES unset, LANG alone sets the locale, so every case
    // expects language 0 when the file names none.
    const EnvironmentScope english ({ { "LANGUAGE", nullptr }, { "LC_ALL", nullptr }, { "LC_MESSAGES", nullptr },
                                      { "LANG", "en_US.UTF-8" } });
    // A valid file with non-default values. It is cut in half for the truncated case and placed
    // after junk bytes for the garbage case, so a partial read would show as dark skin, -20 LUFS
    // and the other values.
    const auto full = settingsXml ({ { "skin", "dark" }, { "targetLufs", "-20" }, { "amount", "0.5" },
                                     { "ride", "0" }, { "outputFormat", "3" }, { "view", "compare" } });

    struct Case
    {
        const char* name;
        // nullopt means no file at all; an empty string means a file of zero bytes.
        std::optional<juce::String> file; // nothing: no file at all
    };

    const Case cases[] = {
        { "missing", std::nullopt },
        { "empty", juce::String() },
        { "truncated", full.substring (0, full.length() / 2) },
        { "not XML", juce::String ("targetLufs = -20\nskin = dark\n") },
        { "other XML", juce::String ("<settings><targetLufs>-20</targetLufs></settings>") },
        { "garbage", juce::String (juce::CharPointer_UTF8 ("\x01\x02\xef\xbb\xbf<PRO\xc3\xa9\x7f")) + full },
        // Files the XML parser would turn on for ever, overflow the stack on, or take
        // minutes over: each start must still come up, on the defaults.
        { "instruction then text", juce::String ("<PROPERTIES><VALUE name=\"skin\" val=\"dark\"/><?x y?>text</PROPERTIES>") },
        { "60,000 nested elements", "<PROPERTIES>" + juce::String::repeatedString ("<a>", 60000)
                                        + juce::String::repeatedString ("</a>", 60000) + "</PROPERTIES>" },
        { "80,000 open elements in 240 KB", "<PROPERTIES>" + juce::String::repeatedString ("<a>", 80000) },
        // A value the parser would turn on once the save tries it as XML.
        { "such XML as a value", juce::String ("<PROPERTIES><VALUE name=\"skin\" val=\"&lt;a&gt;&lt;?x y?&gt;z&lt;/a&gt;\"/></PROPERTIES>") },
        { "10 MB of values", [] {
              // A stream rather than repeated String concatenation for a file this large.
              juce::MemoryOutputStream xml;
              xml << "<PROPERTIES>\n  <VALUE name=\"skin\" val=\"dark\"/>\n";
              // A line with key 100000 is 40 bytes, so this many lines come to about 10 MB.
              for (int i = 0; i < 267698; ++i)
                  xml << "  <VALUE name=\"key" << i << "\" val=\"value\"/>\n";
              return xml.toString() + "</PROPERTIES>\n";
          }() },
    };

    for (const auto& e : cases)
    {
        SCOPED_TRACE (e.name);
        apptest::Harness h;
        // The exact bytes written, to show the start leaves the file untouched.
        juce::MemoryBlock before;

        if (e.file.has_value())
        {
            writeSettings (h.home, *e.file);
            ASSERT_TRUE (h.home.settingsFile().loadFileAsData (before));
        }

        auto& c = restart (h);

        // Left as it was found until the first change writes over it.
        juce::MemoryBlock found;
        // A missing file must not be created just by starting.
        EXPECT_EQ (h.home.settingsFile().existsAsFile(), e.file.has_value());
        // The || skips the read when no file was written. Otherwise the file must be byte-for-byte
        // what was written.
        EXPECT_TRUE (! e.file.has_value() || (h.home.settingsFile().loadFileAsData (found) && found == before));

        expectSettings (Access::settings (c), fileDefaults());
        EXPECT_EQ (Access::outputFormat (c), OutputFormat::asOriginal);
        EXPECT_EQ (Access::rideView (c).getMode(), RideView::Mode::lanes);
        EXPECT_EQ (bx::theme::activeSkin, bx::theme::Skin::medium);
        EXPECT_EQ (bx::language(), 0);

        // Forces a save. The reread file then shows -14 LUFS and format 0 (AsOriginal), so the
        // broken file was replaced by a readable one.
        c.settingsChanged();
        auto saved = onDisk();
        EXPECT_EQ (saved->getDoubleValue ("targetLufs", 0.0), -14.0);
        EXPECT_EQ (saved->getIntValue ("outputFormat", -1), 0);
    }
}

TEST (Settings, StoredValuesFollowTheLoadingRules)
{
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> values;
        // Changes applied to a copy of fileDefaults; an empty lambda means every stored value in
        // the case must be ignored.
        std::function<void (bexmoor::Settings&)> expect; // changes to the file's defaults
    };

    // A ceiling is taken only with a limit that loads. Alone, or with a limit of -2 or nan, it
    // keeps its default, while limit 0 brings ceiling -1 in. Ride is clamped to 0..2, so 7 reads 2
    // and -3 reads 0. Non-finite numbers take the key's default, and so does 1e300, which is
    // finite as a double but infinite as a float.
    const Case cases[] = {
        // A file from before the limit existed: its ceiling is not used.
        { { { "ceilingDb", "-1.0" } }, [] (bexmoor::Settings&) {} },
        { { { "limitDb", "-2" }, { "ceilingDb", "-2" } }, [] (bexmoor::Settings&) {} },
        { { { "limitDb", "0" }, { "ceilingDb", "-1.0" } }, [] (bexmoor::Settings& s) { s.limitDb = 0.0f; s.ceilingDb = -1.0f; } },
        { { { "ride", "7" } }, [] (bexmoor::Settings& s) { s.ride = 2; } },
        { { { "ride", "-3" } }, [] (bexmoor::Settings& s) { s.ride = 0; } },
        { { { "autoTarget", "0" }, { "targetLufs", "-30" } },
          [] (bexmoor::Settings& s) { s.autoTarget = false; s.targetLufs = -30.0f; } },
        // Numbers that are not finite take the key's default.
        { { { "targetLufs", "nan" }, { "amount", "inf" }, { "rangeDb", "-inf" }, { "fadeInSeconds", "1e999" },
            { "fadeOutSeconds", "1e300" } },
          [] (bexmoor::Settings&) {} },
        { { { "limitDb", "nan" }, { "ceilingDb", "-2" } }, [] (bexmoor::Settings&) {} },
        { { { "limitDb", "2" }, { "ceilingDb", "-inf" } }, [] (bexmoor::Settings& s) { s.limitDb = 2.0f; } },
        { { { "amount", "1e-3" }, { "fadeOutSeconds", "90" } },
          [] (bexmoor::Settings& s) { s.amount = 0.001f; s.fadeOutSeconds = 90.0f; } },
    };

    for (const auto& e : cases)
    {
        // A failure shows the file that caused it.
        SCOPED_TRACE (settingsXml (e.values));
        apptest::Harness h;
        writeSettings (h.home, settingsXml (e.values));
        auto& c = restart (h);

        // The file defaults, not Settings', because a file is present.
        auto expected = fileDefaults();
        e.expect (expected);
        expectSettings (Access::settings (c), expected);
    }

    // Shown clamped, kept as stored until a knob moves.
    apptest::Harness h;
    writeSettings (h.home, settingsXml ({ { "autoTarget", "0" }, { "targetLufs", "-30" } }));
    auto& c = restart (h);
    // The knob cannot go below -24, so a stored -30 is shown as -24 while the settings keep -30
    // until the knob moves.
    EXPECT_NEAR (Access::targetKnob (c).slider.getValue(), -24.0, 1e-6);
    EXPECT_EQ (Access::settings (c).targetLufs, -30.0f);
}

TEST (Settings, TheFormatAndViewAreReadWithTheirFallbacks)
{
    struct Case
    {
        const char* format;
        const char* view;
        bool encoder;
        OutputFormat expectedFormat;
        RideView::Mode expectedView;
    };

    // Format 3 reads FLAC and 9 reads MP3 only while the encoder is loaded. Without it, and for 4
    // and -5, the format falls back to AsOriginal. The view must be exactly "compare": "Compare"
    // and a trailing space both give lanes.
    const Case cases[] = {
        { "3", "compare", true, OutputFormat::flac, RideView::Mode::compare },
        { "9", "Compare", true, OutputFormat::mp3, RideView::Mode::lanes },
        { "9", "ride", false, OutputFormat::asOriginal, RideView::Mode::lanes },
        { "4", "", false, OutputFormat::asOriginal, RideView::Mode::lanes },
        { "-5", "compare ", true, OutputFormat::asOriginal, RideView::Mode::lanes },
    };

    // Built once, for the whole run, around a library path that does not exist. Each case without
    // the encoder puts it in place through a ScopedOverride.
    static const bexmoor::Lame none (juce::StringArray { "/nonexistent/libmp3lame.so.0" });

    for (const auto& e : cases)
    {
        SCOPED_TRACE (juce::String (e.format) + " " + e.view + (e.encoder ? " with" : " without") + " the encoder");

        // Cases that need MP3 are skipped on machines without the library.
        if (e.encoder && ! bexmoor::Lame::get().isLoaded())
            continue; // needs libmp3lame0

        // Held in an optional so the override exists only for cases without the encoder and ends
        // with each pass of the loop.
        std::optional<bexmoor::Lame::ScopedOverride> noEncoder;

        if (! e.encoder)
            noEncoder.emplace (none);

        apptest::Harness h;
        writeSettings (h.home, settingsXml ({ { "outputFormat", e.format }, { "view", e.view } }));
        auto& c = restart (h);
        EXPECT_EQ (Access::outputFormat (c), e.expectedFormat);
        EXPECT_EQ (Access::rideView (c).getMode(), e.expectedView);
    }
}

TEST (Settings, TheMenuListsItsItemsInTheCurrentLanguage)
{
    LookScope look;
    apptest::Harness h;
    auto& c = h.make();

    struct Item
    {
        int id;
        const char* text; // English key, or the submenu's name for id 0
        int depth;
        bool enabled;
    };

    // Rows in menu order. Rows with id 0 name a submenu, depth 1 rows sit inside the submenu above
    // them, and id -1 marks the separator.
    const Item items[] = {
        { 1, "Audio output...", 0, false }, // only in the program
        { 0, "Skin", 0, true },
        { 10, "Light", 1, true },
        { 11, "Medium (wood)", 1, true },
        { 12, "Dark", 1, true },
        { 0, "Language", 0, true },
        { 30, "English", 1, true },
        { 31, "Espa\xc3\xb1ol", 1, true },
        { 2, "Reset the knobs", 0, true },
        { 40, "Check for updates now", 0, false },
        { 41, "Check for updates automatically", 0, false },
        { -1, "", 0, false }, // separator
        { 3, bexmoor::links::makerHost, 0, true },
    };

    for (int language : { 0, 1 })
    {
        SCOPED_TRACE (language);
        bx::setLanguage (language);
        const auto entries = apptest::entriesOf (Menus::settingsMenu (c));
        // One more entry than items: the header row comes first.
        ASSERT_EQ (entries.size(), std::size (items) + 1);
        EXPECT_TRUE (entries[0].header);
        EXPECT_EQ (entries[0].text, "BEXMOOR 1.0.4");

        for (size_t i = 0; i < std::size (items); ++i)
        {
            const auto& item = items[i];
            const auto& entry = entries[i + 1];
            SCOPED_TRACE (item.text);

            if (item.id < 0)
            {
                EXPECT_TRUE (entry.separator);
                continue;
            }

            // Language names and the maker's host are shown as written in every language; every
            // other row goes through bx::tr.
            const bool untranslated = item.id == 30 || item.id == 31 || item.id == 3;
            EXPECT_EQ (entry.id, item.id);
            // The texts are UTF-8, so the Español row must be read through CharPointer_UTF8 to
            // compare equal.
            EXPECT_EQ (entry.text, untranslated ? juce::String (juce::CharPointer_UTF8 (item.text)) : bx::tr (item.text));
            EXPECT_EQ (entry.depth, item.depth);
            EXPECT_EQ (entry.enabled, item.enabled);
        }

        // Medium is ticked because LookScope and the harness leave the medium skin in place.
        EXPECT_TRUE (apptest::findItem (entries, 11)->ticked);
        EXPECT_EQ (apptest::findItem (entries, 30)->ticked, language == 0);
        EXPECT_EQ (apptest::findItem (entries, 31)->ticked, language == 1);
        EXPECT_FALSE (apptest::findItem (entries, 41)->ticked) << "no settings file";
    }

    bx::setLanguage (1);
    // Without Spanish rows, bx::tr would return the English text and the language-1 pass would
    // prove nothing.
    EXPECT_NE (bx::tr ("Reset the knobs"), "Reset the knobs") << "the Spanish rows exist";
}

TEST (Settings, SkinLanguageAndUpdateChoicesApplyAtOnceAndAreWrittenAtOnce)
{
    LookScope look;
    apptest::Harness h;
    auto& c = restart (h);
    // Builds the menu again on each call, so ticks reflect the state at that moment.
    const auto ticked = [&c] (int id) { return apptest::findItem (apptest::entriesOf (Menus::settingsMenu (c)), id)->ticked; };

    Menus::pickSetting (c, 12);
    EXPECT_EQ (bx::theme::activeSkin, bx::theme::Skin::dark);
    EXPECT_EQ (onDisk()->getValue ("skin"), "dark");
    // The look and feel takes the skin's background colour at once, without a restart.
    EXPECT_EQ (Access::lookAndFeel (c).findColour (juce::ResizableWindow::backgroundColourId), bx::theme::background);
    EXPECT_TRUE (ticked (12));
    EXPECT_FALSE (ticked (11));

    Menus::pickSetting (c, 10);
    EXPECT_EQ (bx::theme::activeSkin, bx::theme::Skin::light);
    EXPECT_EQ (onDisk()->getValue ("skin"), "light");

    Menus::pickSetting (c, 31);
    EXPECT_EQ (bx::language(), 1);
    // The language is stored by code ("es", "en"), not by menu id or index.
    EXPECT_EQ (onDisk()->getValue ("language"), "es");
    EXPECT_EQ (Access::openButton (c).getButtonText(), bx::tr ("OPEN SET"));
    // Together with the line above, this shows the button text was really translated, not just
    // passed through.
    EXPECT_NE (Access::openButton (c).getButtonText(), "OPEN SET");

    Menus::pickSetting (c, 30);
    EXPECT_EQ (bx::language(), 0);
    EXPECT_EQ (onDisk()->getValue ("language"), "en");
    EXPECT_EQ (Access::openButton (c).getButtonText(), "OPEN SET");

    EXPECT_TRUE (ticked (41)) << "missing reads true";
    Menus::pickSetting (c, 41);
    // The boolean is stored as "0" or "1".
    EXPECT_EQ (onDisk()->getValue ("autoUpdateCheck"), "0");
    EXPECT_FALSE (ticked (41));
    Menus::pickSetting (c, 41);
    EXPECT_EQ (onDisk()->getValue ("autoUpdateCheck"), "1");
    EXPECT_TRUE (ticked (41));

    // A dismissed menu and unknown ids change nothing.
    const auto before = h.home.settingsFile().loadFileAsString();
    const auto settings = Access::settings (c);

    // 0 is what a dismissed menu returns; the other ids name no item.
    for (int id : { 0, 4, 13, 32, 99, -1 })
        Menus::pickSetting (c, id);

    // Neither the file, the settings nor the skin may change.
    EXPECT_EQ (h.home.settingsFile().loadFileAsString(), before);
    expectSettings (Access::settings (c), settings);
    EXPECT_EQ (bx::theme::activeSkin, bx::theme::Skin::light);
}

TEST (Settings, ResetTheKnobsRestoresTheDefaultsStoresThemAndReplans)
{
    apptest::Harness h;
    const auto set = apptest::writeSet (h.home.folder().getChildFile ("set.wav"), 20.0);
    auto& c = restart (h);
    c.openFile (set);
    // The plan is made in the background, so the test pumps until it appears.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::plan (c) != nullptr; }));

    for (auto& [knob, value] : std::initializer_list<std::pair<Knob*, double>> {
             { &Access::targetKnob (c), -20.0 }, { &Access::amountKnob (c), 30.0 }, { &Access::rangeKnob (c), 3.0 },
             { &Access::limitKnob (c), 4.0 }, { &Access::ceilingKnob (c), -2.0 } })
        knob->slider.setValue (value, juce::sendNotificationSync);

    Access::fadeInKnob (c).slider.setValue (5.0, juce::sendNotificationSync);
    Access::fadeOutKnob (c).slider.setValue (7.0, juce::sendNotificationSync);
    Access::smoothButton (c).setToggleState (true, juce::sendNotification);
    // SMOOTH gives ride 0. Waiting for the plan to show it means the reset below starts from a
    // plan built on the changed settings.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::plan (c)->settings.ride == 0; }));
    const auto autoTarget = Access::plan (c)->autoTargetLufs;

    Menus::pickSetting (c, 2);

    // AUTO is on again: TARGET shows the plan's own target, and the settings take it from there.
    auto expected = bexmoor::Settings();
    // With AUTO back on, the target comes from the knob, which shows the plan's target. The
    // expected value is therefore read from there rather than from Settings' default.
    expected.targetLufs = (float) Access::targetKnob (c).slider.getValue();
    // The knob clamps the plan's target to -24..-6 and moves in steps, hence the 0.05 tolerance. A
    // plan target of -5 would show as -6.
    EXPECT_NEAR (expected.targetLufs, juce::jlimit (-24.0f, -6.0f, autoTarget), 0.05f);
    expectSettings (Access::settings (c), expected);

    EXPECT_TRUE (Access::autoButton (c).getToggleState());
    // NORMAL is ride 1, which the stored ride of 1 below confirms.
    EXPECT_TRUE (Access::normalButton (c).getToggleState());
    EXPECT_FALSE (Access::smoothButton (c).getToggleState());
    EXPECT_EQ (Access::amountKnob (c).slider.getValue(), 100.0);
    EXPECT_EQ (Access::rangeKnob (c).slider.getValue(), 6.0);
    EXPECT_EQ (Access::limitKnob (c).slider.getValue(), 1.0);
    // -0.1 is not exact in binary, so the knob's value is compared with a tolerance.
    EXPECT_NEAR (Access::ceilingKnob (c).slider.getValue(), -0.1, 1e-9);
    EXPECT_EQ (Access::fadeInKnob (c).slider.getValue(), 0.0);
    EXPECT_EQ (Access::fadeOutKnob (c).slider.getValue(), 0.0);

    // All ten keys, on disk at once.
    auto stored = onDisk();
    EXPECT_TRUE (stored->getBoolValue ("autoTarget", false));
    EXPECT_EQ ((float) stored->getDoubleValue ("targetLufs"), expected.targetLufs);
    EXPECT_EQ ((float) stored->getDoubleValue ("amount"), 1.0f);
    EXPECT_EQ ((float) stored->getDoubleValue ("rangeDb"), 6.0f);
    EXPECT_EQ (stored->getIntValue ("ride", -1), 1);
    EXPECT_EQ ((float) stored->getDoubleValue ("ceilingDb"), -0.1f);
    EXPECT_EQ ((float) stored->getDoubleValue ("limitDb"), 1.0f);
    // A default of 1.0 means a missing key cannot pass as 0; containsKey checks again that the
    // zero was really written.
    EXPECT_TRUE (stored->containsKey ("fadeInSeconds") && stored->getDoubleValue ("fadeInSeconds", 1.0) == 0.0);
    EXPECT_TRUE (stored->containsKey ("fadeOutSeconds") && stored->getDoubleValue ("fadeOutSeconds", 1.0) == 0.0);
    EXPECT_EQ (stored->getIntValue ("outputFormat", -1), 0);

    // And the plan follows.
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::plan (c)->settings.ride == 1 && Access::plan (c)->settings.amount == 1.0f; }));
    expectSettings (Access::plan (c)->settings, expected);
}

TEST (Settings, TheMakersPageOpensThroughTheLinkGate)
{
    apptest::Harness h;
    auto& c = h.make();

    // A stand-in xdg-open, found first on PATH, notes what it was asked to open.
    const auto bin = h.home.folder().getChildFile ("bin");
    const auto opened = h.home.folder().getChildFile ("opened.txt");
    ASSERT_TRUE (bin.createDirectory());
    const auto fake = bin.getChildFile ("xdg-open");
    // The script writes to a .part file and then renames it, so the file the test waits for
    // appears only once it is complete. Each argument is followed by '|'.
    ASSERT_TRUE (fake.replaceWithText ("#!/bin/sh\nprintf '%s|' \"$@\" > \"" + opened.getFullPathName() + ".part\"\nmv \""
                                       + opened.getFullPathName() + ".part\" \"" + opened.getFullPathName() + "\"\n",
                                       false, false, "\n"));
    ASSERT_TRUE (fake.setExecutePermission (true));
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);

    Menus::pickSetting (c, 3);
    // PATH is restored before the ASSERT below, so a failure cannot leave the process's PATH
    // changed.
    const bool wasOpened = apptest::pumpUntil ([&] { return opened.existsAsFile(); });
    ::setenv ("PATH", path.toRawUTF8(), 1);

    ASSERT_TRUE (wasOpened);
    // Exactly one argument, the maker's page.
    EXPECT_EQ (opened.loadFileAsString(), juce::String (bexmoor::links::makerHomePage) + "|");
}

namespace
{
// The permission bits of a file, links followed; -1 when it cannot be read.
int modeOf (const juce::File& file)
{
    struct stat info;
    // stat follows links, so a link reports its target's mode. 07777 keeps the permission bits
    // together with setuid, setgid and sticky.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// What a link holds, as written.
juce::String linkText (const juce::File& link) { return link.getNativeLinkedTarget(); }

// The names in a folder, hidden ones included, sorted.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    // A case-sensitive sort, so the comparison with an expected list does not depend on the order
    // the folder lists its names.
    names.sort (false);
    return names;
}

std::unique_ptr<juce::PropertiesFile> readFile (const juce::File& file)
{
    // Opened with the program's own options, so the file is parsed as the program would parse it.
    return std::make_unique<juce::PropertiesFile> (file, bexmoor::preferenceOptions());
}
}

TEST (Settings, ALinkedSettingsFileStaysALinkAndItsTargetTakesTheChange)
{
    LookScope look;

    struct Case
    {
        const char* name;
        // The first link is made at the settings file, and each later one where the previous link
        // points.
        std::vector<const char*> links; // from the settings file on: what each link holds
        const char* target;             // under the home folder
        bool targetExists;
    };

    const Case cases[] = {
        { "absolute", { "@/dotfiles/Bexmoor.settings" }, "dotfiles/Bexmoor.settings", true },
        { "relative", { "../../dotfiles/Bexmoor.settings" }, "dotfiles/Bexmoor.settings", true },
        { "chain of two", { "../../links/settings", "../dotfiles/Bexmoor.settings" }, "dotfiles/Bexmoor.settings", true },
        { "to a file not there yet", { "../../dotfiles/Bexmoor.settings" }, "dotfiles/Bexmoor.settings", false },
    };

    for (const auto& e : cases)
    {
        SCOPED_TRACE (e.name);
        apptest::Harness h;
        const auto& home = h.home.folder();
        const auto target = home.getChildFile (e.target);
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (home.getChildFile ("links").createDirectory());
        ASSERT_TRUE (h.home.settingsFile().getParentDirectory().createDirectory());

        if (e.targetExists)
        {
            ASSERT_TRUE (target.replaceWithText (settingsXml ({ { "skin", "dark" } })));
        }

        // Each link of the chain, with "@" standing for the home folder.
        auto link = h.home.settingsFile();
        juce::Array<juce::File> chain;

        for (auto* text : e.links)
        {
            // An absolute link is written with the home folder's full path.
            const auto held = juce::String (text).replace ("@", home.getFullPathName());
            ASSERT_EQ (::symlink (held.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
            chain.add (link);
            // getSiblingFile resolves the text from the link's own folder. For the chain of two,
            // the settings file points at home/links/settings, which points at home/dotfiles/ and
            // the settings file there.
            link = link.getSiblingFile (held);
        }

        // A chain that does not end at the target means the case itself is built wrong, so the
        // case stops here.
        ASSERT_EQ (link, target);

        auto& c = restart (h);
        // Dark shows the settings were read through every link; without a target the defaults
        // apply.
        EXPECT_EQ (bx::theme::activeSkin, e.targetExists ? bx::theme::Skin::dark : bx::theme::Skin::medium);
        // Moving a knob saves at once.
        Access::amountKnob (c).slider.setValue (70.0, juce::sendNotificationSync);

        for (int i = 0; i < chain.size(); ++i)
        {
            // The save must leave each link as a link holding the same text, not replace it with a
            // regular file.
            EXPECT_TRUE (chain[i].isSymbolicLink()) << chain[i].getFullPathName();
            EXPECT_EQ (linkText (chain[i]), juce::String (e.links[(size_t) i]).replace ("@", home.getFullPathName()));
        }

        ASSERT_TRUE (target.existsAsFile());
        EXPECT_FALSE (target.isSymbolicLink());
        const auto stored = readFile (target);
        EXPECT_EQ ((float) stored->getDoubleValue ("amount"), 0.7f);
        // The keys already in the target are kept beside the new one; a new target holds no skin.
        EXPECT_EQ (stored->getValue ("skin"), e.targetExists ? "dark" : "");

        // The save went through the target's folder and left nothing else behind.
        EXPECT_EQ (namesIn (target.getParentDirectory()), juce::StringArray { "Bexmoor.settings" });
        // The settings folder holds only the link itself, and the target's folder only the target,
        // with no temporary file left beside either.
        EXPECT_EQ (namesIn (h.home.settingsFile().getParentDirectory()), juce::StringArray { "Bexmoor.settings" });
    }
}

TEST (Settings, ASaveKeepsTheModeTheFileHad)
{
    // The mode a file made now gets (the umask's): what a new settings file must have.
    testaudio::TempDir temp;
    // A file made now gets the mode the umask allows, and a settings file made by the program must
    // have the same.
    ASSERT_TRUE (temp.file ("new").create());
    const int newFileMode = modeOf (temp.file ("new"));

    struct Case
    {
        const char* name;
        // 0 means no file exists before the start.
        int mode;    // 0: no file yet
        bool linked; // the settings file is a link to a file in another folder
    };

    const Case cases[] = {
        { "600", 0600, false },
        { "640", 0640, false },
        { "604", 0604, false },
        { "600 behind a link", 0600, true },
        { "new file", 0, false },
    };

    for (const auto& e : cases)
    {
        SCOPED_TRACE (e.name);
        apptest::Harness h;
        auto file = h.home.settingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());

        if (e.linked)
        {
            file = h.home.folder().getChildFile ("dotfiles/Bexmoor.settings");
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            // An absolute link, so the mode checks below go through to the target in the other
            // folder.
            ASSERT_EQ (::symlink (file.getFullPathName().toRawUTF8(), h.home.settingsFile().getFullPathName().toRawUTF8()), 0);
        }

        if (e.mode != 0)
        {
            ASSERT_TRUE (file.replaceWithText (settingsXml ({ { "skin", "medium" } })));
            // chmod after writing, because replaceWithText gives the file the umask's mode.
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), (mode_t) e.mode), 0);
        }

        auto& c = restart (h);

        // Two saves, so the mode must also survive a save of a file the program wrote itself.
        for (double amount : { 70.0, 40.0 })
        {
            // 70 and 40 become ranges of 7.0 and 4.0 dB.
            Access::rangeKnob (c).slider.setValue (amount / 10.0, juce::sendNotificationSync);
            EXPECT_EQ ((float) readFile (file)->getDoubleValue ("rangeDb"), (float) (amount / 10.0));
            // The mode set before the start is kept. A new file gets the umask's mode.
            EXPECT_EQ (modeOf (file), e.mode != 0 ? e.mode : newFileMode);
        }
    }
}
