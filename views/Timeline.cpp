#include "views/Timeline.h"

#include "views/Theme.h"

namespace bx::timeline
{
juce::Rectangle<float> scrollThumb (juce::Rectangle<int> area, double viewStart, double viewLength, double total)
{
    if (! (total - 0.001 > viewLength) || area.getWidth() < 1 || area.getHeight() < 1)
        return {};

    const auto w = (double) area.getWidth();
    // Never narrower than 28 px, so a long set still has a thumb to grab.
    const auto thumbWidth = juce::jlimit (juce::jmin (w, 28.0), w, w * viewLength / juce::jmax (total, 1e-9));
    const auto position = juce::jlimit (0.0, 1.0, viewStart / juce::jmax (total - viewLength, 1e-9));
    const auto x = area.getX() + position * (w - thumbWidth);

    return { (float) x, (float) area.getY(), (float) thumbWidth, (float) area.getHeight() };
}

void drawScrollBar (juce::Graphics& g, juce::Rectangle<int> area, double viewStart, double viewLength,
                    double total, bool active)
{
    const auto thumb = scrollThumb (area, viewStart, viewLength, total);

    if (thumb.isEmpty())
        return;

    const auto radius = (float) area.getHeight() * 0.5f;
    g.setColour (theme::well);
    g.fillRoundedRectangle (area.toFloat(), radius);

    g.setColour (active ? theme::accent : theme::accent.withAlpha (0.75f));
    g.fillRoundedRectangle (thumb, radius);
}
}
