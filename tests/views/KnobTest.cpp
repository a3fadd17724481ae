/*
 * Checks the Knob, MiniKnob and PlayButton views: how they are set up, where the slider sits at
 * several sizes, how synthetic drags and double-clicks move the value, and which colours end up
 * painted. The helpers in the anonymous namespaces build MouseEvents and hand them straight to the
 * slider's handlers, or paint a component onto an ARGB image, so no window is opened. The pixel
 * tests call applySkin first because their expected colours are read from the bx::theme globals. A
 * look-and-feel that was attached is set back to nullptr before the test ends.
 */
#include "views/Knob.h"
#include "views/LookAndFeel.h"
#include "views/PlayButton.h"
#include "views/Theme.h"

#include <gtest/gtest.h>

namespace
{
// Formats with one decimal place, so -14.0 becomes "-14.0". It serves as the value formatter for
// every knob built here.
juce::String plain (double v) { return juce::String (v, 1); }

// Presses at `from`, drags through `to` and lets go, as the mouse would.
void drag (juce::Slider& slider, juce::Point<float> from, juce::Point<float> to)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Every event in one gesture shares the press position `from` and the time `now`. Only the
    // position and the dragged flag change, so the slider measures each move against the original
    // press.
    const auto event = [&] (juce::Point<float> at, bool dragged)
    {
        return juce::MouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &slider, &slider, now, from, now, 1, dragged);
    };

    slider.mouseDown (event (from, false));
    // Passing through the midpoint gives the slider two drag events instead of a single jump to
    // the end.
    slider.mouseDrag (event ((from + to) / 2.0f, true));
    slider.mouseDrag (event (to, true));
    slider.mouseUp (event (to, true));
}

void doubleClick (juce::Slider& slider)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (10.0f, 10.0f);
    // The click count of 2 marks this as a double click. Down, then up, then double-click is the
    // order in which a real second click arrives.
    const juce::MouseEvent e (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                              juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                              &slider, &slider, now, at, now, 2, false);
    slider.mouseDown (e);
    slider.mouseUp (e);
    slider.mouseDoubleClick (e);
}
}

TEST (Knob, Construction)
{
    // The fifth argument becomes both the starting value and the double-click return value, as the
    // expectations below show.
    Knob knob ("TARGET", -24.0, -6.0, 0.1, -14.0, plain);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), -14.0);
    EXPECT_DOUBLE_EQ (knob.slider.getDoubleClickReturnValue(), -14.0);
    EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled());
    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    // 220 px matches DragCoversTheRange, where a 220 px drag sweeps the whole 18-unit range.
    EXPECT_EQ (knob.slider.getMouseDragSensitivity(), 220);
    EXPECT_FALSE (knob.slider.getWantsKeyboardFocus());
    // The arc runs from 1.25π to 2.75π, which is 1.5π or 270 degrees of travel.
    EXPECT_FLOAT_EQ (knob.slider.getRotaryParameters().startAngleRadians, juce::MathConstants<float>::pi * 1.25f);
    EXPECT_FLOAT_EQ (knob.slider.getRotaryParameters().endAngleRadians, juce::MathConstants<float>::pi * 2.75f);
    EXPECT_TRUE (knob.slider.getRotaryParameters().stopAtEnd);
    EXPECT_TRUE (knob.slider.isVisible());
    EXPECT_EQ (knob.slider.getParentComponent(), &knob);
    EXPECT_FALSE (knob.onChange);
}

TEST (Knob, Layout)
{
    Knob knob ("TARGET", -24.0, -6.0, 0.1, -14.0, plain);

    struct Case { int width, height; juce::Rectangle<int> slider; };
    // Worked example for 80 x 60: 60 − 16 − 18 leaves 26 px of height, and the 26 px square starts
    // at x = (80 − 26) / 2 = 27. For 40 x 100, 100 − 16 − 18 gives the 66 px height.
    const Case cases[] = {
        { 80, 60, { 27, 16, 26, 26 } },  // caption 16, value 18, a centred square
        { 80, 20, { 40, 16, 0, 0 } },    // caption 16, value 4: no room for the knob
        { 40, 100, { 0, 16, 40, 66 } },  // narrow: as wide as the knob, the rest high
    };

    for (const auto& c : cases)
    {
        knob.setSize (c.width, c.height);
        EXPECT_EQ (knob.slider.getBounds(), c.slider) << c.width << " x " << c.height;
    }

    MiniKnob mini ("IN", 0.0, 60.0, 1.0, 0.0, plain);
    mini.setSize (110, 34);
    EXPECT_EQ (mini.slider.getBounds(), juce::Rectangle<int> (0, 0, 34, 34));
}

TEST (Knob, DragCoversTheRange)
{
    struct Case { double from; juce::Point<float> move; double to; };
    // Horizontal and vertical movement add together, and each pixel is worth 18/220. So 55 + 55 =
    // 110 px is half the range, and −24 + 9 = −15. Likewise 110 px down from −6 gives −15.
    const Case cases[] = {
        { -24.0, { 0.0f, -220.0f }, -6.0 },    // up 220 px: minimum to maximum
        { -24.0, { 220.0f, 0.0f }, -6.0 },     // right 220 px as well
        { -24.0, { 55.0f, -55.0f }, -15.0 },   // half the way, up and right together
        { -6.0, { 0.0f, 110.0f }, -15.0 },     // down lowers it
        { -15.0, { 0.0f, -500.0f }, -6.0 },    // stops at the end
        { -15.0, { -500.0f, 0.0f }, -24.0 },
    };

    for (const auto& c : cases)
    {
        Knob knob ("TARGET", -24.0, -6.0, 0.1, -14.0, plain);
        knob.setSize (80, 80);
        // The start value is set without notification, and onChange is attached only after it, so
        // only the drag itself is counted.
        knob.slider.setValue (c.from, juce::dontSendNotification);
        int changes = 0;
        knob.onChange = [&changes] { ++changes; };

        const juce::Point<float> start (20.0f, 20.0f);
        drag (knob.slider, start, start + c.move);
        EXPECT_NEAR (knob.slider.getValue(), c.to, 1e-9) << c.from << " moved " << c.move.toString();
        EXPECT_GT (changes, 0);
    }
}

TEST (Knob, MiniKnobTravelAndMidPoint)
{
    MiniKnob mini ("IN", 0.0, 60.0, 1.0, 0.0, plain);
    mini.setSize (110, 34);
    // A sensitivity of 200 over 0..60 would put half the travel at 30. Instead proportion 0.5 maps
    // to 15, so the range is skewed, and the 100 px drag below lands on 15.
    EXPECT_EQ (mini.slider.getMouseDragSensitivity(), 200);
    EXPECT_NEAR (mini.slider.proportionOfLengthToValue (0.5), 15.0, 1e-9);

    drag (mini.slider, { 10.0f, 10.0f }, { 10.0f, -90.0f });  // 100 px: half the travel
    EXPECT_DOUBLE_EQ (mini.slider.getValue(), 15.0);
    // The second 100 px drag starts from 15 and covers the remaining half of the travel, reaching
    // the maximum of 60.
    drag (mini.slider, { 10.0f, 10.0f }, { 10.0f, -90.0f });
    EXPECT_DOUBLE_EQ (mini.slider.getValue(), 60.0);

    // This returns the knob to 0, its default given in the constructor.
    doubleClick (mini.slider);
    EXPECT_DOUBLE_EQ (mini.slider.getValue(), 0.0);
}

TEST (Knob, DoubleClickReturnsToTheDefaultAndReportsOnce)
{
    Knob knob ("TARGET", -24.0, -6.0, 0.1, -14.0, plain);
    knob.setSize (80, 80);
    int changes = 0;
    knob.onChange = [&changes] { ++changes; };

    // A change made without notification reports nothing.
    knob.slider.setValue (-9.5, juce::dontSendNotification);
    EXPECT_EQ (changes, 0);

    doubleClick (knob.slider);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), -14.0);
    // The move from −9.5 to −14 is reported exactly once.
    EXPECT_EQ (changes, 1);

    // Already at the default: nothing changes, nothing is reported.
    doubleClick (knob.slider);
    EXPECT_EQ (changes, 1);

    // A disabled knob does not move.
    knob.slider.setValue (-9.5, juce::dontSendNotification);
    // Disabling the Knob itself also disables its child slider, so the drag below is ignored.
    knob.setEnabled (false);
    drag (knob.slider, { 20.0f, 20.0f }, { 20.0f, -200.0f });
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), -9.5);
    EXPECT_EQ (changes, 1);
}

namespace
{
// Paints a component on a transparent image, as the application would.
juce::Image snapshot (juce::Component& c)
{
    // The true argument clears the image, so any pixel left unpainted has alpha 0.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

bool nearColour (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    // Only the RGB channels are compared, each within the tolerance; alpha is ignored.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
}

TEST (Knob, ValueTextTurnsDimWhenDisabled)
{
    bx::theme::applySkin (bx::theme::Skin::dark);
    BexmoorLookAndFeel lookAndFeel;
    // The formatter ignores the value and always returns the same text, so the strip's content
    // never changes.
    Knob knob ("TARGET", -24.0, -6.0, 0.1, -14.0, [] (double) { return juce::String ("IIIIIIII"); });
    knob.setLookAndFeel (&lookAndFeel);
    knob.setSize (80, 80);

    const auto brightestInValueStrip = [&knob]
    {
        const auto image = snapshot (knob);
        juce::Colour best;
        // Rows 62 to 79 are the bottom 18 px of the 80 px knob, where the value text sits. The
        // brightest fully opaque pixel there is taken as the text colour.
        for (int y = 62; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                if (image.getPixelAt (x, y).getAlpha() == 255 && image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    };

    EXPECT_TRUE (nearColour (brightestInValueStrip(), bx::theme::text));
    knob.setEnabled (false);
    EXPECT_TRUE (nearColour (brightestInValueStrip(), bx::theme::dimText));
    // The look-and-feel is detached before the local variables are destroyed.
    knob.setLookAndFeel (nullptr);
}

TEST (PlayButton, ShowsPlayOrPause)
{
    bx::theme::applySkin (bx::theme::Skin::light);
    PlayButton button;
    EXPECT_EQ (button.getName(), juce::String ("Play"));
    EXPECT_FALSE (button.playing);
    button.setSize (40, 40);

    // s = 7.6 around (20, 20): the triangle's tip at 29.12, the bars either side of x 20.
    auto image = snapshot (button);
    EXPECT_TRUE (nearColour (image.getPixelAt (20, 20), juce::Colour (0xff140a03)));   // inside the triangle
    EXPECT_TRUE (nearColour (image.getPixelAt (30, 20), bx::theme::accent));           // past its tip
    EXPECT_TRUE (nearColour (image.getPixelAt (3, 20), bx::theme::accent));            // the disc
    // The corner lies outside the round disc, so it stays transparent.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);                                  // outside the disc

    button.playing = true;
    image = snapshot (button);
    // In the pause icon the gap at x 20 shows the accent disc, while both bars cover it.
    EXPECT_TRUE (nearColour (image.getPixelAt (20, 20), bx::theme::accent));           // between the bars
    EXPECT_FALSE (nearColour (image.getPixelAt (15, 20), bx::theme::accent));          // left bar
    EXPECT_FALSE (nearColour (image.getPixelAt (24, 20), bx::theme::accent));          // right bar

    button.setEnabled (false);
    image = snapshot (button);
    // A disabled button paints its disc in panelEdge instead of the accent colour.
    EXPECT_TRUE (nearColour (image.getPixelAt (3, 20), bx::theme::panelEdge));
}
