/*
 * Tests of the main window's controls on a loaded set. Each knob and button must save its setting
 * and ask for a new plan. Value texts, labels and tooltips are checked in English and Spanish. The
 * original/leveled switch must reach the player, ride view and meter; play, seek and cancel, and
 * the button colours in every skin, are checked too. The Controls fixture swaps in a settings file
 * that keeps values in memory and a plan worker fed by a PlanGate, so each plan request can be
 * counted and its settings inspected. Language and skin are global, so each test puts them back.
 */
#include "app/LoadedSet.h"
#include "app/PlanGate.h"
#include "engine/Texts.h"
#include "views/Theme.h"

using Access = MainComponentTestAccess;

namespace
{
// Puts the global language back when the scope ends, even when a failed ASSERT leaves the test
// early.
struct LanguageScope
{
    explicit LanguageScope (int language) : saved (bx::language()) { bx::setLanguage (language); }
    ~LanguageScope() { bx::setLanguage (saved); }
    int saved;
};

struct Controls : apptest::LoadedSet
{
    void SetUp() override
    {
        LoadedSet::SetUp();
        juce::PropertiesFile::Options options;
        // A negative delay keeps the PropertiesFile from saving on a timer. The tests read the
        // values from memory through stored().
        options.millisecondsBeforeSaving = -1;
        Access::settingsFile (c) = std::make_unique<bexmoor::SettingsFile> (h.home.folder().getChildFile ("test.settings"), options);
        gate.open();
        // The worker is replaced after the gate opens, so every plan the controls ask for goes
        // through gate.maker() and shows up in gate.count() and gate.made().
        Access::replacePlanWorker (c, gate.maker());
    }

    juce::PropertiesFile& stored() { return *Access::settingsFile (c); }

    apptest::PlanGate gate;
};

void click (juce::Button& button)
{
    // triggerClick delivers the click through the message queue, so the pump is what makes the
    // button's handler run before the checks.
    button.triggerClick();
    apptest::pumpPending();
}
}

TEST_F (Controls, EveryKnobAndButtonSavesItsSettingAndAsksForAPlan)
{
    using S = bexmoor::Settings;

    struct Case
    {
        const char* name;
        std::function<void()> use;
        std::function<bool (const S&)> holds; // on the settings and on the plan requested
        const char* key;
        double stored;
    };

    // Synchronous notification runs the slider's listeners before use() returns.
    const auto turn = [] (juce::Slider& slider, double value) { slider.setValue (value, juce::sendNotificationSync); };
    // The cases run in order and build on each other. AUTO is turned off and on again, TARGET
    // turns it off once more, and SMOOTH is clicked twice: the second click, with ride already 0,
    // must still ask for a plan.
    const Case cases[] = {
        { "AUTO off", [&] { click (Access::autoButton (c)); }, [] (const S& s) { return ! s.autoTarget; }, "autoTarget", 0.0 },
        { "AUTO on again", [&] { click (Access::autoButton (c)); }, [] (const S& s) { return s.autoTarget; }, "autoTarget", 1.0 },
        { "TARGET", [&] { turn (Access::targetKnob (c).slider, -18.0); },
          [] (const S& s) { return s.targetLufs == -18.0f && ! s.autoTarget; }, "targetLufs", -18.0 },
        { "AMOUNT", [&] { turn (Access::amountKnob (c).slider, 50.0); }, [] (const S& s) { return s.amount == 0.5f; }, "amount", 0.5 },
        { "RANGE", [&] { turn (Access::rangeKnob (c).slider, 3.5); }, [] (const S& s) { return s.rangeDb == 3.5f; }, "rangeDb", 3.5 },
        { "LIMIT", [&] { turn (Access::limitKnob (c).slider, 0.0); }, [] (const S& s) { return s.limitDb == 0.0f; }, "limitDb", 0.0 },
        { "CEILING", [&] { turn (Access::ceilingKnob (c).slider, -1.0); }, [] (const S& s) { return s.ceilingDb == -1.0f; }, "ceilingDb", -1.0 },
        { "IN", [&] { turn (Access::fadeInKnob (c).slider, 5.0); }, [] (const S& s) { return s.fadeInSeconds == 5.0f; }, "fadeInSeconds", 5.0 },
        { "OUT", [&] { turn (Access::fadeOutKnob (c).slider, 12.0); }, [] (const S& s) { return s.fadeOutSeconds == 12.0f; }, "fadeOutSeconds", 12.0 },
        { "TIGHT", [&] { click (Access::tightButton (c)); }, [] (const S& s) { return s.ride == 2; }, "ride", 2.0 },
        { "SMOOTH", [&] { click (Access::smoothButton (c)); }, [] (const S& s) { return s.ride == 0; }, "ride", 0.0 },
        { "SMOOTH while on", [&] { click (Access::smoothButton (c)); }, [] (const S& s) { return s.ride == 0; }, "ride", 0.0 },
    };

    // The set starts with AUTO on; the first click turns it off.
    ASSERT_TRUE (Access::settings (c).autoTarget);

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        // The count is taken before each use, so every case must raise it by at least one request.
        const auto requested = gate.count();
        k.use();
        ASSERT_TRUE (apptest::pumpUntil ([&] { return gate.count() > requested; }));
        EXPECT_TRUE (k.holds (Access::settings (c)));
        // The settings of the newest request must hold too, not only the window's own copy.
        EXPECT_TRUE (k.holds (gate.made().back()));
        // The default of -99 makes a missing key fail. Booleans are stored as 0 and 1.
        EXPECT_DOUBLE_EQ (stored().getDoubleValue (k.key, -99.0), k.stored);
    }
}

TEST_F (Controls, KnobValueTextsInBothLanguages)
{
    struct Case
    {
        std::function<juce::String (double)> text;
        double value;
        const char* english;
        const char* spanish;
    };

    // The amount slider works in percent (49.6 shows as "50 %", and 50 on the slider stores 0.5).
    // A null Spanish text means the expected string is built from the translation table below.
    const Case cases[] = {
        { Access::targetKnob (c).formatter, -14.0, "\xe2\x88\x92" "14.0 LUFS", "\xe2\x88\x92" "14.0 LUFS" },
        { Access::targetKnob (c).formatter, -6.0, "\xe2\x88\x92" "6.0 LUFS", "\xe2\x88\x92" "6.0 LUFS" },
        { Access::amountKnob (c).formatter, 49.6, "50 %", "50 %" },
        { Access::rangeKnob (c).formatter, 6.5, "\xc2\xb1" "6.5 dB", "\xc2\xb1" "6.5 dB" },
        { Access::limitKnob (c).formatter, 0.0, "OFF", "NO" },
        { Access::limitKnob (c).formatter, 0.1, "max 0.1 dB", nullptr },
        { Access::ceilingKnob (c).formatter, -0.1, "\xe2\x88\x92" "0.1 dBTP", "\xe2\x88\x92" "0.1 dBTP" },
        { Access::fadeInKnob (c).formatter, 0.0, "OFF", "NO" },
        { Access::fadeOutKnob (c).formatter, 1.0, "1 s", "1 s" },
        { Access::fadeOutKnob (c).formatter, 60.0, "60 s", "60 s" },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.english);
        // Restores the language after each case, even though the case switches it to Spanish
        // part-way.
        LanguageScope english (0);
        EXPECT_EQ (k.text (k.value), juce::String (juce::CharPointer_UTF8 (k.english)));
        bx::setLanguage (1);
        const auto spanish = k.spanish != nullptr ? juce::String (juce::CharPointer_UTF8 (k.spanish))
                                                  : bx::tr ("max %1 dB", "0.1");
        EXPECT_EQ (k.text (k.value), spanish);
    }
}

TEST_F (Controls, OriginalAndLeveledReachThePlayerAndTheMeter)
{
    const auto& plan = *Access::plan (c);
    auto& meter = Access::outputMeter (c);

    struct Case
    {
        juce::TextButton& (*button) (MainComponent&);
        bool leveled;
        float loudness, truePeak;
    };

    // Each button must set the player, view and meter to its side. The meter then shows that
    // side's whole-set loudness and true peak against the plan's target and the ceiling setting.
    for (const auto& k : { Case { &Access::originalButton, false, plan.loudnessBefore, plan.truePeakBefore },
                           Case { &Access::leveledButton, true, plan.loudnessAfter, plan.truePeakAfter } })
    {
        SCOPED_TRACE (k.leveled);
        click (k.button (c));
        EXPECT_EQ (Access::leveled (c), k.leveled);
        EXPECT_EQ (player().hearLeveled.load(), k.leveled);
        EXPECT_EQ (Access::rideView (c).isLeveled(), k.leveled);
        EXPECT_EQ (meter.leveled, k.leveled);
        EXPECT_TRUE (meter.hasStats);
        EXPECT_EQ (meter.wholeSetLufs, k.loudness);
        EXPECT_EQ (meter.truePeakDb, k.truePeak);
        EXPECT_EQ (meter.targetMarkLufs, plan.effectiveTargetLufs);
        EXPECT_EQ (meter.ceilingDb, Access::settings (c).ceilingDb);
        EXPECT_EQ (Access::originalButton (c).getToggleState(), ! k.leveled);
        EXPECT_EQ (Access::leveledButton (c).getToggleState(), k.leveled);
    }

    // Without a plan the meter has no whole-set figures.
    Access::plan (c) = nullptr;
    // setLeveled refreshes the meter from the current plan; with none, it has no whole-set figures
    // to show.
    c.setLeveled (false);
    EXPECT_FALSE (meter.hasStats);
}

TEST_F (Controls, PlaySeeksAndCancel)
{
    auto& play = Access::playButton (c);
    // The same button starts and then stops the transport.
    click (play);
    EXPECT_TRUE (transport().isPlaying());
    click (play);
    EXPECT_FALSE (transport().isPlaying());

    // Playback only when ready.
    Access::state (c) = MainComponent::analysing;
    // In the analysing state neither the space key nor the button's handler starts playback.
    c.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
    play.onClick();
    EXPECT_FALSE (transport().isPlaying());
    Access::state (c) = MainComponent::ready;

    Access::rideView (c).onSeek (42.0);
    // Seeking lands within one sample of the asked position.
    EXPECT_NEAR (transport().getCurrentPosition(), 42.0, 1.0 / rate);
    EXPECT_EQ (Access::rideView (c).getPlayhead(), 42.0);

    // In cut mode seeks come from the cut view instead, and its playhead follows.
    c.setCutMode (true);
    Access::cutView (c).onSeek (120.0);
    EXPECT_NEAR (transport().getCurrentPosition(), 120.0, 1.0 / rate);
    EXPECT_EQ (Access::cutView (c).playhead, 120.0);
    c.setCutMode (false);

    // CANCEL stops an analysis under way; nothing is reported.
    c.openFile (file);
    // openFile enters the analysing state before returning, so the cancel below has something to
    // stop.
    ASSERT_EQ (Access::state (c), MainComponent::analysing);
    click (Access::busyOverlay (c).cancelButton);
    ASSERT_TRUE (apptest::pumpUntil ([&] { return Access::state (c) != MainComponent::analysing; }));
    // An empty message shows the cancelled analysis reported nothing, not even an error.
    EXPECT_EQ (Access::message (c), "");
}

TEST_F (Controls, TextsAndTooltipsInBothLanguages)
{
    // Every tooltip the window sets, read in each language.
    const auto tooltips = [this]
    {
        // The list is built in a fixed order, so the English and Spanish passes can be compared
        // index by index.
        std::vector<std::pair<juce::String, juce::String>> tips = {
            { "meter", Access::outputMeter (c).getTooltip() },
            { "format", Access::formatButton (c).getTooltip() },
        };

        for (auto* knob : { &Access::targetKnob (c), &Access::amountKnob (c), &Access::rangeKnob (c),
                            &Access::limitKnob (c), &Access::ceilingKnob (c) })
            tips.emplace_back (knob->label, knob->slider.getTooltip());

        for (auto* knob : { &Access::fadeInKnob (c), &Access::fadeOutKnob (c) })
            tips.emplace_back (knob->label, knob->slider.getTooltip());

        for (auto* button : std::initializer_list<juce::Button*> {
                 &Access::rideButton (c), &Access::compareButton (c), &Access::cutViewButton (c), &Access::autoButton (c),
                 &Access::smoothButton (c), &Access::normalButton (c), &Access::tightButton (c), &Access::playButton (c),
                 &Access::originalButton (c), &Access::leveledButton (c), &Access::exportButton (c), &Access::openButton (c) })
            tips.emplace_back (button->getName(), button->getTooltip());

        return tips;
    };

    std::vector<std::pair<juce::String, juce::String>> english;

    // The English pass only records the tooltips; the Spanish pass checks each against its English
    // entry.
    for (int language : { 0, 1 })
    {
        LanguageScope scope (language);
        // The window's texts change only when applyLanguage is called after the language switch.
        c.applyLanguage();

        struct Case
        {
            juce::SettableTooltipClient* client;
            juce::Button* button; // its text, when it has one
            const char* english;  // the text, else the tooltip
            const char* spanish;
        };

        const Case cases[] = {
            { &Access::exportButton (c), nullptr,
              "Write the leveled set as a new file, in exactly the same format as the original (Ctrl+E)",
              "Guardar el set nivelado como archivo nuevo, exactamente en el mismo formato que el original (Ctrl+E)" },
            { &Access::openButton (c), nullptr, "Open a recorded set: WAV, AIFF, FLAC or MP3 (Ctrl+O)",
              "Abrir un set grabado: WAV, AIFF, FLAC o MP3 (Ctrl+O)" },
            { nullptr, &Access::revealButton (c), "SHOW IN FOLDER", "MOSTRAR EN LA CARPETA" },
            { nullptr, &Access::openButton (c), "OPEN SET", "ABRIR SET" },
            { nullptr, &Access::busyOverlay (c).cancelButton, "CANCEL", "CANCELAR" },
            { nullptr, &Access::formatButton (c), "AS ORIGINAL \xe2\x96\xbe", "COMO ORIGINAL \xe2\x96\xbe" },
        };

        for (const auto& k : cases)
        {
            // The case texts are UTF-8 bytes and are read as such.
            const juce::String expected (juce::CharPointer_UTF8 (language == 1 ? k.spanish : k.english));

            if (k.button != nullptr)
                EXPECT_EQ (k.button->getButtonText(), expected);
            else
                EXPECT_EQ (k.client->getTooltip(), expected);
        }

        // These two buttons carry no tooltip in either language.
        EXPECT_TRUE (Access::settingsButton (c).getTooltip().isEmpty());
        EXPECT_TRUE (Access::revealButton (c).getTooltip().isEmpty());

        // Every tooltip is set; none is left in English once the language is Spanish.
        const auto tips = tooltips();

        if (language == 0)
        {
            english = tips;
            continue;
        }

        ASSERT_EQ (tips.size(), english.size());

        // Every English tooltip is non-empty, and every Spanish one differs from it.
        for (size_t i = 0; i < tips.size(); ++i)
        {
            EXPECT_TRUE (english[i].second.isNotEmpty()) << english[i].first;
            EXPECT_NE (tips[i].second, english[i].second) << tips[i].first;
        }
    }

    // MP3 is its own name in both languages.
    Access::outputFormat (c) = bexmoor::OutputFormat::mp3;
    // The format button is redrawn from outputFormat only when updateFormatButton is called.
    c.updateFormatButton();
    EXPECT_EQ (Access::formatButton (c).getButtonText(), juce::String (juce::CharPointer_UTF8 ("MP3 \xe2\x96\xbe")));
}

TEST_F (Controls, SkinColoursInEverySkin)
{
    // The active skin is global; it is restored after the loop so later tests see the one they
    // started with.
    const auto saved = bx::theme::activeSkin;

    for (auto skin : { bx::theme::Skin::light, bx::theme::Skin::medium, bx::theme::Skin::dark })
    {
        SCOPED_TRACE ((int) skin);
        bx::theme::applySkin (skin);
        // applySkin only changes the theme values; applySkinColours pushes them onto the window's
        // components.
        c.applySkinColours();

        // On the medium skin, text on accent buttons takes a colour of its own; the other skins
        // use black.
        const auto onAccent = skin == bx::theme::Skin::medium ? juce::Colour (0xff24180c) : juce::Colours::black;

        for (auto* button : { &Access::exportButton (c), &Access::updateNotice (c).downloadButton,
                              &Access::cutView (c).cutButton })
        {
            EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), bx::theme::accent);
            EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), onAccent);
        }

        EXPECT_EQ (Access::originalButton (c).findColour (juce::TextButton::buttonOnColourId), bx::theme::before);

        for (auto* button : { &Access::rideButton (c), &Access::compareButton (c), &Access::cutViewButton (c) })
            EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), bx::theme::lane);

        // Everything else takes the look-and-feel's table, refreshed for this skin.
        EXPECT_EQ (Access::openButton (c).findColour (juce::TextButton::buttonColourId), bx::theme::panel);
        // The look-and-feel's colour table must follow the skin as well, or components without
        // their own colours would keep the old one.
        EXPECT_EQ (Access::lookAndFeel (c).findColour (juce::ResizableWindow::backgroundColourId), bx::theme::background);
    }

    bx::theme::applySkin (saved);
    c.applySkinColours();
}
