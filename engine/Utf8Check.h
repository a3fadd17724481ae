#pragma once

#include <juce_core/juce_core.h>

// JUCE steps over a UTF-8 sequence by its first byte alone: text that is not
// well-formed UTF-8 walks its string functions past the end of their buffers.
// Text from a file is checked with this before JUCE's parsers see it.
namespace bexmoor
{
// Well-formed UTF-8, byte by byte: the ranges of the first continuation byte depend
// on the leading byte (no overlong forms, surrogates or values past U+10FFFF).
class Utf8Check
{
public:
    // False at a byte that cannot stand where it is.
    bool take (juce::uint8 c)
    {
        if (left > 0)
        {
            if (c < low || c > high)
                return false;

            low = 0x80;
            high = 0xBF;
            --left;
            return true;
        }

        if (c < 0x80)
            return true;

        low = 0x80;
        high = 0xBF;

        if (c >= 0xC2 && c <= 0xDF)      left = 1;
        else if (c == 0xE0)              { left = 2; low = 0xA0; }
        else if (c == 0xED)              { left = 2; high = 0x9F; }
        else if (c >= 0xE1 && c <= 0xEF) left = 2;
        else if (c == 0xF0)              { left = 3; low = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) left = 3;
        else if (c == 0xF4)              { left = 3; high = 0x8F; }
        else                             return false;

        return true;
    }

    // True when the text may end here: no sequence is cut short.
    bool complete() const { return left == 0; }

private:
    int left = 0;
    juce::uint8 low = 0x80, high = 0xBF;
};

// The n bytes from text are well-formed UTF-8 with no sequence cut short.
inline bool isWellFormedUtf8 (const juce::uint8* text, size_t n)
{
    Utf8Check check;

    for (size_t i = 0; i < n; ++i)
        if (! check.take (text[i]))
            return false;

    return check.complete();
}
} // namespace bexmoor
