#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace testing_support
{
// A graphics context that draws nothing and writes down what a paint routine asked for:
// every text with the rectangle it was given, its font height and colour, and every
// filled shape with its bounds and colour. Tests then read what a view shows instead of
// guessing it from pixels. Clipping is ignored, so everything asked for is recorded.
class DrawingRecorder : public juce::LowLevelGraphicsContext
{
public:
    struct Text
    {
        juce::String text;             // the characters drawn; blanks are not drawn, so none appear
        juce::Rectangle<float> area;   // the rectangle given to drawText or drawFittedText
        float height = 0.0f;
        juce::Colour colour;
    };

    struct Fill
    {
        juce::Rectangle<float> bounds;
        juce::Colour colour;           // transparent for gradients and images
    };

    std::vector<Text> texts;
    std::vector<Fill> fills;

    // The recorded texts whose characters, blanks removed, equal `text` with its blanks removed.
    std::vector<Text> find (const juce::String& text) const;
    // Whether any recorded text contains `part` (blanks removed from both).
    bool shows (const juce::String& part) const;

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override { state.back().offset += o.toFloat(); }
    void addTransform (const juce::AffineTransform& t) override;
    float getPhysicalPixelScaleFactor() override { return 1.0f; }
    bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>& area) override;
    juce::Rectangle<int> getClipBounds() const override { return { -100000, -100000, 200000, 200000 }; }
    bool isClipEmpty() const override { return false; }
    void saveState() override { state.push_back (state.back()); }
    void restoreState() override { if (state.size() > 1) state.pop_back(); }
    void beginTransparencyLayer (float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }
    void setFill (const juce::FillType& fill) override;
    void setOpacity (float opacity) override { state.back().opacity = opacity; }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>& r, bool) override { addFill (r.toFloat()); }
    void fillRect (const juce::Rectangle<float>& r) override { addFill (r); }
    void fillRectList (const juce::RectangleList<float>& list) override { addFill (list.getBounds()); }
    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override { addFill (path.getBoundsTransformed (t)); }
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>& line) override { addFill ({ line.getStart(), line.getEnd() }); }
    void setFont (const juce::Font& f) override { state.back().font = f; }
    const juce::Font& getFont() override;
    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;

private:
    struct State
    {
        juce::Point<float> offset;
        juce::Colour colour;
        float opacity = 1.0f;
        juce::Font font;
    };

    void addFill (juce::Rectangle<float> bounds);
    juce::Colour currentColour() const;

    std::vector<State> state { State() };
    juce::Rectangle<int> lastTextArea;
    bool textStarted = false;
};
}
