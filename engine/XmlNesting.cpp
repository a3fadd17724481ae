#include "XmlNesting.h"

#include <cstring>

namespace bexmoor
{
namespace
{
enum class State
{
    text,
    afterLt,    // "<"
    markup,     // "<!", until it is known to be a comment, CDATA or a DOCTYPE
    tag,        // inside "<name ... >"
    quoted,     // an attribute value
    comment,    // "<!-- ... -->"
    cdata,      // "<![CDATA[ ... ]]>"
    instruction,// "<? ... ?>"
    doctype,    // "<!DOCTYPE ... >" before the first element, with its nested "<...>"
};

// Between "=" and its quote the parser skips white space, which may be any Unicode
// space: every byte of a multi-byte character is taken for one here.
bool isSpace (juce::uint8 c) { return c == ' ' || (c >= 9 && c <= 13) || c >= 0x80; }

// The last bytes seen end with s.
bool endsWith (juce::uint32 recent, const char* s)
{
    const auto n = std::strlen (s);
    for (size_t i = 0; i < n; ++i)
        if ((juce::uint8) (recent >> (8 * i)) != (juce::uint8) s[n - 1 - i])
            return false;
    return true;
}
} // namespace

bool xmlNestsTooDeep (juce::InputStream& in, juce::int64 start, juce::int64 length, int maxDepth)
{
    if (length <= 0 || ! in.setPosition (start))
        return false;

    auto state = State::text;
    int depth = 0;
    bool seenElement = false, afterEquals = false, afterSlash = false;
    juce::uint8 quote = 0;
    juce::uint32 recent = 0; // the last four bytes, newest lowest
    const char* markup = nullptr; // what the bytes after "<!" may start
    int markupLength = 0;         // how many of them matched
    int doctypeNesting = 0;
    juce::uint8 block[4096];

    for (auto left = length; left > 0;)
    {
        const auto got = in.read (block, (int) juce::jmin (left, (juce::int64) sizeof (block)));

        if (got <= 0)
            return false;

        left -= got;

        for (int i = 0; i < got; ++i)
        {
            const auto c = block[i];

            if (c == 0)
                return false;

            recent = (recent << 8) | c;

            switch (state)
            {
                case State::text:
                    if (c == '<')
                        state = State::afterLt;
                    break;

                case State::afterLt:
                    if (c == '/')
                    {
                        depth = juce::jmax (0, depth - 1);
                        state = State::text;
                    }
                    else if (c == '!')
                    {
                        state = State::markup;
                        markupLength = 0;
                    }
                    else if (c == '?')
                    {
                        state = State::instruction;
                        recent = 0;
                    }
                    else if (c == '<')
                    {
                        return true;
                    }
                    else
                    {
                        // An opening tag: it counts until its "/>" or its closing tag.
                        if (++depth > maxDepth)
                            return true;

                        seenElement = true;
                        state = c == '>' ? State::text : State::tag;
                        afterEquals = afterSlash = false;
                    }
                    break;

                case State::markup:
                    // The first byte after "<!" picks what it may be; every next one must follow it.
                    if (markupLength == 0)
                        markup = c == '-' ? "--" : c == '[' ? "[CDATA[" : (c == 'D' && ! seenElement) ? "DOCTYPE" : nullptr;

                    if (markup == nullptr || c != (juce::uint8) markup[markupLength])
                    {
                        // Anything else ends the parse with an error; the bytes are text here.
                        state = c == '<' ? State::afterLt : State::text;
                        break;
                    }

                    if (markup[++markupLength] == 0)
                    {
                        state = markup[0] == '-' ? State::comment : markup[0] == '[' ? State::cdata : State::doctype;
                        recent = 0;
                        doctypeNesting = 1;
                    }
                    break;

                case State::tag:
                    if (c == '<')
                        return true;

                    if (c == '>')
                    {
                        if (afterSlash)
                            --depth;
                        state = State::text;
                    }
                    else if ((c == '"' || c == '\'') && afterEquals)
                    {
                        quote = c;
                        state = State::quoted;
                    }

                    afterEquals = c == '=' || (afterEquals && isSpace (c));
                    afterSlash = c == '/';
                    break;

                case State::quoted:
                    if (c == '<')
                        return true;

                    if (c == quote)
                    {
                        state = State::tag;
                        afterEquals = afterSlash = false;
                    }
                    break;

                case State::comment:
                    if (endsWith (recent, "-->"))
                        state = State::text;
                    break;

                case State::cdata:
                    if (endsWith (recent, "]]>"))
                        state = State::text;
                    break;

                case State::instruction:
                    if (endsWith (recent, "?>"))
                        state = State::text;
                    break;

                case State::doctype:
                    // Declarations inside it can define entities whose text the parser
                    // expands into elements, beyond what this scan can count.
                    if (c == '<')
                        return true;

                    if (c == '>' && --doctypeNesting == 0)
                        state = State::text;
                    break;
            }
        }
    }

    return false;
}
} // namespace bexmoor
