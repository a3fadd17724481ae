#include <gtest/gtest.h>

#include "engine/XmlNesting.h"

// The nesting scan must never count less than the parser nests (a stack overflow
// gets through) and must not count more on well-formed text (its metadata would be
// dropped). A bound of 3 keeps the cases small.
namespace
{
bool tooDeep (const std::string& xml, int maxDepth = 3)
{
    juce::MemoryInputStream in (xml.data(), xml.size(), false);
    return bexmoor::xmlNestsTooDeep (in, 0, (juce::int64) xml.size(), maxDepth);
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
