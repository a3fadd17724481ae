#pragma once

#include <juce_core/juce_core.h>

// JUCE's XML parser descends one call per nested element, so text that nests a
// few hundred thousand elements overflows the stack. This scan tells such text
// apart before any parser sees it, in one pass over the bytes and with no
// allocation.
namespace bexmoor
{
// Elements nested deeper than any real metadata comes near.
constexpr int maxXmlNesting = 256;

// True when the XML in the length bytes from start nests elements deeper than
// maxDepth, or has a shape the scan cannot follow exactly (a '<' inside a tag or
// an attribute value, entity declarations): text that is not well-formed XML.
// The text ends at its first zero byte, as it does for the parser.
bool xmlNestsTooDeep (juce::InputStream& in, juce::int64 start, juce::int64 length, int maxDepth = maxXmlNesting);
} // namespace bexmoor
