#include "views/LookAndFeel.h"
#include "views/Theme.h"

#include <gtest/gtest.h>

namespace theme = bx::theme;

TEST (LookAndFeel, ColourIdsFollowEverySkin)
{
    theme::applySkin (theme::Skin::light);
    BexmoorLookAndFeel lookAndFeel;

    for (auto skin : { theme::Skin::medium, theme::Skin::dark, theme::Skin::light, theme::Skin::medium })
    {
        theme::applySkin (skin);
        lookAndFeel.refreshColours();

        const auto ink = skin == theme::Skin::medium ? 0xff24180cu : 0xff000000u;
        EXPECT_EQ (BexmoorLookAndFeel::onAccentText().getARGB(), ink);

        struct Id { int id; juce::uint32 argb; };
        const Id ids[] = {
            { 0x1005700, theme::background.getARGB() },
            { 0x1000700, theme::panel.getARGB() },
            { 0x1000600, theme::text.getARGB() },
            { 0x1000601, theme::dimText.getARGB() },
            { 0x1000900, theme::accent.withAlpha ((juce::uint8) 0xd9).getARGB() },
            { 0x1000800, ink },
            { 0x1000100, theme::panel.getARGB() },
            { 0x1000101, theme::accent.getARGB() },
            { 0x1000102, theme::text.getARGB() },
            { 0x1000103, ink },
            { 0x1001311, theme::accent.getARGB() },
            { 0x1001800, theme::panel.getARGB() },
            { 0x1001810, theme::text.getARGB() },
            { 0x1001820, theme::panelEdge.getARGB() },
            { 0x1000b00, theme::lane.getARGB() },
            { 0x1000a00, theme::text.getARGB() },
            { 0x1000c00, theme::panelEdge.getARGB() },
            { 0x1002800, theme::lane.getARGB() },
            { 0x1000281, theme::text.getARGB() },
            { 0x1006501, theme::text.getARGB() },
            { 0x1006502, theme::accent.getARGB() },
            { 0x1000400, theme::panelEdge.getARGB() },
            { 0x1001b00, theme::panel.getARGB() },
            { 0x1001c00, theme::text.getARGB() },
            { 0x1001c10, theme::panelEdge.getARGB() },
        };

        for (const auto& i : ids)
            EXPECT_EQ (lookAndFeel.findColour (i.id).getARGB(), i.argb)
                << "skin " << (int) skin << " id 0x" << juce::String::toHexString (i.id);
    }

    // The framework's own ids are the ones listed above.
    EXPECT_EQ ((int) juce::PopupMenu::highlightedBackgroundColourId, 0x1000900);
    EXPECT_EQ ((int) juce::TooltipWindow::outlineColourId, 0x1001c10);

    theme::applySkin (theme::Skin::medium);
    lookAndFeel.refreshColours();
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xd9f4b52fu);
}

TEST (LookAndFeel, FontsAreTheProductFace)
{
    BexmoorLookAndFeel lookAndFeel;
    juce::TextButton button;
    juce::Label label;
    label.setFont (juce::Font (21.0f));

    struct Case { juce::Font font; float height; };
    const Case cases[] = {
        { lookAndFeel.getTextButtonFont (button, 20), 8.4f },
        { lookAndFeel.getTextButtonFont (button, 40), 13.0f },
        { lookAndFeel.getAlertWindowTitleFont(), 17.0f },
        { lookAndFeel.getAlertWindowMessageFont(), 14.0f },
        { lookAndFeel.getPopupMenuFont(), 14.0f },
        { lookAndFeel.getLabelFont (label), 21.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
        EXPECT_EQ (c.font.getTypefacePtr(), theme::nexaTypeface());
    }

    // As the desktop default, it gives plain fonts the product face too.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    EXPECT_EQ (juce::Font (12.0f).getTypefacePtr()->getName(), theme::nexaTypeface()->getName());
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

namespace
{
// Paints a button's background alone on a transparent image.
juce::Image buttonBackground (BexmoorLookAndFeel& lookAndFeel, juce::TextButton& button, bool down = false)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight() + 10, true);
    juce::Graphics g (image);
    lookAndFeel.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), false, down);
    return image;
}
}

TEST (LookAndFeel, ButtonStates)
{
    theme::applySkin (theme::Skin::dark);
    BexmoorLookAndFeel lookAndFeel;
    juce::TextButton off ("OFF"), on ("ON"), disabled ("OFF");
    for (auto* b : { &off, &on, &disabled })
    {
        b->setLookAndFeel (&lookAndFeel);
        b->setSize (100, 24);
    }
    on.setToggleState (true, juce::dontSendNotification);
    disabled.setEnabled (false);

    const auto plain = buttonBackground (lookAndFeel, off);
    const auto pressed = buttonBackground (lookAndFeel, off, true);
    const auto toggled = buttonBackground (lookAndFeel, on);
    const auto greyed = buttonBackground (lookAndFeel, disabled);

    // The shadow shows just below the body, except on a button that is on or pressed.
    EXPECT_GT (plain.getPixelAt (50, 26).getAlpha(), 0);
    EXPECT_GT (greyed.getPixelAt (50, 26).getAlpha(), 0);
    EXPECT_EQ (toggled.getPixelAt (50, 26).getAlpha(), 0);
    EXPECT_EQ (pressed.getPixelAt (50, 26).getAlpha(), 0);

    // A disabled body is half as opaque (over its own shadow); a toggled one takes the on colour.
    EXPECT_EQ (plain.getPixelAt (50, 12).getAlpha(), 255);
    EXPECT_LT (greyed.getPixelAt (50, 12).getAlpha(), 220);
    const auto onBody = toggled.getPixelAt (50, 12);
    EXPECT_NEAR (onBody.getRed(), theme::accent.getRed(), 12);
    EXPECT_NEAR (onBody.getGreen(), theme::accent.getGreen(), 12);

    for (auto* b : { &off, &on, &disabled })
        b->setLookAndFeel (nullptr);
}

TEST (LookAndFeel, MenuMarkIsDrawnAfterTheText)
{
    // The face has no U+25BE, so the format button's mark is a path of its own.
    theme::applySkin (theme::Skin::light);
    BexmoorLookAndFeel lookAndFeel;

    const auto inkColumns = [&lookAndFeel] (const juce::String& text)
    {
        juce::TextButton button (text);
        button.setLookAndFeel (&lookAndFeel);
        button.setSize (120, 28);
        juce::Image image (juce::Image::ARGB, 120, 28, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawButtonText (g, button, false, false);
        }
        button.setLookAndFeel (nullptr);

        juce::Array<int> columns;
        for (int x = 0; x < 120; ++x)
            for (int y = 0; y < 28; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 64)
                {
                    columns.add (x);
                    break;
                }
        return columns;
    };

    const auto plain = inkColumns ("MP3");
    const auto marked = inkColumns (juce::String (juce::CharPointer_UTF8 ("MP3 \xe2\x96\xbe")));
    ASSERT_FALSE (plain.isEmpty());
    ASSERT_FALSE (marked.isEmpty());

    // The label shifts left to make room, and the mark stands clear to its right.
    const auto labelWidth = plain.getLast() - plain.getFirst();
    EXPECT_LT (marked.getFirst(), plain.getFirst());
    EXPECT_GT (marked.getLast(), marked.getFirst() + labelWidth + 6);
}

TEST (LookAndFeel, TinyKnobsDrawNothingOfNegativeSize)
{
    theme::applySkin (theme::Skin::light);
    BexmoorLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5);
    const auto start = juce::MathConstants<float>::pi * 1.25f, end = juce::MathConstants<float>::pi * 2.75f;

    const auto paint = [&] (int size)
    {
        juce::Image image (juce::Image::ARGB, size + 20, size + 20, true);
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 10, 10, size, size, 0.5f, start, end, slider);
        return image;
    };

    // 26 px: the arc radius is 6 and the body's would be -1: the arcs stay, the centre is empty.
    const auto small = paint (26);
    const auto c = 10 + 13;
    for (int y = c - 1; y <= c + 1; ++y)
        for (int x = c - 1; x <= c + 1; ++x)
            EXPECT_EQ (small.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
    EXPECT_GT (small.getPixelAt (c, c - 6).getAlpha(), 0);

    // Too small for an arc: nothing at all.
    const auto tiny = paint (10);
    for (int y = 0; y < tiny.getHeight(); ++y)
        for (int x = 0; x < tiny.getWidth(); ++x)
            ASSERT_EQ (tiny.getPixelAt (x, y).getAlpha(), 0);

    // A full-size knob has its body and pointer at the centre.
    const auto full = paint (60);
    EXPECT_EQ (full.getPixelAt (40, 40).getAlpha(), 255);
}

TEST (LookAndFeel, BipolarArcGrowsFromZero)
{
    theme::applySkin (theme::Skin::light);
    BexmoorLookAndFeel lookAndFeel;
    const auto start = juce::MathConstants<float>::pi * 1.25f, end = juce::MathConstants<float>::pi * 2.75f;

    // Whether the accent arc covers a point of the track at a given angle.
    const auto arcAt = [&] (double minimum, double maximum, double value, bool bipolar, float angle)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange (minimum, maximum);
        slider.setValue (value);
        slider.getProperties().set ("bipolar", bipolar);
        slider.setLookAndFeel (&lookAndFeel);
        juce::Image image (juce::Image::ARGB, 108, 108, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawRotarySlider (g, 0, 0, 108, 108, (float) slider.valueToProportionOfLength (value),
                                          start, end, slider);
        }
        slider.setLookAndFeel (nullptr);
        // r = 100 / 2 - 3 = 47 around (54, 54); angles run clockwise from the top.
        const auto p = image.getPixelAt (juce::roundToInt (54 + 47 * std::sin (angle)),
                                         juce::roundToInt (54 - 47 * std::cos (angle)));
        return std::abs (p.getRed() - theme::accent.getRed()) < 20 && std::abs (p.getBlue() - theme::accent.getBlue()) < 20;
    };

    const auto pi = juce::MathConstants<float>::pi;
    // -12..12 at +6: from the top clockwise, nothing on the lower left.
    EXPECT_TRUE (arcAt (-12, 12, 6, true, 0.25f * pi));
    EXPECT_FALSE (arcAt (-12, 12, 6, true, 1.5f * pi));
    // Without the property it grows from the start angle.
    EXPECT_TRUE (arcAt (-12, 12, 6, false, 1.5f * pi));
    // At 0 there is no arc beside the zero point.
    EXPECT_FALSE (arcAt (-12, 12, 0, true, 0.2f * pi));
    EXPECT_FALSE (arcAt (-12, 12, 0, true, 1.8f * pi));
    // A range that does not span zero ignores the property.
    EXPECT_TRUE (arcAt (-3, 0, -1, true, 1.5f * pi));
}

TEST (LookAndFeel, DisabledKnobDimsItsArcAndPointer)
{
    theme::applySkin (theme::Skin::light);
    BexmoorLookAndFeel lookAndFeel;
    const auto start = juce::MathConstants<float>::pi * 1.25f, end = juce::MathConstants<float>::pi * 2.75f;

    // At half travel the pointer stands straight up; r = 47 and rb = 40 around (54, 54).
    const auto paint = [&] (bool enabled)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange (0.0, 1.0);
        slider.setEnabled (enabled);
        slider.setLookAndFeel (&lookAndFeel);
        juce::Image image (juce::Image::ARGB, 108, 108, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawRotarySlider (g, 0, 0, 108, 108, 0.5f, start, end, slider);
        }
        slider.setLookAndFeel (nullptr);
        return image;
    };

    const auto blend = [] (juce::Colour under, juce::Colour over, float alpha)
    {
        return under.interpolatedWith (over.withAlpha (1.0f), alpha);
    };
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 4 && std::abs (a.getGreen() - b.getGreen()) <= 4
            && std::abs (a.getBlue() - b.getBlue()) <= 4;
    };

    // A point on the value arc at the left (angle 1.5 pi), and one on the pointer.
    const auto arc = juce::Point<int> (7, 54), pointer = juce::Point<int> (54, 27);

    const auto enabled = paint (true);
    EXPECT_TRUE (near (enabled.getPixelAt (arc.x, arc.y), theme::accent));
    EXPECT_TRUE (near (enabled.getPixelAt (pointer.x, pointer.y), theme::knobPointer));

    const auto disabled = paint (false);
    EXPECT_TRUE (near (disabled.getPixelAt (arc.x, arc.y), blend (theme::knobTrack, theme::accent, 0.35f)))
        << disabled.getPixelAt (arc.x, arc.y).toDisplayString (true);
    EXPECT_TRUE (near (disabled.getPixelAt (pointer.x, pointer.y), theme::dimText));
}
