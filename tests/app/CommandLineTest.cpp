#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/AppHarness.h"
#include "app/CommandLine.h"
#include "app/LoadedSet.h"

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

// A name that is not UTF-8 (here Latin-1) cannot be held by the framework. When the file
// it names is one that would open, it is what the arguments ask for, kept as its bytes
// so that the window can say it can't read it; otherwise it is skipped like any other.
TEST (CommandLine, ANameThatIsNotUtf8CountsWhenItNamesARecording)
{
    apptest::ScopedHome home;
    const auto music = home.folder().getChildFile ("Music");
    ASSERT_TRUE (music.createDirectory());
    const auto friday = music.getChildFile ("Friday Set.wav");
    ASSERT_TRUE (friday.replaceWithText ("not audio; only the name counts here"));

    const auto in = [&] (const std::string& name) { return music.getFullPathName().toStdString() + "/" + name; };
    const auto cafe = in ("caf\xe9.WAV");
    const auto folder = in ("dossier\xe9.wav");
    const auto notes = in ("caf\xe9.txt");

    for (const auto& file : { cafe, notes })
    {
        const int fd = ::open (file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE (fd, 0) << file;
        ::close (fd);
    }

    ASSERT_EQ (::mkdir (folder.c_str(), 0700), 0);

    struct Case
    {
        std::vector<std::string> arguments;
        std::string path;  // what is asked for, as bytes
        juce::File file;   // and as a file, when the framework can hold its name
    };

    const auto fridayPath = friday.getFullPathName().toStdString();
    const Case cases[] = {
        { { cafe }, cafe, {} },
        { { "--flag\xff", cafe, fridayPath }, cafe, {} },      // the first that names a recording
        { { fridayPath, cafe }, fridayPath, friday },
        { { "~/Music/caf\xe9.WAV" }, cafe, {} },                // from the home folder
        { { in ("gone\xe9.wav"), folder, notes, "caf\xe9.wav" }, {}, {} }, // nothing, a folder, not a recording, not a path
        { { in ("gone\xe9.wav"), fridayPath }, fridayPath, friday },
        { {}, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.arguments.empty() ? "" : c.arguments[0].data(),
                                                 c.arguments.empty() ? 0 : (int) c.arguments[0].size()));
        const auto asked = bexmoor::firstRequested (c.arguments);
        EXPECT_EQ (asked.path, c.path);
        EXPECT_EQ (asked.file, c.file);
    }
}

// What the window does with such a name: it says it can't read the file, in the words it
// uses for any file it cannot read, and a set already loaded stays as it was.
using UnreadableName = apptest::LoadedSet;

TEST_F (UnreadableName, TheWindowSaysItCantReadItAndALoadedSetStays)
{
    const auto analysis = Access::analysis (c);
    const auto plan = Access::plan (c);
    const auto generation = Access::generation (c);

    c.cannotRead();

    EXPECT_EQ (Access::message (c), "Bexmoor can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");
    EXPECT_EQ (Access::state (c), MainComponent::ready);
    EXPECT_EQ (Access::analysis (c), analysis);
    EXPECT_EQ (Access::plan (c), plan);
    EXPECT_EQ (Access::generation (c), generation);
}
