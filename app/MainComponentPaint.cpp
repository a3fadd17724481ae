#include "app/MainComponent.h"

#include "engine/Texts.h"
#include "views/Background.h"
#include "views/PaintCache.h"
#include "views/Theme.h"

namespace theme = bx::theme;

// Everything is laid out inside a 16 px margin. The bottom area holds the lowest 216 px
// of it: the transport strip (56 px) above the knob and RESULT panels (150 px); the main
// area (views, meter, drop zone) takes what is left above, from y = 72.
namespace
{
constexpr int margin = 16;
constexpr int panelHeight = 150;

// W': the width inside the margins (negative for a window narrower than them).
int innerWidth (int width) { return width - 2 * margin; }

// B: the top of the bottom area.
int bottomAreaTop (int height)
{
    const int inner = juce::jmax (height - 2 * margin, 160);
    return inner - juce::jmin (inner, 216) + margin;
}

// The knob panel and the RESULT panel share their top and height.
juce::Range<int> lowerPanelRows (int height)
{
    const int content = juce::jmax (height - 2 * margin, 0);
    const int h = juce::jmin (content, panelHeight);
    return { content - h + margin, content + margin };
}

juce::Rectangle<int> knobPanel (int width, int height)
{
    const auto rows = lowerPanelRows (height);
    return { margin, rows.getStart(), juce::jmax (innerWidth (width), 372) - 372, rows.getLength() };
}

juce::Rectangle<int> resultPanel (int width, int height)
{
    const auto rows = lowerPanelRows (height);
    const int w = juce::jmin (innerWidth (width), 360);
    return { innerWidth (width) - w + margin, rows.getStart(), w, rows.getLength() };
}

void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<int> area, float height,
           juce::Colour colour, juce::Justification justification)
{
    g.setFont (theme::nexa (height));
    g.setColour (colour);
    g.drawText (s, area, justification, true);
}

// Splits `width` px off the left of `area` (fewer when less is left).
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)
{
    return area.removeFromLeft (juce::jlimit (0, juce::jmax (area.getWidth(), 0), width));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int width)
{
    return area.removeFromRight (juce::jlimit (0, juce::jmax (area.getWidth(), 0), width));
}

juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (juce::jlimit (0, juce::jmax (area.getHeight(), 0), height));
}

juce::String infoLine (const bexmoor::AudioInfo& info, bexmoor::OutputFormat format)
{
    const double rate = info.sampleRate;
    const double duration = rate > 0.0 ? (double) info.numSamples / rate : 0.0;
    auto line = theme::formatTime (duration, false) + juce::String::fromUTF8 ("  ·  ") + info.describe();

    if (info.isMp3() || format != bexmoor::OutputFormat::asOriginal)
        line << juce::String::fromUTF8 ("  →  ")
             << bx::tr ("exported as %1", bexmoor::outputSpec (info, format).describe());

    if (info.startSample > 0 || info.numSamples < info.fileLength)
    {
        const double start = rate > 0.0 ? (double) info.startSample / rate : 0.0;
        const double end = rate > 0.0 ? (double) (info.startSample + info.numSamples) / rate : 0.0;
        line << juce::String::fromUTF8 ("  ·  ")
             << bx::tr ("cut %1 to %2", theme::formatTime (start, true), theme::formatTime (end, true));
    }

    return line;
}

juce::String limiterText (float reduction)
{
    if (reduction < 0.05f)
        return bx::tr ("LIMITER idle");

    const juce::String amount (reduction, 1);
    return reduction > 3.0f ? bx::tr ("LIMITER up to %1 dB  ·  lower the target", amount)
                            : bx::tr ("LIMITER up to %1 dB", amount);
}

double setDuration (const bexmoor::AudioInfo& info)
{
    return info.sampleRate > 0.0 ? (double) info.numSamples / info.sampleRate : 0.0;
}

// The paper, wood or dark grain, a soft light from above, the logo and the title.
void drawBackdrop (juce::Graphics& g, int width, int height, juce::Rectangle<int> logoArea, juce::Rectangle<int> title)
{
    const auto skin = theme::activeSkin;
    const bool dark = skin == theme::Skin::dark;
    const int headerHeight = title.getHeight();

    g.setTiledImageFill (theme::backgroundTile(), 0, 0, 1.0f);
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) (dark ? 0x08 : 0x1f)), (float) width / 2.0f, 0.0f,
                                             juce::Colours::black.withAlpha ((juce::uint8) (skin == theme::Skin::light ? 0x0f : 0x38)),
                                             (float) width / 2.0f, (float) height, false));
    g.fillAll();

    if (const auto logo = theme::logo(); logo.isValid())
        g.drawImage (logo, logoArea.toFloat(), juce::RectanglePlacement::centred);

    const auto titleRow = [&] (int y) { return juce::Rectangle<int> (title.getX(), y, title.getWidth(), juce::jmin (headerHeight, 30)); };
    g.setFont (theme::nexa (28.0f));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (dark ? 0x14 : 0x73)));
    g.drawText ("BEXMOOR!", titleRow (15), juce::Justification::bottomLeft, true);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (dark ? 0xb2 : 0x40)));
    g.drawText ("BEXMOOR!", titleRow (13), juce::Justification::bottomLeft, true);
    g.setColour (theme::headerText);
    g.drawText ("BEXMOOR!", titleRow (14), juce::Justification::bottomLeft, true);
    text (g, "by CORRAND", { title.getX(), 14 + juce::jmin (headerHeight, 30), title.getWidth(), headerHeight - 30 },
          11.0f, theme::headerAccent, juce::Justification::centredLeft);
}

// The empty main area: a lane with a dashed outline, a picture of what leveling does and
// what to do; the last refusal or error below in red.
void drawDropZone (juce::Graphics& g, juce::Rectangle<int> main, int w, bool dragHover, const juce::String& message)
{
    const auto area = main.toFloat();
    theme::drawLane (g, area, 10.0f);

    if (dragHover)
    {
        g.setColour (theme::accent.withAlpha ((juce::uint8) 0x14));
        g.fillRoundedRectangle (area, 10.0f);
    }

    juce::Path outline, dashed;
    outline.addRoundedRectangle (17.0f, area.getY() + 1.0f, juce::jmax (area.getWidth() - 2.0f, 0.0f),
                                 juce::jmax (area.getHeight() - 2.0f, 0.0f), 10.0f);
    const float dashes[] = { 8.0f, 6.0f };
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (dragHover ? theme::accent : theme::dimText.withAlpha ((juce::uint8) 0x73));
    g.fillPath (dashed);

    // A ragged row of bars, an arrow, an even row: what leveling does.
    const float x0 = (float) (main.getWidth() - 220) / 2.0f + 16.0f;
    const float base = (float) main.getY() + (float) (main.getHeight() - 70) / 2.0f - 16.0f;
    const float ragged[] = { 35.2f, 60.8f, 25.6f, 51.2f, 38.4f };

    for (int k = 0; k < 5; ++k)
    {
        g.setColour (theme::before);
        g.fillRoundedRectangle (x0 + 16.0f * (float) k, base - ragged[k], 10.0f, ragged[k], 2.0f);
        g.setColour (theme::accent);
        g.fillRoundedRectangle (x0 + 146.0f + 16.0f * (float) k, base - 48.0f, 10.0f, 48.0f, 2.0f);
    }

    juce::Path arrow;
    arrow.addArrow ({ x0 + 92.0f, base - 28.0f, x0 + 128.0f, base - 28.0f }, 3.0f, 12.0f, 10.0f);
    g.setColour (theme::dimText);
    g.fillPath (arrow);

    const int t = juce::roundToInt ((double) main.getY() + (double) (main.getHeight() - 140) / 2.0 + 30.0);
    const auto line = [w] (int y, int h) { return juce::Rectangle<int> (36, y, w - 40, h); };
    const auto centred = juce::Justification::centred;
    text (g, bx::tr ("DROP A DJ SET HERE"), line (t, 34), 26.0f, theme::text, centred);
    text (g, bx::tr ("WAV, AIFF, FLAC or MP3  ·  or click to choose a file"), line (t + 34, 22), 13.0f, theme::dimText, centred);
    text (g, bx::tr ("Bexmoor rides the volume through your recording, so every track plays at the same level. Breakdowns stay breakdowns."),
          line (t + 70, 20), 14.0f, theme::text.withAlpha ((juce::uint8) 0xbf), centred);
    text (g, bx::tr ("You get a new file in exactly the same format as the original: sample rate, bit depth, everything."),
          line (t + 90, 20), 14.0f, theme::text.withAlpha ((juce::uint8) 0xbf), centred);

    if (message.isNotEmpty())
        text (g, message, line (t + 110, 26), 14.0f, theme::limiter, centred);
}
}

juce::Rectangle<int> MainComponent::mainArea() const
{
    const int b = bottomAreaTop (getHeight());
    return { margin, juce::jmin (b, 84) - 12, juce::jmax (innerWidth (getWidth()), 0), juce::jmax (b, 84) - 84 };
}

juce::Rectangle<int> MainComponent::transportArea() const
{
    const int inner = juce::jmax (getHeight() - 2 * margin, 160);
    return { margin, bottomAreaTop (getHeight()), juce::jmax (innerWidth (getWidth()), 0), juce::jmin (inner, 216) - 160 };
}

juce::String MainComponent::positionText() const
{
    const double duration = analysis != nullptr ? setDuration (analysis->info) : 0.0;
    // The window repaints once more while the component is taken down, after the player.
    const double position = analysis != nullptr && player != nullptr ? player->transport.getCurrentPosition() : 0.0;
    return theme::formatTime (position, duration >= 3600.0);
}

juce::Rectangle<int> MainComponent::positionArea() const
{
    return { 88, transportArea().getY() + 6, 92, 44 };
}

void MainComponent::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    const int w = innerWidth (width);
    const auto skin = theme::activeSkin;

    // Header: logo, title column, and the file column left of OPEN SET and SETTINGS.
    auto header = juce::Rectangle<int> (margin, 14, juce::jmax (w, 0), juce::jmax (0, juce::jmin (height, 72) - 28));
    const int headerHeight = header.getHeight();
    const auto logoArea = takeLeft (header, 44);
    takeLeft (header, 14);
    const auto title = takeLeft (header, 220);

    // The backdrop and the panels are the same until the size or the skin changes: drawn
    // once into an image.
    bx::paintcache::drawCached (g, "window backdrop " + juce::String ((int) skin), getLocalBounds(), true, [&] (juce::Graphics& cached)
    {
        drawBackdrop (cached, width, height, logoArea, title);
        theme::drawPanel (cached, transportArea().toFloat(), 8.0f);
        theme::drawPanel (cached, knobPanel (width, height).toFloat(), 8.0f);
        theme::drawPanel (cached, resultPanel (width, height).toFloat(), 8.0f);
    });

    if (analysis != nullptr)
    {
        const int fileX = header.getX(), fileWidth = juce::jmax (header.getWidth() - 220, 0);
        text (g, analysis->info.file.getFileName(), { fileX, 14, fileWidth, juce::jmin (headerHeight, 24) },
              16.0f, theme::headerText, juce::Justification::bottomRight);
        text (g, infoLine (analysis->info, outputFormat), { fileX, 38, fileWidth, headerHeight - 24 },
              11.0f, theme::headerDim, juce::Justification::centredRight);

        // A file refused while a set is loaded is not silent: its message stands under the
        // info line, in the free band above the main area.
        if (message.isNotEmpty())
            text (g, message, { fileX, 14 + headerHeight, fileWidth, 14 }, 11.0f, theme::limiter, juce::Justification::centredRight);
    }

    const auto main = mainArea();

    if (analysis == nullptr && state != analysing)
        drawDropZone (g, main, w, dragHover, message);

    // The transport strip: position and duration right of the play button, the saved line
    // left of SHOW IN FINDER.
    const auto transport = transportArea();
    const int row = transport.getY() + 6;
    const double duration = analysis != nullptr ? setDuration (analysis->info) : 0.0;
    text (g, positionText(), positionArea(), 20.0f, analysis != nullptr ? theme::text : theme::dimText,
          juce::Justification::centredLeft);
    text (g, "/ " + theme::formatTime (duration, duration >= 3600.0), { 180, row, 98, 44 }, 13.0f, theme::dimText,
          juce::Justification::centredLeft);

    if (state == ready && lastExportPath.isNotEmpty())
    {
        const juce::File saved (lastExportPath);

        if (saved.existsAsFile())
        {
            g.setFont (theme::nexa (12.0f));
            g.setColour (theme::good);
            g.drawFittedText (bx::tr ("✓ Saved %1", saved.getFileName()),
                              { 540, row, juce::jmax (w, 996) - 996, 44 }, juce::Justification::centredRight, 2);
        }
    }

    // The headings of the ride-mode and fade columns on the knob panel.
    const auto smooth = smoothButton.getBounds();
    const auto fadeIn = fadeInKnob.getBounds();
    text (g, bx::tr ("RIDE"), { smooth.getX(), smooth.getY() - 22, smooth.getWidth(), 16 }, 11.0f, theme::dimText,
          juce::Justification::centred);
    text (g, bx::tr ("FADES"), { fadeIn.getX(), fadeIn.getY() - 22, fadeIn.getWidth(), 16 }, 11.0f, theme::dimText,
          juce::Justification::centredLeft);

    drawStats (g, resultPanel (width, height));

    // Until the first analysis is in, the busy overlay stands over an empty lane.
    if (analysis == nullptr && (state == analysing || state == exporting))
        theme::drawLane (g, main.toFloat(), 10.0f);
}

// The RESULT panel's figures; the panel itself is part of the backdrop.
void MainComponent::drawStats (juce::Graphics& g, juce::Rectangle<int> area) const
{
    auto inner = area.reduced (16, 12);
    const auto left = juce::Justification::centredLeft;

    auto header = takeTop (inner, 18);
    text (g, bx::tr ("RESULT"), takeLeft (header, 112), 11.0f, theme::dimText, left);
    text (g, bx::tr ("BEFORE"), takeLeft (header, 104), 11.0f, theme::before, left);
    text (g, bx::tr ("AFTER"), takeLeft (header, 104), 11.0f, theme::accent, left);
    takeTop (inner, 6);

    if (plan == nullptr)
    {
        text (g, state == analysing ? bx::tr ("Measuring...") : bx::tr ("Open a set to see what Bexmoor does."),
              takeTop (inner, 24), 13.0f, theme::dimText, left);
        return;
    }

    const auto& p = *plan;
    const auto figureRow = [&] (const char* label, const juce::String& before, const juce::String& after)
    {
        auto r = takeTop (inner, 22);
        text (g, bx::tr (label), takeLeft (r, 112), 11.0f, theme::dimText, left);
        text (g, before, takeLeft (r, 104), 14.0f, theme::text, left);
        text (g, after, takeLeft (r, 110), 14.0f, theme::text, left);
    };

    figureRow ("TRACKS DIFFER", juce::String (p.spreadBefore, 1) + " dB", juce::String (p.spreadAfter, 1) + " dB");
    figureRow ("LOUDNESS", theme::minus (p.loudnessBefore, 1) + " LUFS", theme::minus (p.loudnessAfter, 1) + " LUFS");
    figureRow ("TRUE PEAK", theme::signedDb (p.truePeakBefore, 1) + " dBTP", theme::signedDb (p.truePeakAfter, 1) + " dBTP");

    takeTop (inner, 6);
    auto ride = takeTop (inner, 18);
    text (g, bx::tr ("RIDE %1 / %2 dB", theme::signedDb (p.maxBoostDb, 1), theme::signedDb (-p.maxCutDb, 1)),
          takeLeft (ride, 132), 11.0f, theme::dimText, left);
    text (g, limiterText (p.limiterMaxDb), ride, 11.0f, p.limiterMaxDb > 3.0f ? theme::limiter : theme::dimText, left);
}

void MainComponent::resized()
{
    const int width = getWidth(), height = getHeight();
    const int w = innerWidth (width);
    const int b = bottomAreaTop (height);
    const auto main = mainArea();
    const auto transport = transportArea();

    // Top right: SETTINGS, and OPEN SET 8 px to its left.
    const int settingsWidth = juce::jmin (w, 96);
    const int topHeight = juce::jmax (juce::jmin (height, 72), 40) - 40;
    const juce::Rectangle<int> settings (w - settingsWidth + margin, 20, settingsWidth, topHeight);
    const int openWidth = juce::jmin (w - 96 - 8, 100);
    const juce::Rectangle<int> open (settings.getX() - 8 - openWidth, 20, openWidth, topHeight);

    // The main area: the view buttons and the notice in a 30 px strip above the views,
    // the meter in a column at the right.
    const int viewsWidth = juce::jmax (w, 180) - 180;
    const juce::Rectangle<int> views (margin, juce::jmin (b, 84) + 26, viewsWidth, juce::jmax (b, 122) - 122);
    const int meterWidth = juce::jmin (w, 168);
    const juce::Rectangle<int> meter (w - meterWidth + margin, main.getY(), meterWidth, main.getHeight());
    const int strip = juce::jmin (juce::jmax (b, 84), 114);
    const int shift = (620 - juce::jmin (juce::jmax (w, 180), 620)) / 2;
    const int viewButtonY = main.getY() + (strip - 110) / 2;
    const juce::Rectangle<int> notice (466 + (juce::jmax (w, 630) - juce::jmax (w, 180)) / 2, main.getY() - (114 - strip) / 2,
                                       juce::jmax (w, 180) - 630, 30);

    // The transport row: play, the painted times, ORIGINAL / LEVELED; from the right
    // EXPORT, the format button and SHOW IN FINDER.
    const int transportHeight = transport.getHeight();
    auto row = juce::Rectangle<int> (30, b + 6, w - 28, juce::jmax (transportHeight, 12) - 12);
    const auto play = takeLeft (row, 44).withSizeKeepingCentre (44, 44);
    takeLeft (row, 200);
    const auto ab = takeLeft (row, 232).withSizeKeepingCentre (232, 32).withY (b + 6 + (transportHeight - 44) / 2);
    const auto exportSlot = takeRight (row, 150).withSizeKeepingCentre (150, 38).withY (b + 6 + (transportHeight - 50) / 2);
    takeRight (row, 8);
    // The two small buttons sit 2 px above the row's centre line.
    const int smallY = b + 6 + (transportHeight - 46) / 2;
    const auto format = takeRight (row, 128).withSizeKeepingCentre (128, 30).withY (smallY);
    takeRight (row, 10);
    const auto reveal = takeRight (row, 150).withSizeKeepingCentre (150, 30).withY (smallY);

    // The knob row: TARGET, AMOUNT, RANGE, the ride modes, LIMIT, CEILING, the fades.
    // Knobs stay 94 px wide at most; wider windows spread the columns apart.
    const int rowWidth = juce::jmax (w, 400);
    const int knobWidth = juce::jmax (juce::jmin ((rowWidth - 636) / 5, 94), 0);
    const int gap = juce::jmax ((rowWidth - 5 * knobWidth - 600) / 6, 4);
    const auto panel = knobPanel (width, height);
    auto knobs = juce::Rectangle<int> (30, panel.getY() + 12, rowWidth - 400, juce::jmax (panel.getHeight(), 24) - 24);
    const auto column = [&] (int columnWidth)
    {
        const auto c = takeLeft (knobs, columnWidth);
        takeLeft (knobs, gap);
        return c;
    };

    auto target = column (knobWidth);
    const auto amount = column (knobWidth), range = column (knobWidth);
    auto modes = column (104);
    const auto limit = column (knobWidth), ceiling = column (knobWidth);
    auto fades = column (96);

    const auto autoRow = target.removeFromBottom (juce::jmin (target.getHeight(), 22));
    const juce::Rectangle<int> autoBounds (autoRow.getX() + (knobWidth - 58) / 2, autoRow.getY(), 58, 22);
    takeTop (modes, 20);
    const auto modeButton = [&modes] (bool last)
    {
        const auto r = takeTop (modes, 28).reduced (0, 2);
        takeTop (modes, last ? 0 : 3);
        return r;
    };
    const auto smooth = modeButton (false), normal = modeButton (false), tight = modeButton (true);
    takeTop (fades, 22);
    const auto fadeIn = takeTop (fades, 44);
    takeTop (fades, 8);
    const auto fadeOut = takeTop (fades, 44);

    settingsButton.setBounds (settings);
    openButton.setBounds (open);
    rideView.setBounds (views);
    cutView.setBounds (views);
    outputMeter.setBounds (meter);
    rideButton.setBounds (margin - shift, viewButtonY, 110, 26);
    compareButton.setBounds (margin - shift + 110, viewButtonY, 150, 26);
    cutViewButton.setBounds (margin - shift + 260, viewButtonY, 170, 26);
    updateNotice.setBounds (notice);
    playButton.setBounds (play);
    originalButton.setBounds (ab.withWidth (116));
    leveledButton.setBounds (ab.withTrimmedLeft (116));
    exportButton.setBounds (exportSlot);
    formatButton.setBounds (format);
    revealButton.setBounds (reveal);
    autoButton.setBounds (autoBounds);
    targetKnob.setBounds (target);
    amountKnob.setBounds (amount);
    rangeKnob.setBounds (range);
    smoothButton.setBounds (smooth);
    normalButton.setBounds (normal);
    tightButton.setBounds (tight);
    limitKnob.setBounds (limit);
    ceilingKnob.setBounds (ceiling);
    fadeInKnob.setBounds (fadeIn);
    fadeOutKnob.setBounds (fadeOut);
    busyOverlay.setBounds (main);
}
