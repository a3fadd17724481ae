#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/AppHarness.h"
#include "app/SingleInstance.h"

namespace
{
using Role = bexmoor::SingleInstance::Role;

int modeOf (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

struct Received
{
    juce::StringArray lines;
    std::function<void (const juce::String&)> callback() { return [this] (const juce::String& s) { lines.add (s); }; }
};
}

TEST (SingleInstance, ASecondStartHandsItsCommandLineToTheFirst)
{
    testaudio::TempDir dir;
    const auto channel = dir.file ("Bexmoor");
    Received first, second;

    bexmoor::SingleInstance running (channel, first.callback());
    ASSERT_EQ (running.start ("--first"), Role::first);

    const juce::String commandLine = "\"/home/dj/Friday Set \xc3\xa9.WAV\" --more";
    {
        bexmoor::SingleInstance later (channel, second.callback());
        EXPECT_EQ (later.start (commandLine), Role::forwarded);
    }
    {
        bexmoor::SingleInstance third (channel, second.callback());
        EXPECT_EQ (third.start ({}), Role::forwarded); // an empty command line still reaches it
    }

    ASSERT_TRUE (apptest::pumpUntil ([&] { return first.lines.size() == 2; }));
    EXPECT_EQ (first.lines[0], commandLine);
    EXPECT_EQ (first.lines[1], juce::String());
    EXPECT_TRUE (second.lines.isEmpty());

    // Only the user can reach the channel.
    EXPECT_EQ (modeOf (channel), 0700);
    EXPECT_EQ (modeOf (channel.getChildFile ("instance.socket")), 0600);
}

TEST (SingleInstance, WhatACrashedOrEndedInstanceLeftBehindDoesNotStopTheNextStart)
{
    testaudio::TempDir dir;
    const auto channel = dir.file ("Bexmoor");
    Received received;

    // A crash leaves the socket file with nobody listening, and an unlocked lock file;
    // a folder made by hand may be open to others.
    ASSERT_TRUE (channel.createDirectory());
    ASSERT_EQ (::chmod (channel.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_TRUE (channel.getChildFile ("instance.lock").create());
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = channel.getChildFile ("instance.socket").getFullPathName();
        std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
        ASSERT_EQ (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ::close (fd);
    }

    for (int run = 0; run < 2; ++run) // the second run starts after the first has ended
    {
        SCOPED_TRACE (run);
        received.lines.clear();
        bexmoor::SingleInstance running (channel, received.callback());
        ASSERT_EQ (running.start ({}), Role::first);
        EXPECT_EQ (modeOf (channel), 0700);

        bexmoor::SingleInstance later (channel, {});
        EXPECT_EQ (later.start ("/x.wav"), Role::forwarded);
        ASSERT_TRUE (apptest::pumpUntil ([&] { return received.lines.size() == 1; }));
        EXPECT_EQ (received.lines[0], "/x.wav");
    }
}

TEST (SingleInstance, RunsAloneWhenNoPrivateChannelCanBeMade)
{
    testaudio::TempDir dir;

    // A file where the folder should be, a folder that cannot exist, and a path too long
    // for a socket address.
    ASSERT_TRUE (dir.file ("taken").replaceWithText ("x"));
    const juce::File cases[] = {
        dir.file ("taken"),
        dir.file ("missing/parent/Bexmoor"),
        dir.file (juce::String::repeatedString ("d", 120)),
    };

    for (const auto& channel : cases)
    {
        SCOPED_TRACE (channel.getFullPathName());
        bexmoor::SingleInstance instance (channel, {});
        EXPECT_EQ (instance.start ({}), Role::alone);
    }
}
