#pragma once

#include <juce_core/juce_core.h>

// JUCE's XML parser trusts its text: it descends one call per nested element (text
// that nests a few hundred thousand elements overflows the stack), steps over a
// UTF-8 sequence by its first byte alone (a sequence cut short walks past the end
// of the buffer, as does a "&#x" reference cut short), and turns in place for ever
// at an instruction inside an element that is followed by text. This scan tells
// such text apart before any parser sees it, in one pass over the bytes and with
// no allocation.
namespace bexmoor
{
// Elements nested deeper than any real metadata comes near.
constexpr int maxXmlNesting = 256;

// True when the XML in the length bytes from start is not fit for the parser: it
// nests elements deeper than maxDepth, is not well-formed UTF-8, holds a character
// reference that is not a plain "&name;", "&#digits;" or "&#xhex;" naming a
// character, holds an instruction inside an element followed by text, or has a
// shape the scan cannot follow exactly (a '<' inside a tag or an attribute value,
// entity declarations). The text ends at its first zero byte, as it does for the parser.
bool xmlUnfitForParser (juce::InputStream& in, juce::int64 start, juce::int64 length, int maxDepth = maxXmlNesting);
} // namespace bexmoor
