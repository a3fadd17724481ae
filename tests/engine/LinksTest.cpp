#include "engine/Links.h"

#include <gtest/gtest.h>

namespace links = bexmoor::links;

// Every link goes through one gate; the launcher stands in for xdg-open, so the test
// sees the argument list a real start would get, and sees that nothing starts for a
// refused link.
TEST (Links, OnlyTheMakersHttpsPagesStartABrowser)
{
    struct Case { const char* url; bool allowed; };
    const Case cases[] = {
        { links::makerHomePage, true },
        { "https://corrand.com", true },
        { "https://corrand.com/bexmoor/1-1-0?from=app&lang=es#notes", true },
        { "https://www.corrand.com/bexmoor/", true },
        { "HTTPS://Corrand.COM/bexmoor", true },
        { "https://corrand.com/Bexmoor%201.1.0.dmg", true },

        // another scheme, or none
        { "http://corrand.com/", false },
        { "ftp://corrand.com/", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "//corrand.com/", false },
        { "corrand.com", false },
        { "https:/corrand.com/", false },
        { "https:///corrand.com/", false },

        // another host, however dressed up
        { "https://evil.example/", false },
        { "https://corrand.com.evil.example/", false },
        { "https://evilcorrand.com/", false },
        { "https://corrand.co/", false },
        { "https://.corrand.com/", false },
        { "https://www..corrand.com/", false },
        { "https://corrand.com:8443/", false },
        { "https://maker@evil.example", false },
        { "https://corrand.com@evil.example/", false },
        { "https://corrand.com:x@evil.example/", false },
        { "https://evil.example#@corrand.com", false },
        { "https://evil.example/.corrand.com", false },
        { "https://evil.example?.corrand.com", false },
        { "https://evil.example\\@corrand.com", false },

        // characters that mean something to a shell or break the address
        { "https://corrand.com/\"$(touch /tmp/owned)\"", false },
        { "https://corrand.com/$(id)", false },
        { "https://corrand.com/`id`", false },
        { "https://corrand.com/'; rm -rf ~; '", false },
        { "https://corrand.com/a;b", false },
        { "https://corrand.com/a|b", false },
        { "https://corrand.com/a b", false },
        { "https://corrand.com/a\tb", false },
        { "https://corrand.com/\nhttps://evil.example", false },
        { "https://corrand.com/<script>", false },
        { "https://corrand.com/%zz", false },
        { "https://corrand.com/%2", false },
        { " https://corrand.com/", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        const auto url = juce::String::fromUTF8 (c.url);
        juce::Array<juce::StringArray> started;
        const auto launch = [&started] (const juce::StringArray& arguments)
        {
            started.add (arguments);
            return true;
        };

        EXPECT_EQ (links::isAllowed (url), c.allowed) << c.url;
        EXPECT_EQ (links::open (url, launch), c.allowed) << c.url;

        if (c.allowed)
        {
            ASSERT_EQ (started.size(), 1) << c.url;
            EXPECT_EQ (started[0], (juce::StringArray { "xdg-open", url })) << c.url;
        }
        else
        {
            EXPECT_TRUE (started.isEmpty()) << c.url;
        }
    }

    // Letters beyond ASCII are refused too, and a launcher that fails is reported.
    EXPECT_FALSE (links::isAllowed (juce::String::fromUTF8 ("https://corrand.com/caf\xc3\xa9")));
    EXPECT_FALSE (links::isAllowed (juce::String::fromUTF8 ("https://corr\xc3\xa1nd.com/")));
    EXPECT_FALSE (links::open (links::makerHomePage, [] (const juce::StringArray&) { return false; }));
}
