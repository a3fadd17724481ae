#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's look: the active skin and its colours, the product font, the number
// and time formatters and the surfaces every view shares. Views read the colours at
// paint time and never keep them, so applying a skin and repainting restyles everything.
namespace bx::theme
{
enum class Skin : int
{
    light = 0,
    medium = 1, // the wood skin
    dark = 2
};

// Written only by applySkin; transparent black until the first call.
extern Skin activeSkin;

extern juce::Colour limiter, background, panel, panelTop, panelEdge, lane, well, accent,
                    before, good, text, dimText, grid, playhead, headerText, headerDim,
                    headerAccent, knobTop, knobBottom, knobPointer, knobTrack, shadow, highlight;

// Opacity of the black shade along a lane's top edge.
extern float laneShade;

void applySkin (Skin skin);

// A skin's background colour, whichever skin is active.
juce::Colour backgroundOf (Skin skin);

// The embedded product typeface, made on first use and kept for the program's life.
juce::Typeface::Ptr nexaTypeface();

// The product font at a height; the one place a font is made from the typeface.
juce::Font nexa (float height);

// "M:SS", or "H:MM:SS" from one hour on or when forced; negative times read as 0.
juce::String formatTime (double seconds, bool forceHours);

// formatTime plus "." and the tenths, truncated so it never runs ahead of formatTime.
juce::String timeWithTenths (double seconds, bool forceHours);

// The number with the minus sign U+2212 when the value is negative (so -0.04 shows "−0.0").
juce::String minus (float value, int decimals);

// The number with "+" or U+2212, and no sign when it shows as zero.
juce::String signedDb (float value, int decimals);

// A reading with its unit ("−14.2 LUFS"), or "–" when nothing was measured
// (at or below -100, or not a number).
juce::String reading (float value, int decimals, const juce::String& unit);

// A raised panel: drop shadow, vertical gradient, grain, outline and top highlight.
// canvas: the bounds of the component drawn into; a repaint of any part of it draws the
// shadow as a paint of the whole does (see paintcache::drawShadow).
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, juce::Rectangle<int> canvas = {});

// An inset lane: flat fill with a soft shade along its top edge.
void drawLane (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);

// The 256 x 256 grain tiled over panels: made fresh by makePanelGrain, kept by panelGrain.
juce::Image makePanelGrain();
juce::Image panelGrain();
}
