/*
 * Implements the product look-and-feel on top of LookAndFeel_V4. The constructor sets the default
 * face and copies the skin's colours into the framework's colour ids; the drawing methods read
 * theme values directly each time they paint. Buttons are drawn as rounded gradient bodies with a
 * top highlight line, and cast a shadow only while raised. Button text ending in the menu mark is
 * laid out by hand so the mark can be drawn as a triangle. Rotary sliders get a track arc, a value
 * arc (grown from zero for bipolar ranges) and a shaded body with a rotating pointer.
 */
#include "views/LookAndFeel.h"

#include "views/PaintCache.h"
#include "views/Theme.h"

#include <cmath>

namespace
{
namespace theme = bx::theme;

// The alpha is scaled and capped at 255; for example, alpha 200 scaled by 0.7 gives 140.
juce::Colour withAlphaScaled (juce::Colour c, float factor)
{
    return c.withAlpha ((juce::uint8) juce::jmin (juce::roundToInt (c.getAlpha() * factor), 255));
}

constexpr juce::juce_wchar menuMark = 0x25be;
}

BexmoorLookAndFeel::BexmoorLookAndFeel()
{
    // Fonts without a typeface of their own are drawn in the product face.
    setDefaultSansSerifTypeface (theme::nexaTypeface());
    refreshColours();
}

BexmoorLookAndFeel::~BexmoorLookAndFeel() = default;

juce::Colour BexmoorLookAndFeel::onAccentText()
{
    // The medium skin has its own ink; every other skin uses opaque black.
    return theme::activeSkin == theme::Skin::medium ? juce::Colour (0xff24180c) : juce::Colour (0xff000000);
}

void BexmoorLookAndFeel::refreshColours()
{
    setColour (juce::ResizableWindow::backgroundColourId, theme::background);
    setColour (juce::PopupMenu::backgroundColourId, theme::panel);
    setColour (juce::PopupMenu::textColourId, theme::text);
    setColour (juce::PopupMenu::headerTextColourId, theme::dimText);
    // The menu highlight is the accent, partly transparent.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, theme::accent.withAlpha ((juce::uint8) 0xd9));
    setColour (juce::PopupMenu::highlightedTextColourId, onAccentText());
    setColour (juce::TextButton::buttonColourId, theme::panel);
    setColour (juce::TextButton::buttonOnColourId, theme::accent);
    setColour (juce::TextButton::textColourOffId, theme::text);
    setColour (juce::TextButton::textColourOnId, onAccentText());
    setColour (juce::Slider::rotarySliderFillColourId, theme::accent);
    setColour (juce::AlertWindow::backgroundColourId, theme::panel);
    setColour (juce::AlertWindow::textColourId, theme::text);
    setColour (juce::AlertWindow::outlineColourId, theme::panelEdge);
    setColour (juce::ComboBox::backgroundColourId, theme::lane);
    setColour (juce::ComboBox::textColourId, theme::text);
    setColour (juce::ComboBox::outlineColourId, theme::panelEdge);
    setColour (juce::ListBox::backgroundColourId, theme::lane);
    setColour (juce::Label::textColourId, theme::text);
    setColour (juce::ToggleButton::textColourId, theme::text);
    setColour (juce::ToggleButton::tickColourId, theme::accent);
    setColour (juce::ScrollBar::thumbColourId, theme::panelEdge);
    setColour (juce::TooltipWindow::backgroundColourId, theme::panel);
    setColour (juce::TooltipWindow::textColourId, theme::text);
    setColour (juce::TooltipWindow::outlineColourId, theme::panelEdge);
}

juce::Font BexmoorLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font is 42% of the button height, capped at 13: a 24 px button gets about 10.1, a 40 px
    // button gets 13.
    return theme::nexa (juce::jmin ((float) buttonHeight * 0.42f, 13.0f));
}

juce::Font BexmoorLookAndFeel::getAlertWindowTitleFont()   { return theme::nexa (17.0f); }
juce::Font BexmoorLookAndFeel::getAlertWindowMessageFont() { return theme::nexa (14.0f); }
juce::Font BexmoorLookAndFeel::getPopupMenuFont()          { return theme::nexa (14.0f); }
juce::Font BexmoorLookAndFeel::getComboBoxFont (juce::ComboBox&) { return theme::nexa (13.0f); }

juce::Font BexmoorLookAndFeel::getLabelFont (juce::Label& label)
{
    // A label keeps its size; only its face changes.
    return theme::nexa (label.getFont().getHeight());
}

void BexmoorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                               const juce::Colour& backgroundColour,
                                               bool highlighted, bool down)
{
    // The body is inset by half a pixel so the 1 px outline falls on pixel centres; sizes are
    // clamped to zero for empty buttons.
    const auto w = (float) juce::jmax (button.getWidth() - 1, 0);
    const auto h = (float) juce::jmax (button.getHeight() - 1, 0);
    const juce::Rectangle<float> body (0.5f, 0.5f, w, h);
    // The corner radius is 30% of the height, at most 6: a 15 px body gets 4.5.
    const auto r = juce::jmin (h * 0.3f, 6.0f);
    const auto on = button.getToggleState();

    // A toggled-on button ignores the background passed in and uses the on colour.
    auto base = on ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;

    // Disabled takes precedence over pressed, and pressed over hover.
    if (! button.isEnabled())
        base = withAlphaScaled (base, 0.5f);
    else if (down)
        base = base.brighter (0.15f);
    else if (highlighted)
        base = base.brighter (0.07f);

    juce::Path shape;
    shape.addRoundedRectangle (body, r);

    // A button that is on or pressed sits flat.
    if (! on && ! down)
        bx::paintcache::drawShadow (g, shape, withAlphaScaled (theme::shadow, 0.7f), 5, { 0, 2 }, button.getLocalBounds());

    g.setGradientFill (juce::ColourGradient (base.brighter (0.06f), 0.0f, 0.5f,
                                             base.darker (0.08f), 0.0f, h + 0.5f, false));
    g.fillPath (shape);

    // The 1 px highlight runs along the top between the corner curves and is skipped when the
    // corners meet.
    const auto left = r + 0.5f;
    const auto right = w + 0.5f - r;

    if (left < right)
    {
        g.setColour (theme::highlight);
        g.fillRect (juce::Rectangle<float> (left, 1.0f, right - left, 1.0f));
    }

    if (on)
        g.setColour (base.brighter (0.3f));
    else
        g.setColour (highlighted ? theme::panelEdge.brighter (0.25f) : theme::panelEdge);

    g.drawRoundedRectangle (body, r, 1.0f);
}

void BexmoorLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                         bool highlighted, bool down)
{
    // Trailing whitespace is trimmed first, so a space after the mark still counts as a trailing
    // mark.
    const auto text = button.getButtonText().trimEnd();

    if (! text.endsWithChar (menuMark))
    {
        LookAndFeel_V4::drawButtonText (g, button, highlighted, down);
        return;
    }

    // The label is the text without the mark and any space before it.
    const auto label = text.dropLastCharacters (1).trimEnd();
    const auto font = getTextButtonFont (button, button.getHeight());
    const auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                   : juce::TextButton::textColourOffId)
                            .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // The same margins as the framework's button text.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    // A side joined to another button gets a quarter of the corner size, not half, as its indent.
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    const int textHeight = button.getHeight() - yIndent * 2;

    // A button with no room left for text draws nothing.
    if (textWidth <= 0 || textHeight <= 0)
        return;

    const auto markWidth = font.getHeight() * 0.5f;
    const auto markHeight = markWidth * 0.6f;
    // The space between label and mark is used only when there is a label.
    const auto gap = label.isEmpty() ? 0.0f : font.getStringWidthFloat (" ");
    // The label is narrowed so that label, gap and mark fit, and the group is centred. With
    // textWidth 100, a 40-wide label, a 4-wide gap and a 6.5-wide mark, x is leftIndent plus
    // 24.75.
    const auto labelWidth = juce::jlimit (0.0f, juce::jmax ((float) textWidth - gap - markWidth, 0.0f),
                                          font.getStringWidthFloat (label));
    const auto x = (float) leftIndent + juce::jmax (((float) textWidth - labelWidth - gap - markWidth) * 0.5f, 0.0f);

    g.setColour (colour);
    g.setFont (font);

    if (label.isNotEmpty())
        g.drawFittedText (label, juce::Rectangle<float> (x, (float) yIndent, labelWidth + 1.0f, (float) textHeight)
                                     .getSmallestIntegerContainer(),
                          juce::Justification::centredLeft, 1, 0.7f);

    // The mark hangs at the middle of the capitals, like the glyph it stands for.
    const auto baseline = (float) button.getHeight() * 0.5f - font.getHeight() * 0.5f + font.getAscent();
    // The mark's centre sits 36% of the ascent above the baseline.
    const auto middle = baseline - font.getAscent() * 0.36f;
    // The mark is clamped inside the right margin when the label filled the width.
    const auto markX = juce::jmin (x + labelWidth + gap, (float) (leftIndent + textWidth) - markWidth);

    juce::Path mark;
    // This makes a downward-pointing triangle: a flat top edge with its point centred below.
    mark.addTriangle (markX, middle - markHeight * 0.5f,
                      markX + markWidth, middle - markHeight * 0.5f,
                      markX + markWidth * 0.5f, middle + markHeight * 0.5f);
    g.fillPath (mark);
}

void BexmoorLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // A 4 px margin is left on each side, and 3 px more so the 4 px stroke stays inside. A 60 by
    // 60 slider gives r=23 and a body radius of 16.
    const auto bw = (float) juce::jmax (width - 8, 0);
    const auto bh = (float) juce::jmax (height - 8, 0);
    const auto cx = (float) x + 4.0f + bw / 2.0f;
    const auto cy = (float) y + 4.0f + bh / 2.0f;
    const auto r = juce::jmin (bw, bh) / 2.0f - 3.0f;

    // Too small for even the arc: nothing of negative size is drawn.
    if (r <= 0.0f)
        return;

    // `sliderPos` is the value's proportion of the travel, mapped onto the start-to-end sweep.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto enabled = slider.isEnabled();
    auto valueColour = slider.findColour (juce::Slider::rotarySliderFillColourId);

    if (! enabled)
        valueColour = withAlphaScaled (valueColour, 0.35f);

    const juce::PathStrokeType stroke (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (theme::knobTrack);
    g.strokePath (track, stroke);

    // A bipolar knob grows its arc from zero, where the range spans it.
    auto zero = 0.0;
    const auto& range = slider.getRange();

    // Only sliders flagged `bipolar` whose range spans zero start their arc at zero; a linear -12
    // to 12 range starts at the middle.
    if (range.getStart() < 0.0 && range.getEnd() > 0.0 && (bool) slider.getProperties().getWithDefault ("bipolar", false))
        zero = slider.valueToProportionOfLength (0.0);

    const auto zeroAngle = rotaryStartAngle + (float) zero * (rotaryEndAngle - rotaryStartAngle);

    juce::Path value;
    // Ordering the two angles lets the arc grow either way from its start.
    value.addCentredArc (cx, cy, r, r, 0.0f, juce::jmin (zeroAngle, angle), juce::jmax (zeroAngle, angle), true);
    g.setColour (valueColour);
    g.strokePath (value, stroke);

    // The body sits 7 px inside the arc; a knob too small for it keeps only its arcs.
    const auto rb = r - 7.0f;

    if (rb <= 0.0f)
        return;

    juce::Path body;
    body.addEllipse (cx - rb, cy - rb, 2.0f * rb, 2.0f * rb);
    bx::paintcache::drawShadow (g, body, theme::shadow, 8, { 0, 3 }, slider.getLocalBounds());
    g.setGradientFill (juce::ColourGradient::vertical (theme::knobTop, cy - rb, theme::knobBottom, cy + rb));
    g.fillPath (body);

    // The rim is drawn half a pixel inside, so its 1 px line stays within the body.
    const auto rim = juce::jmax (2.0f * rb - 1.0f, 0.0f);
    g.setColour (theme::highlight);
    g.drawEllipse (cx - rb + 0.5f, cy - rb + 0.5f, rim, rim, 1.0f);

    juce::Path pointer;
    // The pointer is built pointing straight up from the origin, starting 3 px inside the rim and
    // running half the radius. It is then rotated by the value angle and moved to the centre,
    // matching the arc's angle convention.
    pointer.addRoundedRectangle (-1.5f, 3.0f - rb, 3.0f, rb * 0.5f, 1.5f);
    g.setColour (enabled ? theme::knobPointer : theme::dimText);
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
}
