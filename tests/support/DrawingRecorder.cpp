/*
 * Records what a paint routine draws as text entries and filled bounds, while keeping a stack of
 * offset, colour, opacity and font that saveState and restoreState push and pop. A text starts
 * when clipRegionIntersects stores its rectangle. The next getFont call adds an entry placed at
 * that rectangle plus the current offset, and each drawGlyph that follows appends one character to
 * the newest entry. Characters are read back from glyph numbers through a table built once for
 * each typeface. find and shows strip blanks from the query before comparing.
 */
#include "support/DrawingRecorder.h"

#include <map>

namespace testing_support
{
namespace
{
// The characters our texts use: ASCII and the Spanish and typographic ones.
const juce::String& knownCharacters()
{
    static const auto chars = []
    {
        juce::String s;

        // Starts at 33, so the space character gets no table entry.
        for (juce::juce_wchar c = 33; c < 127; ++c)
            s << juce::String::charToString (c);

        return s + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7\xe2\x86\x92\xe2\x9c\x93\xe2\x88\x92\xe2\x80\x93\xc3\x97\xc2\xbf\xc2\xa1"
                                                         "\xc3\x81\xc3\x89\xc3\x8d\xc3\x93\xc3\x9a\xc3\x9c\xc3\x91\xc3\xa1\xc3\xa9\xc3\xad"
                                                         "\xc3\xb3\xc3\xba\xc3\xbc\xc3\xb1\xe2\x80\xa6"));
    }();
    return chars;
}

// Glyph number to character for a typeface, worked out once per typeface.
juce::juce_wchar characterOf (const juce::Font& font, int glyph)
{
    // Static, so the cache is shared by every recorder in the process and keyed by the raw
    // typeface pointer.
    static std::map<juce::Typeface*, std::map<int, juce::juce_wchar>> maps;
    auto typeface = font.getTypefacePtr();

    if (typeface == nullptr)
        return '?';

    auto& map = maps[typeface.get()];

    // A typeface that maps none of the known characters to a single glyph leaves this map empty,
    // so it is rebuilt on every call.
    if (map.empty())
    {
        for (auto c : knownCharacters())
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

            // Characters that need several glyphs are skipped, and when two characters give the
            // same glyph the first one keeps it.
            if (glyphs.size() == 1 && map.count (glyphs[0]) == 0)
                map[glyphs[0]] = c;
        }
    }

    const auto found = map.find (glyph);
    return found != map.end() ? found->second : '?';
}

juce::String withoutBlanks (const juce::String& s)
{
    return s.removeCharacters (" \t\n");
}
}

std::vector<DrawingRecorder::Text> DrawingRecorder::find (const juce::String& text) const
{
    std::vector<Text> found;
    // Recorded texts never hold blanks, so removing them from the query is enough for an exact
    // match; empty entries never match.
    const auto wanted = withoutBlanks (text);

    for (const auto& t : texts)
        if (t.text.isNotEmpty() && t.text == wanted)
            found.push_back (t);

    return found;
}

bool DrawingRecorder::shows (const juce::String& part) const
{
    const auto wanted = withoutBlanks (part);

    for (const auto& t : texts)
        if (t.text.isNotEmpty() && t.text.contains (wanted))
            return true;

    return false;
}

// Only the translation part is kept, and it is added to the offset of the current saved state.
void DrawingRecorder::addTransform (const juce::AffineTransform& t)
{
    // Paint code here only ever translates.
    state.back().offset += { t.getTranslationX(), t.getTranslationY() };
}

// Returning true makes the caller go on to draw even when the text lies outside the real area.
bool DrawingRecorder::clipRegionIntersects (const juce::Rectangle<int>& area)
{
    // drawText and drawFittedText ask this with their rectangle, then take the font.
    lastTextArea = area;
    textStarted = true;
    return true;
}

const juce::Font& DrawingRecorder::getFont()
{
    // Only the first getFont after a clip query opens an entry, so repeated font lookups do not
    // add empty texts.
    if (textStarted)
    {
        texts.push_back ({ {}, lastTextArea.toFloat() + state.back().offset, state.back().font.getHeight(), currentColour() });
        textStarted = false;
    }

    return state.back().font;
}

void DrawingRecorder::drawGlyph (int glyphNumber, const juce::AffineTransform&)
{
    // Glyphs drawn before any text has started still get an entry, with an empty area and zero
    // height.
    if (texts.empty())
        texts.push_back ({ {}, {}, 0.0f, currentColour() });

    auto& t = texts.back();
    t.text << juce::String::charToString (characterOf (state.back().font, glyphNumber));
    // Height and colour are overwritten on every glyph, so the last glyph's font and colour win.
    t.height = state.back().font.getHeight();
    t.colour = currentColour();
}

void DrawingRecorder::setFill (const juce::FillType& fill)
{
    // Gradients and images have no single colour and are recorded as transparent.
    state.back().colour = fill.isColour() ? fill.colour : juce::Colours::transparentBlack;
}

void DrawingRecorder::addFill (juce::Rectangle<float> bounds)
{
    fills.push_back ({ bounds + state.back().offset, currentColour() });
}

juce::Colour DrawingRecorder::currentColour() const
{
    // For example, an opaque colour drawn at opacity 0.5 is recorded with alpha 0.5.
    return state.back().colour.withMultipliedAlpha (state.back().opacity);
}
}
