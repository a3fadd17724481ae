/*
 * Lays out and paints the output meter from its public fields. Positions come only from the size,
 * through the static layout, so paint, look and the repaint areas always agree. Levels map
 * linearly from 0 dB at the bars' top down to floorDb at their bottom, clamped at both ends.
 * look() turns the fields into the pixel edges, colours and texts a paint would draw.
 * repaintChanges compares that with the last request and invalidates the whole meter, the bars
 * area, the readouts area, or nothing.
 */
#include "views/OutputMeter.h"

#include "engine/Texts.h"
#include "views/Theme.h"

namespace theme = bx::theme;

namespace
{
constexpr float floorDb = -42.0f; // the bottom of the bars

// Takes up to `size` pixels off the top of what is left.
int take (int& rest, int size)
{
    const auto taken = juce::jmin (rest, size);
    rest -= taken;
    return taken;
}

// Takes up to `size` pixels off the left of a column range.
juce::Range<int> column (int& x, int& rest, int size)
{
    const auto width = take (rest, size);
    const juce::Range<int> r (x, x + width);
    x += width;
    return r;
}
}

OutputMeter::OutputMeter()
{
    setTooltip (bx::tr ("The output as you hear it. Click to reset the peak."));
}

OutputMeter::~OutputMeter() = default;

void OutputMeter::mouseDown (const juce::MouseEvent&)
{
    // Clearing the highest peak changes the peak readout and its colour, so the meter repaints.
    maxPeakDb = -120.0f;
    repaint();
}

OutputMeter::Layout OutputMeter::layout (int width, int height)
{
    Layout l;
    // Leaves 10 px margins at the sides and 6 px at the top and bottom.
    const auto iw = juce::jmax (width - 20, 0);
    auto rest = juce::jmax (height - 12, 0);
    auto y = 6;

    const auto th = take (rest, 14);
    l.title = { 10, y, iw, th };
    y += th;

    const auto vh = take (rest, 12);
    l.version = { 10, y, iw, vh };
    y += vh;
    y += take (rest, 8);

    // The readouts come off the bottom; the bars and their labels take the rest.
    const auto rh = take (rest, 112);
    const auto bh = rest;
    const auto lh = juce::jmin (bh, 16);
    l.barsTop = y;
    l.barsHeight = bh - lh;
    l.labels = { 10, y + l.barsHeight, iw, lh };
    l.readouts = { 10, y + bh, iw, rh };

    // From x=10 the columns are scale 24, left 12, a 3 px gap, right 12, a 10 px gap and loudness
    // 26. In an 80 px inner width the loudness column is cut to 19.
    auto x = 10, restWidth = iw;
    l.scale = column (x, restWidth, 24);
    l.left = column (x, restWidth, 12);
    column (x, restWidth, 3);
    l.right = column (x, restWidth, 12);
    column (x, restWidth, 10);
    l.loudness = column (x, restWidth, 26);
    return l;
}

OutputMeter::Readouts OutputMeter::readouts() const
{
    Readouts r;
    r.peak = theme::reading (maxPeakDb, 1, "dB");
    // A peak counts as over the ceiling only when more than 0.05 dB above it.
    r.peakColour = maxPeakDb > ceilingDb + 0.05f ? theme::limiter : theme::text;
    r.momentary = theme::reading (momentaryLufs, 1, "LUFS");
    r.shortTerm = theme::reading (shortTermLufs, 1, {});

    if (hasStats)
    {
        r.wholeSet = theme::reading (wholeSetLufs, 1, "LUFS");
        // A silent set has no true peak to show either.
        r.truePeak = bx::tr ("TRUE PEAK %1 dB", truePeakDb > -100.0f ? theme::signedDb (truePeakDb, 1)
                                                                      : theme::reading (truePeakDb, 1, {}));
    }

    return r;
}

OutputMeter::Look OutputMeter::look() const
{
    Look k;
    k.width = getWidth();
    k.height = getHeight();
    k.leveled = leveled;
    k.hasStats = hasStats;
    k.texts = readouts();

    const auto l = layout (getWidth(), getHeight());
    const auto top = (float) l.barsTop;
    const auto height = (float) l.barsHeight;
    // 0 dB maps to top, -42 dB to bottom and -21 dB to the middle; values out of range are
    // clamped.
    const auto yOf = [&] (float db) { return top + height * juce::jlimit (floorDb, 0.0f, db) / floorDb; };
    // Hidden bars and marks are recorded as -1, so showing or hiding one registers as a change.
    const auto drawn = [&] (bool shown, float db) { return shown ? yOf (db) : -1.0f; };

    // The vector's order is fixed, so comparing looks compares each edge with its counterpart.
    k.bars = { yOf (ceilingDb),
               drawn (levelLeftDb > floorDb, levelLeftDb), drawn (peakMarkLeftDb > floorDb, peakMarkLeftDb),
               drawn (levelRightDb > floorDb, levelRightDb), drawn (peakMarkRightDb > floorDb, peakMarkRightDb),
               drawn (shortTermLufs > floorDb, shortTermLufs), drawn (momentaryLufs > floorDb, momentaryLufs),
               drawn (hasStats && targetMarkLufs > floorDb, targetMarkLufs) };
    k.markLeft = peakMarkLeftDb > ceilingDb + 0.05f ? theme::limiter : theme::text;
    k.markRight = peakMarkRightDb > ceilingDb + 0.05f ? theme::limiter : theme::text;
    return k;
}

bool OutputMeter::Look::sameBars (const Look& o) const
{
    return bars == o.bars && markLeft == o.markLeft && markRight == o.markRight;
}

bool OutputMeter::Look::sameTexts (const Look& o) const
{
    return texts.peak == o.texts.peak && texts.momentary == o.texts.momentary && texts.shortTerm == o.texts.shortTerm
        && texts.wholeSet == o.texts.wholeSet && texts.truePeak == o.texts.truePeak && texts.peakColour == o.texts.peakColour;
}

juce::Rectangle<int> OutputMeter::barsArea() const
{
    // The marks reach a pixel past the bars' ends, the target mark 4 px past the loudness bar.
    const auto l = layout (getWidth(), getHeight());
    return juce::Rectangle<int>::leftTopRightBottom (l.left.getStart() - 1, l.barsTop - 2, l.loudness.getEnd() + 5,
                                                     l.barsTop + l.barsHeight + 2)
        .getIntersection (getLocalBounds());
}

juce::Rectangle<int> OutputMeter::readoutsArea() const
{
    return layout (getWidth(), getHeight()).readouts.getIntersection (getLocalBounds());
}

void OutputMeter::repaintChanges()
{
    auto now = look();

    // A change in size, version heard or stats presence alters colours or layout everywhere, so
    // the whole meter is repainted.
    if (now.width != requested.width || now.height != requested.height || now.leveled != requested.leveled
        || now.hasStats != requested.hasStats)
    {
        repaint();
    }
    else
    {
        if (! now.sameBars (requested))
            repaint (barsArea());

        if (! now.sameTexts (requested))
            repaint (readoutsArea());
    }

    // The new look is stored as the last request, so the next call repaints only what differs from
    // it.
    requested = std::move (now);
}

void OutputMeter::paint (juce::Graphics& g)
{
    const auto l = layout (getWidth(), getHeight());
    const auto version = leveled ? theme::accent : theme::before;
    const auto top = (float) l.barsTop;
    const auto height = (float) l.barsHeight;
    const auto bottom = top + height;
    const auto yOf = [&] (float db) { return top + height * juce::jlimit (floorDb, 0.0f, db) / floorDb; };

    theme::drawLane (g, getLocalBounds().toFloat(), 6.0f);

    g.setFont (theme::nexa (11.0f));
    g.setColour (theme::dimText);
    g.drawText (bx::tr ("OUTPUT"), l.title, juce::Justification::centredLeft);

    g.setFont (theme::nexa (10.0f));
    g.setColour (version);
    g.drawText (bx::tr (leveled ? "LEVELED" : "ORIGINAL"), l.version, juce::Justification::centredLeft);

    g.setFont (theme::nexa (9.0f));

    // Draws gridlines and scale numbers every 6 dB from 0 to -42: eight in all.
    for (int d = 0; d >= (int) floorDb; d -= 6)
    {
        const auto yi = (int) yOf ((float) d);
        g.setColour (theme::dimText);
        g.drawText (theme::minus ((float) d, 0), l.scale.getStart(), yi - 6, l.scale.getLength(), 12,
                    juce::Justification::centredRight);

        if (l.left.getStart() + 2 < l.loudness.getEnd())
        {
            g.setColour (theme::grid);
            g.fillRect (l.left.getStart() + 2, yi, l.loudness.getEnd() - l.left.getStart() - 2, 1);
        }
    }

    const auto ceilingY = yOf (ceilingDb);
    // Fills each bar up to the ceiling with the version's gradient, paints any part above the
    // ceiling in the limiter colour, then draws the hold mark.
    const auto bar = [&] (juce::Range<int> x, float level, float mark)
    {
        const auto left = (float) x.getStart();
        const auto width = (float) x.getLength();
        g.setColour (theme::well);
        g.fillRect (left, top, width, height);

        if (level > floorDb)
        {
            const auto y = yOf (level);
            g.setGradientFill (juce::ColourGradient::vertical (version.brighter (0.25f), top, version.darker (0.5f), bottom));
            // The larger y is the lower edge, so the gradient fill stops at the ceiling.
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, juce::jmax (y, ceilingY), left + width, bottom));

            if (y < ceilingY)
            {
                g.setColour (theme::limiter);
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, y, left + width, ceilingY));
            }
        }

        if (mark > floorDb)
        {
            g.setColour (mark > ceilingDb + 0.05f ? theme::limiter : theme::text);
            g.fillRect (left, yOf (mark) - 1.0f, width, 2.0f);
        }
    };

    bar (l.left, levelLeftDb, peakMarkLeftDb);
    bar (l.right, levelRightDb, peakMarkRightDb);

    {
        const auto left = (float) l.loudness.getStart();
        const auto width = (float) l.loudness.getLength();
        g.setColour (theme::well);
        g.fillRect (left, top, width, height);

        if (shortTermLufs > floorDb)
        {
            // The short-term fill is translucent, so the momentary line and target mark over it
            // stay visible.
            g.setColour (version.withAlpha ((juce::uint8) 0x8c));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, yOf (shortTermLufs), left + width, bottom));
        }

        if (momentaryLufs > floorDb)
        {
            g.setColour (theme::text);
            g.fillRect (left, yOf (momentaryLufs) - 1.0f, width, 2.0f);
        }

        if (hasStats && targetMarkLufs > floorDb)
        {
            const float dashes[] = { 3.0f, 2.0f };
            const auto y = yOf (targetMarkLufs);
            g.setColour (theme::text.withAlpha ((juce::uint8) 0xcc));
            // The dashed target line overhangs the loudness column by 4 px on each side.
            g.drawDashedLine ({ left - 4.0f, y, left + width + 4.0f, y }, dashes, 2, 1.0f);
        }
    }

    g.setFont (theme::nexa (9.0f));
    g.setColour (theme::dimText);
    const auto labelIn = [&] (juce::Range<int> x, const char* text)
    {
        g.drawText (text, x.getStart(), l.labels.getY(), x.getLength(), l.labels.getHeight(), juce::Justification::centred);
    };
    labelIn (l.left, "L");
    labelIn (l.right, "R");
    // The LUFS caption is widened 6 px on each side beyond its column.
    labelIn ({ l.loudness.getStart() - 6, l.loudness.getEnd() + 6 }, "LUFS");

    // Readout rows: a caption line over a value line, cut short when the meter is.
    const auto texts = readouts();
    auto area = l.readouts;
    area.removeFromTop (juce::jmin (area.getHeight(), 6));

    const auto row = [&] (const char* caption, const juce::String& value, juce::Colour colour)
    {
        // Each row takes up to 26 px, with 11 for the caption; it returns the value's rectangle.
        auto r = area.removeFromTop (juce::jmin (area.getHeight(), 26));
        g.setFont (theme::nexa (9.0f));
        g.setColour (theme::dimText);
        g.drawText (bx::tr (caption), r.removeFromTop (juce::jmin (r.getHeight(), 11)), juce::Justification::centredLeft);
        g.setFont (theme::nexa (13.0f));
        g.setColour (colour);
        g.drawText (value, r, juce::Justification::centredLeft);
        return r;
    };

    row ("PEAK (CLICK TO RESET)", texts.peak, texts.peakColour);
    // The short-term value shares the momentary line, right-aligned; a row cut to
    // nothing draws neither.
    const auto loudnessLine = row ("MOMENTARY / SHORT-TERM", texts.momentary, theme::text);
    g.setColour (version);
    g.drawText (texts.shortTerm, loudnessLine, juce::Justification::centredRight);

    if (hasStats)
    {
        row ("WHOLE SET", texts.wholeSet, version);
        g.setFont (theme::nexa (10.0f));
        g.setColour (theme::dimText);
        // The true-peak line takes up to 14 px below the whole-set row.
        g.drawText (texts.truePeak, area.removeFromTop (juce::jmin (area.getHeight(), 14)), juce::Justification::centredLeft);
    }
}
