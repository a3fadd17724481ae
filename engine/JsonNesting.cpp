#include "JsonNesting.h"

namespace bexmoor
{
bool jsonNestsTooDeep (const juce::String& text, int maxDepth)
{
    // The bytes of the text's UTF-8: every character the scan looks at is ASCII, and no
    // byte of a longer character is one, so the bytes split exactly as the characters do.
    int depth = 0;
    char quote = 0; // the quote of the string being read, 0 outside strings

    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (quote != 0)
        {
            if (*c == '\\')
            {
                // An escape takes the next character, whatever it is.
                if (*++c == 0)
                    break;
            }
            else if (*c == quote)
            {
                quote = 0;
            }
        }
        else if (*c == '"' || *c == '\'')
        {
            quote = *c;
        }
        else if (*c == '[' || *c == '{')
        {
            if (++depth > maxDepth)
                return true;
        }
        else if (*c == ']' || *c == '}')
        {
            depth = juce::jmax (0, depth - 1);
        }
    }

    return false;
}
} // namespace bexmoor
