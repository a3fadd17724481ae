#include "engine/Links.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

// The real launcher: xdg-open (here a stand-in found first on PATH) receives the
// address as its one argument, untouched by any shell.
TEST (Links, StartsXdgOpenWithTheAddressAsOneArgument)
{
    testaudio::TempDir dir;
    const auto record = dir.file ("arguments");
    const auto fake = dir.file ("xdg-open");
    ASSERT_TRUE (fake.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + record.getFullPathName() + ".part\"\n"
                                       "mv \"" + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                                       false, false, "\n"));
    ASSERT_TRUE (fake.setExecutePermission (true));

    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (dir.folder().getFullPathName() + ":" + path).toRawUTF8(), 1);
    const juce::String url ("https://corrand.com/bexmoor/?a=1&b=2#notes");
    const auto started = links::open (url);
    ::setenv ("PATH", path.toRawUTF8(), 1);
    ASSERT_TRUE (started);

    // The child runs on its own; wait for its record with a generous time-out.
    for (int i = 0; i < 1000 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (10);

    ASSERT_TRUE (record.existsAsFile());
    EXPECT_EQ (record.loadFileAsString(), "1\n" + url + "\n");
}
