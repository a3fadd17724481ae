/*
 * Shows a modal progress panel centred in the component: a translucent veil over everything, a
 * shadowed panel with the title, the detail line, a progress pill, the percentage on the left, a
 * time-left estimate on the right, and the cancel button under them. geometry is the one place the
 * panel and content rectangles come from, and resized, paint and panelBounds all use it, so the
 * button and the drawn figures stay aligned at any size. setProgress keeps the last texts it asked
 * for and repaints only the panel when they change. The estimate counts from startMs, so the owner
 * sets it when the work begins.
 */
#include "views/BusyOverlay.h"

#include "engine/Texts.h"
#include "views/Theme.h"

#include <cmath>

namespace theme = bx::theme;

BusyOverlay::BusyOverlay()
{
    cancelButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (cancelButton);
}

BusyOverlay::~BusyOverlay() = default;

BusyOverlay::Geometry BusyOverlay::geometry (int width, int height)
{
    // Example: width 800 gives pw 560 and a 520-wide panel centred with x 140; the content starts
    // 28 in and is pw - 96 = 464 wide, which leaves a 28-pixel margin on each side. The panel is
    // always 188 high, centred vertically.
    const auto pw = juce::jmin (width, 560);
    const auto panelWidth = pw - 40;
    Geometry g;
    g.panel = { (width - panelWidth) / 2, (height - 188) / 2, panelWidth, 188 };
    g.contentX = g.panel.getX() + 28;
    g.contentWidth = juce::jmax (pw - 96, 0);
    return g;
}

juce::Rectangle<int> BusyOverlay::panelBounds() const
{
    return geometry (getWidth(), getHeight()).panel;
}

juce::String BusyOverlay::percentText (double fraction)
{
    return juce::String (juce::roundToInt (fraction * 100.0)) + " %";
}

juce::String BusyOverlay::timeLeftText (double fraction, double elapsedSeconds)
{
    // This case wins over the early-rate check below, so a job that finishes within its first
    // second still shows this text.
    if (fraction >= 0.999)
        return bx::tr ("Finishing...");

    // Too early for a steady rate: the first 3 % and the first second say nothing.
    if (! (fraction > 0.03 && elapsedSeconds > 1.0))
        return {};

    // The time so far is scaled by the ratio of work left to work done. Example: 25 % after 20 s
    // gives 20 * 0.75 / 0.25 = 60 s, which is not under 60, so "1 min left"; 50 % after 30 s gives
    // "30 s left".
    const auto remaining = elapsedSeconds * (1.0 - fraction) / fraction;

    if (remaining < 60.0)
        return bx::tr ("%1 s left", juce::String (juce::jmax ((int) std::ceil (remaining), 1)));

    return bx::tr ("%1 min left", juce::String ((juce::int64) std::ceil (remaining / 60.0)));
}

void BusyOverlay::setProgress (double fraction)
{
    progress = fraction;
    const auto percent = percentText (fraction);
    // The estimate reads the clock now, so the same fraction can give a different text on a later
    // call.
    const auto left = showTimeLeft ? timeLeftText (fraction, (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0)
                                   : juce::String();

    // progress is stored before this check, so a tick that changes neither text still moves the
    // pill at the next repaint.
    if (percent == shownPercent && left == shownTimeLeft)
        return;

    shownPercent = percent;
    shownTimeLeft = left;
    repaint (panelBounds());
}

void BusyOverlay::resized()
{
    const auto geo = geometry (getWidth(), getHeight());
    // The 130 x 30 button is centred in the content column, 136 pixels below the panel's top and
    // under the figures row.
    cancelButton.setBounds (geo.contentX + (geo.contentWidth - 130) / 2, geo.panel.getY() + 136, 130, 30);
}

void BusyOverlay::paint (juce::Graphics& g)
{
    const auto geo = geometry (getWidth(), getHeight());
    const auto px = (float) geo.panel.getX();
    const auto py = (float) geo.panel.getY();
    const auto cx = geo.contentX;
    const auto cw = geo.contentWidth;
    const auto top = geo.panel.getY();

    g.setColour (theme::background.withAlpha ((juce::uint8) 0xb8));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    // The shadow runs 2 pixels past each side and 4 below: 188 + 4 = 192 high.
    g.fillRoundedRectangle (px - 2.0f, py + 4.0f, (float) juce::jmax (geo.panel.getWidth() + 4, 0), 192.0f, 14.0f);
    theme::drawPanel (g, geo.panel.toFloat(), 12.0f);

    g.setFont (theme::nexa (19.0f));
    g.setColour (theme::text);
    g.drawFittedText (title, cx, top + 22, cw, 26, juce::Justification::centred, 1);

    g.setFont (theme::nexa (12.5f));
    g.setColour (theme::dimText);
    g.drawFittedText (detail, cx, top + 48, cw, 22, juce::Justification::centred, 1, 0.8f);

    // The pill: a 14-pixel stub shows even at 0 %.
    g.setColour (theme::well);
    g.fillRoundedRectangle ((float) cx, py + 88.0f, (float) cw, 14.0f, 7.0f);

    // The fill is never narrower than 14 pixels, the pill's height, so its rounded ends keep their
    // shape at 0 %. Example: cw 464 at 0.5 fills 232.
    const auto fw = juce::jmax (14.0f, (float) (cw * progress));
    g.setGradientFill (juce::ColourGradient::vertical (theme::accent.brighter (0.25f), py + 88.0f,
                                                       theme::accent.darker (0.15f), py + 102.0f));
    g.fillRoundedRectangle ((float) cx, py + 88.0f, fw, 14.0f, 7.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
    g.fillRoundedRectangle ((float) cx + 3.0f, py + 89.5f, juce::jmax (fw - 6.0f, 0.0f), 3.3f, 3.0f);

    const juce::Rectangle<int> figures (cx, top + 102, cw, 24);
    g.setFont (theme::nexa (13.0f));
    g.setColour (theme::text);
    // paint works the texts out again from progress rather than using the cached ones, which only
    // decide whether to repaint.
    g.drawText (percentText (progress), figures, juce::Justification::centredLeft);

    if (showTimeLeft)
    {
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        g.setColour (theme::dimText);
        g.drawText (timeLeftText (progress, elapsed), figures, juce::Justification::centredRight);
    }
}
