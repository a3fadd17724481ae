#include <gtest/gtest.h>

#include "app/RevealFile.h"
#include "support/TestAudio.h"

namespace reveal = bexmoor::reveal;

TEST (RevealFile, PathsTravelAsEscapedFileUris)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/home/dj/Sets/friday.wav", "file:///home/dj/Sets/friday.wav" },
        { "/home/dj/My Sets/a,b.wav", "file:///home/dj/My%20Sets/a%2Cb.wav" },
        { "/tmp/$(touch x)/`id`;'\"|&.wav", "file:///tmp/%24%28touch%20x%29/%60id%60%3B%27%22%7C%26.wav" },
        { "/tmp/caf\xc3\xa9 ~_-.flac", "file:///tmp/caf%C3%A9%20~_-.flac" },
        { "/tmp/100%/a\nb", "file:///tmp/100%25/a%0Ab" },
    };

    for (const auto& [path, uri] : cases)
        EXPECT_EQ (reveal::fileUri (juce::File (juce::CharPointer_UTF8 (path))), uri) << path;
}

TEST (RevealFile, OnlyAnExistingFileIsShown)
{
    testaudio::TempDir dir;
    const auto file = dir.file ("set leveled.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto folder = dir.file ("a folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    const std::pair<juce::String, bool> cases[] = {
        { file.getFullPathName(), true },
        { folder.getFullPathName(), false },
        { dir.file ("gone.wav").getFullPathName(), false },
        { "set leveled.wav", false },
        { {}, false },
    };

    for (const auto& [path, shown] : cases)
        EXPECT_EQ (reveal::canShow (path), shown) << path;
}

TEST (RevealFile, TheFileManagerFirstThenTheFolder)
{
    const juce::File file ("/home/dj/Sets/friday leveled.wav");
    const juce::StringArray showItems { "dbus-send", "--session", "--print-reply", "--reply-timeout=3000",
                                        "--dest=org.freedesktop.FileManager1", "--type=method_call",
                                        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                        "array:string:file:///home/dj/Sets/friday%20leveled.wav", "string:" };
    const juce::StringArray openFolder { "xdg-open", "file:///home/dj/Sets" };

    struct Case
    {
        int dbusExit;      // -1: did not start or did not answer
        bool xdgStarts;
        reveal::Shown shown;
        bool folderTried;
    };

    const Case cases[] = {
        { 0, true, reveal::Shown::fileManager, false },
        { 1, true, reveal::Shown::folder, true },  // no file manager on the bus
        { -1, true, reveal::Shown::folder, true }, // no dbus-send
        { -1, false, reveal::Shown::nothing, true },
    };

    for (const auto& k : cases)
    {
        std::vector<juce::StringArray> ran, started;
        const auto shown = reveal::showInFolder (
            file,
            [&] (const juce::StringArray& a) { ran.push_back (a); return k.dbusExit; },
            [&] (const juce::StringArray& a) { started.push_back (a); return k.xdgStarts; });

        EXPECT_EQ (shown, k.shown) << k.dbusExit;
        ASSERT_EQ (ran.size(), 1u);
        EXPECT_EQ (ran[0], showItems);
        ASSERT_EQ (started.size(), k.folderTried ? 1u : 0u);

        if (k.folderTried)
        {
            EXPECT_EQ (started[0], openFolder);
        }
    }
}

// The real child processes, with stand-ins for dbus-send and xdg-open found first on PATH:
// a folder named like shell commands reaches them as one plain argument, and nothing runs.
TEST (RevealFile, AFolderNamedLikeCommandsRunsNothing)
{
    testaudio::TempDir dir;
    const auto bin = dir.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto folder = dir.file ("$(touch pwned) `touch pwned`; touch pwned");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("set \"leveled\" & $HOME.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));

    const auto standIn = [&] (const char* name, int exitCode)
    {
        const auto record = dir.file (juce::String (name) + ".args");
        const auto script = bin.getChildFile (name);
        EXPECT_TRUE (script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record.getFullPathName() + "\"\nexit "
                                                 + juce::String (exitCode) + "\n",
                                             false, false, "\n"));
        EXPECT_TRUE (script.setExecutePermission (true));
        record.deleteFile();
        return record;
    };

    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);

    struct Case
    {
        int dbusExit, xdgExit;
        reveal::Shown shown;
    };

    for (const auto& k : { Case { 0, 0, reveal::Shown::fileManager }, Case { 1, 0, reveal::Shown::folder },
                           Case { 1, 3, reveal::Shown::nothing } })
    {
        SCOPED_TRACE (juce::String (k.dbusExit) + " " + juce::String (k.xdgExit));
        const auto dbusRecord = standIn ("dbus-send", k.dbusExit);
        const auto xdgRecord = standIn ("xdg-open", k.xdgExit);

        // Both defaults wait for their child, so the records are complete when this returns.
        EXPECT_EQ (reveal::showInFolder (file), k.shown);

        const auto dbusArgs = juce::StringArray::fromLines (dbusRecord.loadFileAsString().trimEnd());
        EXPECT_EQ (dbusArgs.size(), 9);
        EXPECT_EQ (dbusArgs[7], "array:string:" + reveal::fileUri (file));

        if (k.dbusExit == 0)
        {
            EXPECT_FALSE (xdgRecord.existsAsFile());
        }
        else
        {
            EXPECT_EQ (xdgRecord.loadFileAsString(), reveal::fileUri (folder) + "\n");
        }
    }

    ::setenv ("PATH", path.toRawUTF8(), 1);

    EXPECT_EQ (dir.folder().findChildFiles (juce::File::findFilesAndDirectories, true, "pwned").size(), 0);
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}
