#include <gtest/gtest.h>

#include "app/AppHarness.h"
#include "app/QuitSignals.h"
#include "app/RevealFile.h"
#include "engine/Launch.h"
#include "engine/Links.h"
#include "support/TestAudio.h"

#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace reveal = bexmoor::reveal;
using Access = MainComponentTestAccess;

namespace
{
// State and parent of a process from /proc/PID/stat ("pid (name) state ppid ..."; the
// name may hold spaces and parentheses, so the fields are read after its last ')').
// state 0 when the process is gone.
struct ProcessStat
{
    char state = 0;
    int parent = 0;
};

// A file of /proc, which reports a size of 0 and is read to its end.
std::string procFile (int pid, const char* name)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/" + name);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

ProcessStat statOf (int pid)
{
    const auto text = procFile (pid, "stat");
    const auto close = text.rfind (')');

    if (close == std::string::npos)
        return {};

    ProcessStat stat;
    std::istringstream fields (text.substr (close + 1));
    fields >> stat.state >> stat.parent;
    return stat;
}

// This process's children that have ended and were never waited for: "pid name" each.
// JUCE's own probe of the desktop's scale and theme is left out: it waits 200 ms for
// gsettings and then drops it unwaited, which a loaded machine makes happen; that child
// is none of the program's helpers.
std::vector<std::string> defunctChildren()
{
    std::vector<std::string> found;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();

        if (! name.containsOnly ("0123456789"))
            continue;

        const auto stat = statOf (name.getIntValue());

        const auto command = juce::String (procFile (name.getIntValue(), "comm")).trim();

        if (stat.state == 'Z' && stat.parent == ::getpid() && command != "gsettings")
            found.push_back (name.toStdString() + " " + command.toStdString());
    }

    return found;
}

// Stand-ins for xdg-open and dbus-send, found first on PATH while it lives: each notes
// its process id in `pids` and ends with its exit code, or keeps running when told to.
struct StandIns
{
    StandIns (int dbusExit, bool dbusBlocks = false)
    {
        EXPECT_TRUE (bin.createDirectory());
        write ("xdg-open", "exit 0");
        write ("dbus-send", dbusBlocks ? "exec sleep 600" : "exit " + juce::String (dbusExit));
        ::setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);
    }

    ~StandIns() { ::setenv ("PATH", path.toRawUTF8(), 1); }

    void write (const char* name, const juce::String& then)
    {
        const auto script = bin.getChildFile (name);
        EXPECT_TRUE (script.replaceWithText ("#!/bin/sh\necho \"$$ $0\" >> \"" + pids.getFullPathName() + "\"\n" + then + "\n",
                                             false, false, "\n"));
        EXPECT_TRUE (script.setExecutePermission (true));
    }

    // The stand-ins started so far: their ids, and which program each stood in for.
    std::vector<std::pair<int, juce::String>> started() const
    {
        std::vector<std::pair<int, juce::String>> found;

        for (const auto& line : juce::StringArray::fromLines (pids.loadFileAsString().trimEnd()))
            if (line.isNotEmpty())
                found.emplace_back (line.getIntValue(), juce::File (line.fromFirstOccurrenceOf (" ", false, false)).getFileName());

        return found;
    }

    // Every stand-in started so far has ended: gone, or defunct under whichever parent.
    bool allEnded() const
    {
        for (const auto& [pid, name] : started())
            if (const auto state = statOf (pid).state; state != 0 && state != 'Z')
                return false;

        return true;
    }

    testaudio::TempDir dir;
    juce::File bin = dir.file ("bin");
    juce::File pids = dir.file ("pids");
    juce::String path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
};
}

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

// Every way the program starts a desktop helper: links, a reveal waited for, and reveals
// on the revealer's thread. Once the helpers have ended, none is left defunct: each ran
// as a grandchild, and the short-lived helper in between was waited for.
TEST (RevealFile, OpenedLinksAndRevealsLeaveNoDefunctChildren)
{
    const StandIns standIns (1); // no file manager on the bus: xdg-open opens the folder
    testaudio::TempDir sets;
    const auto file = sets.file ("set leveled.wav");
    const auto other = sets.file ("other leveled.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));
    ASSERT_TRUE (other.replaceWithText ("x"));

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (bexmoor::links::open (bexmoor::links::makerHomePage));

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (reveal::showInFolder (file), reveal::Shown::folder);

    {
        reveal::Revealer revealer;
        EXPECT_TRUE (revealer.reveal (file));
        EXPECT_TRUE (revealer.reveal (other));

        // 3 links, then dbus-send and xdg-open for each of the 4 reveals. The revealer
        // goes only then, so its thread has seen the last of them through.
        ASSERT_TRUE (apptest::pumpUntil ([&] { return standIns.started().size() == 11 && standIns.allEnded(); }))
            << standIns.pids.loadFileAsString();
    }

    int xdgOpens = 0;
    for (const auto& started : standIns.started())
        xdgOpens += started.second == "xdg-open" ? 1 : 0;

    EXPECT_EQ (xdgOpens, 7);
    EXPECT_EQ (defunctChildren(), std::vector<std::string>());
}

// Quitting while a reveal waits on a file manager that never answers: the main
// component is torn down at once, abandons the wait without killing the program, starts
// nothing more, and leaves neither a child nor a thread of its own behind.
TEST (RevealFile, TearingDownDuringARevealNeitherWaitsNorLeavesAChild)
{
    const StandIns standIns (0, true);
    apptest::Harness h;
    auto& c = h.make();

    const auto file = h.home.folder().getChildFile ("set (Leveled).wav");
    ASSERT_TRUE (file.replaceWithText ("x"));
    Access::lastExportPath (c) = file.getFullPathName();
    Access::revealButton (c).onClick();

    ASSERT_TRUE (apptest::pumpUntil ([&] { return standIns.started().size() == 1; }));
    const auto dbusSend = standIns.started()[0].first;
    EXPECT_EQ (standIns.started()[0].second, "dbus-send");

    // The stand-in blocks for ten minutes: teardown returning at all shows it did not
    // wait for it.
    h.component.reset();

    const auto stat = statOf (dbusSend);
    EXPECT_TRUE (stat.state != 0 && stat.state != 'Z') << "the program runs on";
    EXPECT_NE (stat.parent, ::getpid()) << "and it is not ours to reap";
    EXPECT_EQ (standIns.started().size(), 1u) << "xdg-open is not started after the teardown";
    EXPECT_EQ (defunctChildren(), std::vector<std::string>());

    ::kill (dbusSend, SIGTERM);
}

// The launcher's short-lived helper is a copy of this process until it starts the
// program: it must not keep the program's quit handler (whose wake pipe it has closed)
// or a mask that blocks the signal, or `kill -TERM` on it does nothing while it waits.
// The program it starts gets no blocked signals either.
TEST (RevealFile, TheLaunchersHelperEndsOnAQuitSignal)
{
    const StandIns standIns (0, true); // dbus-send blocks for ten minutes

    for (const bool blocked : { false, true })
    {
        SCOPED_TRACE (blocked ? "SIGTERM blocked in the calling thread" : "the program's quit handler");
        ::unlink (standIns.pids.getFullPathName().toRawUTF8());
        bexmoor::QuitSignals quitSignals ([] {});
        std::promise<int> result;
        auto ended = result.get_future();

        std::thread caller ([&]
        {
            if (blocked)
            {
                sigset_t term;
                sigemptyset (&term);
                sigaddset (&term, SIGTERM);
                pthread_sigmask (SIG_BLOCK, &term, nullptr);
            }

            result.set_value (bexmoor::launch::start ({ "dbus-send", "--session" }, 600'000));
        });

        ASSERT_TRUE (apptest::pumpUntil ([&] { return standIns.started().size() == 1; }));
        const auto dbusSend = standIns.started()[0].first;
        const auto helper = statOf (dbusSend).parent;
        ASSERT_NE (helper, ::getpid());

        const auto status = procFile (dbusSend, "status");
        EXPECT_NE (status.find ("SigBlk:\t0000000000000000"), std::string::npos) << status;

        ASSERT_EQ (::kill (helper, SIGTERM), 0);
        const auto answered = ended.wait_for (std::chrono::seconds (60)) == std::future_status::ready;
        EXPECT_TRUE (answered) << "the helper kept waiting";

        if (! answered)
            ::kill (helper, SIGKILL);

        caller.join();
        EXPECT_EQ (ended.get(), bexmoor::launch::notStarted);
        ::kill (dbusSend, SIGTERM);
    }

    EXPECT_EQ (defunctChildren(), std::vector<std::string>());
}

// On a desktop where the file manager's answer never comes, each SHOW IN FOLDER still
// starts at once: the second dbus-send starts while the first is still blocked, before
// the first reveal has given up on it and gone on to xdg-open. Each reveal keeps its own
// wait: the first, answered with a failure, opens its folder.
TEST (RevealFile, EachRevealStartsAtOnceWhateverEarlierOnesWaitFor)
{
    const StandIns standIns (0, true); // dbus-send blocks for ten minutes
    testaudio::TempDir sets;
    const auto first = sets.file ("first leveled.wav");
    const auto second = sets.file ("second leveled.wav");
    ASSERT_TRUE (first.replaceWithText ("x"));
    ASSERT_TRUE (second.replaceWithText ("x"));
    const auto started = [&] (const juce::String& name)
    {
        int count = 0;
        for (const auto& s : standIns.started())
            count += s.second == name ? 1 : 0;
        return count;
    };

    {
        reveal::Revealer revealer;
        EXPECT_TRUE (revealer.reveal (first));
        ASSERT_TRUE (apptest::pumpUntil ([&] { return started ("dbus-send") == 1; }));
        EXPECT_TRUE (revealer.reveal (second));
        ASSERT_TRUE (apptest::pumpUntil ([&] { return standIns.started().size() == 2; }));
        EXPECT_EQ (standIns.started()[1].second, "dbus-send") << "the second waited for the first";

        // A file whose reveal still waits is not revealed again, and the number waiting
        // is bounded.
        EXPECT_FALSE (revealer.reveal (first));
        size_t underWay = 2;

        for (int i = 0; i < 8; ++i)
        {
            const auto more = sets.file ("more " + juce::String (i) + ".wav");
            ASSERT_TRUE (more.replaceWithText ("x"));
            underWay += revealer.reveal (more) ? 1 : 0;
        }

        EXPECT_EQ (underWay, reveal::Revealer::maxUnderWay);
        ASSERT_TRUE (apptest::pumpUntil ([&] { return started ("dbus-send") == (int) underWay; }));

        // No file manager answers the first: its folder is opened, and it may be shown again.
        ::kill (standIns.started()[0].first, SIGTERM);
        EXPECT_TRUE (apptest::pumpUntil ([&] { return started ("xdg-open") == 1; }));
        EXPECT_TRUE (apptest::pumpUntil ([&] { return revealer.reveal (first); }));
        EXPECT_TRUE (apptest::pumpUntil ([&] { return started ("dbus-send") == (int) underWay + 1; }));

        // Teardown while the others still wait returns at once.
    }

    for (const auto& [pid, name] : standIns.started())
        if (const auto state = statOf (pid).state; name == "dbus-send" && state != 0 && state != 'Z')
            ::kill (pid, SIGTERM);

    EXPECT_TRUE (apptest::pumpUntil ([&] { return standIns.allEnded(); }));
    EXPECT_EQ (defunctChildren(), std::vector<std::string>());
}
