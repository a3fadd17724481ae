#include "XmlNesting.h"

#include "Utf8Check.h"

#include <cstring>

namespace bexmoor
{
namespace
{
// A tag is followed exactly as the parser reads it; where the parser would give up
// on it half-way, the rest of the tag becomes text for an enclosing element, which
// this scan could not follow, so any such tag makes the text unfit.
enum class State
{
    text,
    afterLt,      // "<"
    beforeName,   // "< ", white space the parser skips before a name
    markup,       // "<!", until it is known to be a comment, CDATA or a DOCTYPE
    name,         // an element's name
    tag,          // inside "<name ... >", between attributes
    attribute,    // an attribute's name
    beforeEquals, // white space after it
    afterEquals,  // "=" and white space after it
    quoted,       // an attribute value
    slash,        // "/" inside a tag, which must end it
    closing,      // "</ ... >": the parser skips to its '>'
    comment,      // "<!-- ... -->"
    cdata,        // "<![CDATA[ ... ]]>"
    instruction,  // "<? ... ?>"
    doctype,      // "<!DOCTYPE ... >" before the first element, with its nested "<...>"
};

// White space the parser surely skips; a non-ASCII space counts as text (the safe side).
bool isAsciiSpace (juce::uint8 c) { return c == ' ' || (c >= 9 && c <= 13); }

// The characters of a name as the parser knows them in ASCII; a name with any other
// character makes the text unfit (the parser's test of those depends on the locale).
bool isNameChar (juce::uint8 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == ':' || c == '-' || c == '.';
}

bool isHexDigit (juce::uint8 c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue (juce::uint8 c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

bool isNameByte (juce::uint8 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == ':' || c == '-' || c == '.' || c >= 0x80;
}

// The last bytes seen end with s.
bool endsWith (juce::uint32 recent, const char* s)
{
    const auto n = std::strlen (s);
    for (size_t i = 0; i < n; ++i)
        if ((juce::uint8) (recent >> (8 * i)) != (juce::uint8) s[n - 1 - i])
            return false;
    return true;
}

// A reference after '&' in text or in an attribute value: the parser takes "&#x"
// and up to eight hex digits, or "&#" and up to twelve decimal ones, and steps one
// byte past whatever ends them, also past the end of the text; a named one it looks
// up and, when it starts with '<', parses as elements. Only "&name;", "&#digits;"
// and "&#xhex;" naming a character from U+0001 to U+10FFFF (no surrogate) pass.
class ReferenceCheck
{
public:
    bool active() const { return step != Step::none; }

    void start() { step = Step::first; value = 0; digits = 0; }

    // False when the reference cannot be one of the forms above.
    bool take (juce::uint8 c)
    {
        switch (step)
        {
            case Step::none:
                return true;

            case Step::first:
                if (c == '#')
                {
                    step = Step::hash;
                    return true;
                }

                step = Step::name;
                return c != ';' && isNameByte (c);

            case Step::name:
                if (c == ';')
                    step = Step::none;
                return c == ';' || isNameByte (c);

            case Step::hash:
                if (c == 'x' || c == 'X')
                {
                    step = Step::hex;
                    return true;
                }

                step = Step::decimal;
                return addDigit (c, 10, 12);

            case Step::decimal:
                return c == ';' ? finish() : addDigit (c, 10, 12);

            case Step::hex:
                return c == ';' ? finish() : addDigit (c, 16, 8);
        }

        return false;
    }

private:
    enum class Step { none, first, name, hash, decimal, hex };
    Step step = Step::none;
    juce::int64 value = 0;
    int digits = 0;

    bool addDigit (juce::uint8 c, int base, int maxDigits)
    {
        const bool digit = base == 16 ? isHexDigit (c) : (c >= '0' && c <= '9');

        if (! digit || ++digits > maxDigits)
            return false;

        value = juce::jmin (value * base + (base == 16 ? hexValue (c) : c - '0'), (juce::int64) 0x110000);
        return true;
    }

    bool finish()
    {
        step = Step::none;
        return digits > 0 && value >= 1 && value <= 0x10FFFF && ! (value >= 0xD800 && value <= 0xDFFF);
    }
};
} // namespace

bool xmlUnfitForParser (juce::InputStream& in, juce::int64 start, juce::int64 length, int maxDepth)
{
    if (length <= 0 || ! in.setPosition (start))
        return false;

    auto state = State::text;
    int depth = 0;
    bool seenElement = false;
    // An instruction inside an element was passed: the parser skips it, and any white
    // space, comments and instructions after it, then at anything but '<' goes back
    // to the instruction and turns there for ever.
    bool afterInstruction = false;
    juce::uint8 quote = 0;
    juce::uint32 recent = 0; // the last four bytes, newest lowest
    const char* markup = nullptr; // what the bytes after "<!" may start
    int markupLength = 0;         // how many of them matched
    int doctypeNesting = 0;
    Utf8Check utf8;
    ReferenceCheck reference;
    juce::uint8 block[4096];

    for (auto left = length; left > 0;)
    {
        const auto got = in.read (block, (int) juce::jmin (left, (juce::int64) sizeof (block)));

        if (got <= 0)
            break; // the text ends where the bytes do

        left -= got;

        for (int i = 0; i < got; ++i)
        {
            const auto c = block[i];

            if (c == 0)
                return ! utf8.complete() || reference.active();

            if (! utf8.take (c))
                return true;

            recent = (recent << 8) | c;

            if (reference.active())
            {
                if (! reference.take (c))
                    return true;
                continue;
            }

            switch (state)
            {
                case State::text:
                    if (c == '<')
                        state = State::afterLt;
                    else if (afterInstruction && ! isAsciiSpace (c))
                        return true;
                    else if (c == '&')
                        reference.start();
                    break;

                case State::afterLt:
                case State::beforeName:
                    if (c == '/' && state == State::afterLt)
                    {
                        depth = juce::jmax (0, depth - 1);
                        state = State::closing;
                        afterInstruction = false;
                    }
                    else if (c == '!' && state == State::afterLt)
                    {
                        state = State::markup;
                        markupLength = 0;
                    }
                    else if (c == '?' && state == State::afterLt)
                    {
                        state = State::instruction;
                        recent = 0;
                    }
                    else if (isAsciiSpace (c))
                    {
                        state = State::beforeName;
                    }
                    else if (isNameChar (c))
                    {
                        // An opening tag: it counts until its "/>" or its closing tag.
                        if (++depth > maxDepth)
                            return true;

                        seenElement = true;
                        afterInstruction = false;
                        state = State::name;
                    }
                    else
                    {
                        return true;
                    }
                    break;

                case State::markup:
                    // The first byte after "<!" picks what it may be; every next one must follow it.
                    if (markupLength == 0)
                        markup = c == '-' ? "--" : c == '[' ? "[CDATA[" : (c == 'D' && ! seenElement) ? "DOCTYPE" : nullptr;

                    if (markup == nullptr || c != (juce::uint8) markup[markupLength])
                        return true;

                    if (markup[++markupLength] == 0)
                    {
                        state = markup[0] == '-' ? State::comment : markup[0] == '[' ? State::cdata : State::doctype;
                        afterInstruction = afterInstruction && markup[0] == '-';
                        recent = 0;
                        doctypeNesting = 1;
                    }
                    break;

                case State::name:
                case State::tag:
                    if (state == State::name && isNameChar (c))
                        break;

                    if (c == '>')
                        state = State::text;
                    else if (c == '/')
                        state = State::slash;
                    else if (isAsciiSpace (c))
                        state = State::tag;
                    else if (state == State::tag && isNameChar (c))
                        state = State::attribute;
                    else
                        return true;
                    break;

                case State::attribute:
                case State::beforeEquals:
                    if (state == State::attribute && isNameChar (c))
                        break;

                    if (c == '=')
                        state = State::afterEquals;
                    else if (isAsciiSpace (c))
                        state = State::beforeEquals;
                    else
                        return true;
                    break;

                case State::afterEquals:
                    if (c == '"' || c == '\'')
                    {
                        quote = c;
                        state = State::quoted;
                    }
                    else if (! isAsciiSpace (c))
                    {
                        return true;
                    }
                    break;

                case State::quoted:
                    if (c == '<')
                        return true;

                    if (c == quote)
                        state = State::tag;
                    else if (c == '&')
                        reference.start();
                    break;

                case State::slash:
                    if (c != '>')
                        return true;

                    --depth;
                    state = State::text;
                    break;

                case State::closing:
                    if (c == '<')
                        return true;

                    if (c == '>')
                        state = State::text;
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
                    {
                        state = State::text;
                        afterInstruction = afterInstruction || depth > 0;
                    }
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

    return ! utf8.complete() || reference.active();
}
} // namespace bexmoor
