#include "engine/JsonNesting.h"

#include <gtest/gtest.h>

// Depth as the parser descends: arrays and objects, not brackets inside strings.
TEST (JsonNesting, CountsTheParsersDescentOnly)
{
    struct Case { const char* text; bool tooDeep; };

    const Case cases[] = {
        { "", false },
        { "{}", false },
        { "[[[1]]]", false },                          // 3 deep, the limit
        { "[[[[1]]]]", true },
        { "{\"a\": {\"b\": [{}]}}", true },            // objects count as arrays do
        { "[[[]]] [[[]]] [[[]]]", false },             // depth, not how many
        { "[\"[[[[\", '{{{{', [\"]]]]\", [1]]]", false },
        { "[\"]]]]\", [[[1]]]]", true },               // a bracket in a string closes nothing
        { "['a\\'[[[[', [[1]]]", false },              // escaped quotes stay in the string
        { "[\"\\\\\", [[[1]]]]", true },               // an escaped backslash does not escape the quote
        { "[\"\\u005b[[[\", 1]", false },
        { "[[[\"unterminated [[[[", false },
        { "]]]]][[[1]]]", false },                     // stray closing brackets give no credit
        { "[[[[", true },                              // unclosed counts as it opens
    };

    for (const auto& c : cases)
        EXPECT_EQ (bexmoor::jsonNestsTooDeep (juce::String::fromUTF8 (c.text), 3), c.tooDeep) << c.text;

    EXPECT_TRUE (bexmoor::jsonNestsTooDeep (juce::String::repeatedString ("[", 1'000'000), 32));
    EXPECT_FALSE (bexmoor::jsonNestsTooDeep (juce::String::repeatedString ("[", 32), 32));
}
