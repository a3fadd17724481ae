#pragma once

#include "views/Theme.h"

// The window's background texture and the maker's logo, both made once and kept.
namespace bx::theme
{
// The active skin's seamless 512 x 512 tile, made the first time that skin asks.
juce::Image backgroundTile();

// A fresh tile for a skin; the same bits on every run (fixed seeds).
juce::Image makeBackgroundTile (Skin skin);

// The logo for the active skin: recoloured for the dark skin, as decoded otherwise.
// Null when the embedded PNG does not decode.
juce::Image logo();

// A copy of the image whose dark, nearly grey pixels turn cream (0xf2eee6) at the
// same alpha; the coloured parts stay. The source is never changed.
juce::Image recolouredForDarkSkin (const juce::Image& source);
}
