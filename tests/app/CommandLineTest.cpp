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
