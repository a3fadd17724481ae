/*
 * Keeps the current skin's colours in namespace-level variables, which applySkin overwrites from
 * one of three constant palettes. drawPanel and drawLane read those variables when they draw, so
 * they follow whichever skin was last applied. The file also formats times and decibel readings
 * with a typographic minus sign. It builds the embedded font and a noise texture once each, on
 * first use, in function-level statics.
 */
#include "views/Theme.h"

#include "views/PaintCache.h"

#include <BinaryData.h>

#include <cmath>

namespace bx::theme
{
// Until applySkin runs, the colours below hold juce::Colour's default, transparent black.
Skin activeSkin = Skin::light;

juce::Colour limiter, background, panel, panelTop, panelEdge, lane, well, accent,
             before, good, text, dimText, grid, playhead, headerText, headerDim,
             headerAccent, knobTop, knobBottom, knobPointer, knobTrack, shadow, highlight;

// The opacity of the dark shade at the top of each lane.
float laneShade = 0.25f;

namespace
{
// Each palettes entry fills these fields by position, so their order must match the initialisers
// exactly.
struct Palette
{
    juce::uint32 limiter, background, panel, panelTop, panelEdge, lane, well, accent,
                 before, good, text, dimText, grid, playhead, headerText, headerDim,
                 headerAccent, knobTop, knobBottom, knobPointer, knobTrack, shadow, highlight;
    float laneShade;
};

// Indexed by Skin: light, medium (wood), dark.
constexpr Palette palettes[] = {
    { 0xffe03838, 0xffeeebe4, 0xfff6f4ef, 0xffffffff, 0xffd6d1c6, 0xfffbfaf7, 0xffe4e0d7, 0xffee7518,
      0xff4b6fdb, 0xff1c9a5e, 0xff25222b, 0xff7c7782, 0x15000000, 0xff25222b, 0xff25222b, 0xff7c7782,
      0xffee7518, 0xffffffff, 0xffe1ddd4, 0xff25222b, 0xffdcd7cd, 0x29000000, 0xe6ffffff, 0.07f },
    { 0xffff5b3d, 0xffc99653, 0xff2d2218, 0xff3a2d20, 0xff4d3a27, 0xff1f1710, 0xff15100b, 0xfff4b52f,
      0xff92c4ea, 0xff97d77c, 0xfff5e7c9, 0xffb59e7b, 0x18f5e7c9, 0xfffff6e2, 0xff2a1a0b, 0xff5a3c1e,
      0xff6e2f0c, 0xff4c3a27, 0xff221911, 0xfff5e7c9, 0xff17110b, 0x73000000, 0x12ffffff, 0.35f },
    { 0xffff4a4a, 0xff141418, 0xff1d1d23, 0xff25252c, 0xff2e2e37, 0xff111115, 0xff0a0a0d, 0xffff8a2f,
      0xff86a0ff, 0xff58e0a0, 0xffe8e4dc, 0xff8a8690, 0x16ffffff, 0xffffffff, 0xffe8e4dc, 0xff8a8690,
      0xffff8a2f, 0xff36363e, 0xff19191e, 0xffe8e4dc, 0xff111115, 0x99000000, 0x0fffffff, 0.35f },
};

const juce::String minusSign = juce::String::charToString ((juce::juce_wchar) 0x2212);
}

void applySkin (Skin skin)
{
    // Out-of-range skins are clamped, so (Skin) 7 picks the dark palette and is stored as dark.
    const auto index = juce::jlimit (0, 2, (int) skin);
    const auto& p = palettes[index];
    activeSkin = (Skin) index;

    limiter = juce::Colour (p.limiter);
    background = juce::Colour (p.background);
    panel = juce::Colour (p.panel);
    panelTop = juce::Colour (p.panelTop);
    panelEdge = juce::Colour (p.panelEdge);
    lane = juce::Colour (p.lane);
    well = juce::Colour (p.well);
    accent = juce::Colour (p.accent);
    before = juce::Colour (p.before);
    good = juce::Colour (p.good);
    text = juce::Colour (p.text);
    dimText = juce::Colour (p.dimText);
    grid = juce::Colour (p.grid);
    playhead = juce::Colour (p.playhead);
    headerText = juce::Colour (p.headerText);
    headerDim = juce::Colour (p.headerDim);
    headerAccent = juce::Colour (p.headerAccent);
    knobTop = juce::Colour (p.knobTop);
    knobBottom = juce::Colour (p.knobBottom);
    knobPointer = juce::Colour (p.knobPointer);
    knobTrack = juce::Colour (p.knobTrack);
    shadow = juce::Colour (p.shadow);
    highlight = juce::Colour (p.highlight);
    laneShade = p.laneShade;
}

juce::Colour backgroundOf (Skin skin)
{
    // Reads a palette's background without changing the active colours.
    return juce::Colour (palettes[juce::jlimit (0, 2, (int) skin)].background);
}

juce::Typeface::Ptr nexaTypeface()
{
    // Made from the embedded font data on the first call and shared after that.
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::NexaBold_otf, (size_t) BinaryData::NexaBold_otfSize);
    return typeface;
}

juce::Font nexa (float height)
{
    // JUCE 7 has no FontOptions: a font made from the typeface, then sized.
    return juce::Font (nexaTypeface()).withHeight (height);
}

juce::String formatTime (double seconds, bool forceHours)
{
    // Negative, -0 and NaN read as 0; the cap only keeps the conversion defined.
    const auto s = seconds > 0.0 ? (int) std::floor (juce::jmin (seconds, 2.0e9)) : 0;

    // Seconds are truncated, not rounded: 65.9 gives "1:05", 3725 gives "1:02:05", and 65 with
    // forceHours gives "0:01:05".
    if (s < 3600 && ! forceHours)
        return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);

    return juce::String (s / 3600) + ":" + juce::String ((s / 60) % 60).paddedLeft ('0', 2)
         + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::String timeWithTenths (double seconds, bool forceHours)
{
    // The tenth is the truncated first decimal of the fraction, kept to one digit: 12.37 gives
    // "0:12.3".
    const auto tenths = seconds > 0.0 ? (int) (std::fmod (seconds, 1.0) * 10.0) : 0;
    return formatTime (seconds, forceHours) + "." + juce::String (juce::jlimit (0, 9, tenths));
}

juce::String minus (float value, int decimals)
{
    // A negative value gets the minus sign before its magnitude, so -3.5 with one decimal reads as
    // that sign followed by "3.5".
    if (value < 0.0f)
        return minusSign + juce::String (-value, decimals);

    // -0 shows without a sign of either kind.
    return juce::String (value == 0.0f ? 0.0f : value, decimals);
}

juce::String signedDb (float value, int decimals)
{
    // The sign is chosen after rounding the magnitude, so -0.04 with one decimal shows "0.0" with
    // no sign at all.
    const auto s = juce::String (std::abs (value), decimals);

    if (s.getDoubleValue() == 0.0)
        return s;

    return (value > 0.0f ? juce::String ("+") : minusSign) + s;
}

juce::String reading (float value, int decimals, const juce::String& unit)
{
    // NaN and any value at or below -100 read as a dash; the -120 LUFS defaults of an unmeasured
    // column fall here.
    if (! (value > -100.0f))
        return juce::String::charToString ((juce::juce_wchar) 0x2013);

    return unit.isEmpty() ? minus (value, decimals) : minus (value, decimals) + " " + unit;
}

juce::Image makePanelGrain()
{
    juce::Image grain (juce::Image::ARGB, 256, 256, true);
    juce::Random random (44);
    juce::Image::BitmapData pixels (grain, juce::Image::BitmapData::writeOnly);

    // One draw per pixel, row by row, so the texture is the same on every run.
    for (int y = 0; y < 256; ++y)
    {
        for (int x = 0; x < 256; ++x)
        {
            // Noise centred on zero: positive draws lighten with white and negative ones darken
            // with black, at an alpha of at most 0.045.
            const auto n = random.nextFloat() * 2.0f - 1.0f;
            const auto base = n > 0.0f ? juce::Colours::white : juce::Colours::black;
            pixels.setPixelColour (x, y, base.withAlpha (std::abs (n) * 0.045f));
        }
    }

    return grain;
}

juce::Image panelGrain()
{
    // Built on the first call; copies of a juce::Image share their pixels, so returning it by
    // value does not duplicate the texture.
    static const juce::Image grain = makePanelGrain();
    return grain;
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, juce::Rectangle<int> canvas)
{
    juce::Path p;
    p.addRoundedRectangle (area, cornerRadius);

    // The blur is made once per panel shape, not on every paint.
    bx::paintcache::drawShadow (g, p, shadow, 16, { 0, 5 }, canvas);

    // The shadow goes first so the panel body covers its inner part; the body fades from panelTop
    // at the top edge to panel at the bottom.
    g.setGradientFill (juce::ColourGradient::vertical (panelTop, area.getY(), panel, area.getBottom()));
    g.fillPath (p);

    {
        // Anchored at the graphics origin, so neighbouring panels share one continuous grain.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (p);
        g.setTiledImageFill (panelGrain(), 0, 0, 1.0f);
        g.fillPath (p);
    }

    // The edge is stroked after the grain, so the grain does not tint it.
    g.setColour (panelEdge);
    g.strokePath (p, juce::PathStrokeType (1.0f));

    // The highlight is inset by the corner radius to stay on the straight part of the top edge and
    // sits on the pixel row below it; it is skipped when the corners leave no straight part.
    const auto left = area.getX() + cornerRadius;
    const auto right = area.getRight() - cornerRadius;

    if (right > left)
    {
        g.setColour (highlight);
        g.fillRect (juce::Rectangle<float> (left, (float) ((int) area.getY() + 1), right - left, 1.0f));
    }
}

void drawLane (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    juce::Path p;
    p.addRoundedRectangle (area, cornerRadius);

    g.setColour (lane);
    g.fillPath (p);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (p);
        // Shades the top 10 px from laneShade opacity down to none, clipped to the rounded shape
        // so nothing spills past the corners.
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (laneShade), area.getY(),
                                                           juce::Colours::transparentBlack, area.getY() + 10.0f));
        g.fillRect (area.withHeight (10.0f));
    }

    // The edge uses panelEdge at a fixed partial alpha and is stroked last, over the shade.
    g.setColour (panelEdge.withAlpha ((juce::uint8) 0xcc));
    g.strokePath (p, juce::PathStrokeType (1.0f));
}
}
