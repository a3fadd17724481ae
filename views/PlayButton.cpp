/*
 * Paints the round play/pause button: a disc whose colour follows the disabled, pressed and
 * hovered states, with a dark glyph on top. The public `playing` flag chooses between the pause
 * bars and the play triangle.
 */
#include "views/PlayButton.h"

#include "views/Theme.h"

PlayButton::PlayButton() : juce::Button ("Play") {}

PlayButton::~PlayButton() = default;

void PlayButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The disc is inset by one pixel on each side. jmax keeps its size at zero for a button less
    // than two pixels wide or tall.
    const auto dw = (float) juce::jmax (getWidth() - 2, 0);
    const auto dh = (float) juce::jmax (getHeight() - 2, 0);

    // Disabled wins over pressed, and pressed wins over hovered.
    if (! isEnabled())
        g.setColour (bx::theme::panelEdge);
    else if (down)
        g.setColour (bx::theme::accent.darker (0.15f));
    else if (highlighted)
        g.setColour (bx::theme::accent.brighter (0.1f));
    else
        g.setColour (bx::theme::accent);

    g.fillEllipse (1.0f, 1.0f, dw, dh);

    // The glyph follows the height only, so a wide button keeps its proportions.
    const auto cx = dw / 2.0f + 1.0f;
    const auto cy = dh / 2.0f + 1.0f;
    // Example: a 42 px tall button gives dh = 40 and s = 8, so each pause bar is 16 px tall and
    // 5.6 px wide.
    const auto s = dh * 0.2f;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));

    if (playing)
    {
        g.fillRoundedRectangle (cx - 0.95f * s, cy - s, 0.7f * s, 2.0f * s, 1.5f);
        g.fillRoundedRectangle (cx + 0.25f * s, cy - s, 0.7f * s, 2.0f * s, 1.5f);
    }
    else
    {
        juce::Path triangle;
        triangle.addTriangle (cx - 0.7f * s, cy - 1.1f * s, cx - 0.7f * s, cy + 1.1f * s, cx + 1.2f * s, cy);
        g.fillPath (triangle);
    }
}
