#include <gtest/gtest.h>

#include "app/AppHarness.h"
#include "app/CommandLine.h"

TEST (CommandLine, OpensTheFirstAbsolutePathToAnExistingRecording)
{
    apptest::ScopedHome home; // "~" means this folder
    const auto music = home.folder().getChildFile ("Music");
    const auto friday = music.getChildFile ("Friday Set.WAV");
    const auto other = music.getChildFile ("other.flac");
    const auto folder = music.getChildFile ("Folder.wav");
    const auto notes = music.getChildFile ("notes.txt");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& file : { friday, other, notes })
        ASSERT_TRUE (file.replaceWithText ("not audio; only the name counts here"));

    const auto quoted = friday.getFullPathName().quoted();
    const auto plain = other.getFullPathName();

    struct Case
    {
        juce::String commandLine;
        juce::File expected;
    };

    const Case cases[] = {
        { quoted, friday },                                       // blank inside, upper-case extension
        { "\"Friday Set.WAV\"", {} },                             // a bare name is not a path
        { "other.flac", {} },
        { folder.getFullPathName(), {} },                         // a folder, whatever its name
        { notes.getFullPathName(), {} },                          // not a recording
        { music.getChildFile ("gone.wav").getFullPathName(), {} }, // names nothing
        { plain + " " + quoted, other },                          // two usable: the first
        { "--flag " + folder.getFullPathName() + " " + quoted, friday },
        { "\t" + plain + "\r\n", other },                         // the other separators
        { "~/Music/other.flac", other },                          // from the home folder
        { "\"~/Music/Friday Set.WAV\"", friday },
        { {}, {} },
        { "\"\"", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        EXPECT_EQ (bexmoor::firstUsableFile (c.commandLine), c.expected);
    }
}

TEST (CommandLine, ArgumentsAreTakenWholeWhateverCharactersTheyHold)
{
    apptest::ScopedHome home;
    const auto music = home.folder().getChildFile ("Music");
    const auto tab = music.getChildFile ("Friday\tSet.wav");
    const auto lineEnd = music.getChildFile ("Friday\nSet.wav");
    const auto decoy = music.getChildFile ("decoy.wav");
    // Split at its tab, this path would name the decoy.
    const auto crafted = juce::File (music.getFullPathName() + "/x\t" + decoy.getFullPathName());
    const auto folder = music.getChildFile ("Folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (crafted.getParentDirectory().createDirectory());

    for (const auto& file : { tab, lineEnd, decoy, crafted })
        ASSERT_TRUE (file.replaceWithText ("not audio; only the name counts here"));

    ASSERT_EQ (bexmoor::firstUsableFile (crafted.getFullPathName()), decoy); // the one-string reading

    struct Case
    {
        juce::StringArray arguments;
        juce::File expected;
    };

    const Case cases[] = {
        { { tab.getFullPathName() }, tab },
        { { lineEnd.getFullPathName() }, lineEnd },
        { { crafted.getFullPathName() }, crafted },
        { { "--flag", "Friday\tSet.wav", folder.getFullPathName(), lineEnd.getFullPathName(), tab.getFullPathName() }, lineEnd },
        { { "~/Music/Friday\tSet.wav" }, tab },
        { { decoy.getFullPathName().quoted() }, {} }, // quotes are part of an argument
        { { music.getFullPathName() + "/x" }, {} },
        { {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString ("|"));
        EXPECT_EQ (bexmoor::firstUsableFile (c.arguments), c.expected);
    }
}
