#pragma once

#include <juce_core/juce_core.h>

// juce::JSON::parse descends one call per nested array or object, so text that nests
// a few tens of thousands of them overflows the stack. Like the XML scan next to it,
// this one tells such text apart before the parser sees it, in one pass and with no
// allocation.
namespace bexmoor
{
// True when the JSON text nests arrays and objects deeper than maxDepth. Brackets inside
// strings (in double or single quotes, with backslash escapes) do not count, as the
// parser reads them; text it cannot follow counts against it, never for it.
bool jsonNestsTooDeep (const juce::String& text, int maxDepth);
} // namespace bexmoor
