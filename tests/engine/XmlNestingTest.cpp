#include <gtest/gtest.h>

#include "engine/XmlNesting.h"

// The scan must catch every text that would overflow JUCE's parser's stack, walk
// it past its buffer or keep it turning for ever, and must pass well-formed text
// (its metadata would be dropped). A nesting bound of 3 keeps the cases small.
namespace
{
bool tooDeep (const std::string& xml, int maxDepth = 3)
{
    juce::MemoryInputStream in (xml.data(), xml.size(), false);
    return bexmoor::xmlUnfitForParser (in, 0, (juce::int64) xml.size(), maxDepth);
}

std::string repeated (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}
} // namespace

TEST (XmlNesting, WellFormedTextWithinTheBoundPasses)
{
    const std::string cases[] = {
        "<a><b><c>x</c></b></a>",
        // siblings, self-closing tags and closing tags never add up
        "<a><b/><b x=\"1\"/><b></b><b /><b>t</b><b/><b/><b/><b/></a>",
        // a declaration, instructions, comments and CDATA hold no elements
        "<?xml version=\"1.0\"?><!-- <x><x><x><x> --><a><?pi <x><x><x><x>?><b><![CDATA[<x><x><x><x>]]></b></a>",
        // "/>", ">" and "<" spelled out in values and text
        "<a x=\"/>\" y='>'><b z=\"a/b\">1 &lt; 2 /> 3</b></a>",
        "<!DOCTYPE a SYSTEM \"a.dtd\"><a><b><c/></b></a>",
        // the text ends at its first zero byte, as it does for the parser
        std::string ("<a></a>\0<a><a><a><a>", 20),
        // well-formed UTF-8 of every length, and every kind of reference
        "<a t=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa7\">\xed\x9f\xbf\xf4\x8f\xbf\xbf</a>",
        "<a x=\"&amp;&#233;\">&lt;&#x1F3A7;&#1114111;&unknown; &quot;</a>",
        // an instruction inside an element followed by an element, a comment or nothing
        "<a><?x?> <!-- c --> <?y?><b/></a>",
        "<a><?x?></a>",
        "<a><b/><?x?>",
    };

    for (auto& xml : cases)
        EXPECT_FALSE (tooDeep (xml)) << xml;
}

TEST (XmlNesting, DeepOrUnfollowableTextIsCaught)
{
    const std::string cases[] = {
        "<a><b><c><d>x</d></c></b></a>",
        repeated ("<a>", 300000),
        // closes the parser never sees: in values, comments, CDATA and instructions
        repeated ("<a x=\"/>\">", 4),
        repeated ("<a x = '</'>", 4),
        repeated ("<a><!-- </a> -->", 4),
        repeated ("<a><![CDATA[</a>]]>", 4),
        repeated ("<a><?x </a> ?>", 4),
        repeated ("<a>/>", 4),
        "< a>< a>< a>< a>",
        // entities declared in the DOCTYPE can expand into elements
        "<!DOCTYPE a [<!ENTITY e \"<a>&e;</a>\">]><a>&e;</a>",
        // a tag the scan cannot follow
        "<a x=\"<b>\">",
        // an instruction inside an element followed by text: the parser turns for ever
        "<a><?x?>y</a>",
        "<a><b/><?x?>\n <!-- c --><?y?>&amp;</a>",
        "<a><?x?><!x</a>",
        // UTF-8 that is cut short (at the end, before a zero byte), overlong, a surrogate,
        // past U+10FFFF, a lone continuation byte, a byte that never starts one
        "<a>\xe2\x82",
        std::string ("<a>\xc3\0</a>", 9),
        "<a>\xc0\xaf</a>", "<a>\xe0\x80\xaf</a>", "<a>\xed\xa0\x80</a>", "<a>\xf4\x90\x80\x80</a>",
        "<a>\x80</a>", "<a>\xff</a>", "<a x=\"\xfe\">",
        // references the parser steps past the end of the text on, or that name no character
        "<a>&#x", "<a>&#x1g;</a>", "<a>&#;</a>", "<a>&#x;</a>", "<a>&#0;</a>", "<a>&#xD800;</a>", "<a>&#x110000;</a>",
        "<a>&#123456789012345;</a>", "<a>&#x123456789;</a>", "<a x=\"&#x", "<a>&amp</a>", "<a>& b</a>",
        "<a>&<b><?x?>y;</a>",
        // a tag the parser gives up on half-way: it reads the rest of it as text (found
        // by fuzzing: "<#" and a reference cut short at the end of the chunk)
        "<a><b><#dc:ident&#xe", "<a b=\"1\" ^&#x", "<a b=x>", "<a b>", "<a/b>", "<a><!x>", "<a>< /a>",
        "<a \xc3\xa9=\"1\">",
    };

    for (auto& xml : cases)
        EXPECT_TRUE (tooDeep (xml)) << xml.substr (0, 60);
}

// The scan reads in blocks: a comment's end split across two of them is still found.
TEST (XmlNesting, MarkupAcrossReadBlocks)
{
    const auto pad = std::string (4096 - 6, ' ');
    EXPECT_FALSE (tooDeep (pad + "<a><!--</a>--><b/></a>" + repeated ("<a></a>", 10)));
    EXPECT_TRUE (tooDeep (pad + "<a><!-" + "-</a>--><b><c><d>"));
}
