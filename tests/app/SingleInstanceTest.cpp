#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/AppHarness.h"
#include "app/SingleInstance.h"

namespace
{
using Role = bexmoor::SingleInstance::Role;
using Arguments = bexmoor::SingleInstance::Arguments;

// Arguments as bytes, from text.
Arguments bytesOf (const juce::StringArray& texts)
{
    Arguments arguments;
    for (const auto& t : texts)
        arguments.push_back (t.toStdString());
    return arguments;
}

int modeOf (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

struct Received
{
    std::vector<Arguments> lines;
    std::function<void (const Arguments&)> callback()
    {
        return [this] (const Arguments& s) { lines.push_back (s); };
    }
};

// A later start with one file hands it to the running instance, which receives it.
void expectALaterStartHandsOver (const juce::File& channel, Received& received)
{
    received.lines.clear();
    bexmoor::SingleInstance later (channel, {});
    EXPECT_EQ (later.start ({ "/x.wav" }), Role::forwarded);
    ASSERT_TRUE (apptest::pumpUntil ([&] { return received.lines.size() == 1; }));
    EXPECT_EQ (received.lines[0], Arguments ({ "/x.wav" }));
}

// A client of the channel that writes what it likes, the way another program could.
class RawClient
{
public:
    explicit RawClient (const juce::File& channel)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = channel.getChildFile ("instance.socket").getFullPathName();
        std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected = ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

    ~RawClient() { ::close (fd); }

    // Sends bytes and ends the message; true when the instance answers.
    bool send (const std::string& bytes)
    {
        for (size_t done = 0; done < bytes.size();)
        {
            const auto sent = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);

            if (sent <= 0)
                return false;

            done += (size_t) sent;
        }

        ::shutdown (fd, SHUT_WR);
        pollfd p { fd, POLLIN, 0 };
        char answer = 0;
        return ::poll (&p, 1, 10000) == 1 && ::recv (fd, &answer, 1, 0) == 1;
    }

    bool connected = false;

private:
    int fd = -1;
};
}

TEST (SingleInstance, ASecondStartHandsItsArgumentsToTheFirstAsTheyStand)
{
    testaudio::TempDir dir;
    const auto channel = dir.file ("Bexmoor");
    Received first, second;

    bexmoor::SingleInstance running (channel, first.callback());
    ASSERT_EQ (running.start ({ "--first" }), Role::first);

    // Blanks, quotes, tabs and line ends belong to the arguments.
    const juce::StringArray arguments { juce::String::fromUTF8 ("/home/dj/Friday Set \xc3\xa9.WAV"), "--more",
                                        "/music/two\nlines.wav", "/music/a\ttab.wav", "\"quoted\"", "" };
    {
        bexmoor::SingleInstance later (channel, second.callback());
        EXPECT_EQ (later.start (bytesOf (arguments)), Role::forwarded);
    }
    {
        bexmoor::SingleInstance third (channel, second.callback());
        EXPECT_EQ (third.start ({}), Role::forwarded); // no arguments still reach it
    }

    ASSERT_TRUE (apptest::pumpUntil ([&] { return first.lines.size() == 2; }));
    EXPECT_EQ (first.lines[0], bytesOf (arguments));
    EXPECT_EQ (first.lines[1], Arguments());
    EXPECT_TRUE (second.lines.empty());

    // Only the user can reach the channel.
    EXPECT_EQ (modeOf (channel), 0700);
    EXPECT_EQ (modeOf (channel.getChildFile ("instance.socket")), 0600);
}

TEST (SingleInstance, AHandOverOverTheSizeLimitIsAnsweredWithTheArgumentsThatArrivedWhole)
{
    testaudio::TempDir dir;
    const auto channel = dir.file ("Bexmoor");
    Received received;
    bexmoor::SingleInstance running (channel, received.callback());
    ASSERT_EQ (running.start ({}), Role::first);

    // What a file manager passes for 1,000 selected files: about 80 KB, 80 bytes each
    // with the zero byte that ends it.
    juce::StringArray paths;

    for (int i = 0; i < 1000; ++i)
        paths.add ("/home/dj/Music/crate/" + juce::String (i).paddedLeft ('0', 4) + " "
                   + juce::String::repeatedString ("x", 49) + ".wav");

    ASSERT_EQ (paths[0].length(), 79);
    const int whole = 64 * 1024 / 80;

    {
        bexmoor::SingleInstance later (channel, {});
        EXPECT_EQ (later.start (bytesOf (paths)), Role::forwarded);
    }

    // The same as one line without zero bytes, as another program might send it: answered,
    // and nothing in it is whole.
    {
        RawClient client (channel);
        ASSERT_TRUE (client.connected);
        EXPECT_TRUE (client.send (paths.joinIntoString (" ").toStdString()));
    }

    ASSERT_TRUE (apptest::pumpUntil ([&] { return received.lines.size() == 2; }));
    juce::StringArray expected (paths);
    expected.removeRange (whole, paths.size());
    EXPECT_EQ (received.lines[0], bytesOf (expected));
    EXPECT_EQ (received.lines[1], Arguments());
}

TEST (SingleInstance, ClientsThatConnectAndSendNothingHoldUpNoLaterStart)
{
    testaudio::TempDir dir;
    const auto channel = dir.file ("Bexmoor");
    Received received;
    bexmoor::SingleInstance running (channel, received.callback());
    ASSERT_EQ (running.start ({}), Role::first);

    // Each silent client is given up only after the whole exchange time of a later start:
    // served one after the other, three of them would outlast it.
    std::vector<std::unique_ptr<RawClient>> silent;

    for (int i = 0; i < 3; ++i)
    {
        silent.push_back (std::make_unique<RawClient> (channel));
        ASSERT_TRUE (silent.back()->connected);
    }

    expectALaterStartHandsOver (channel, received);
}

// A name need not be UTF-8: every argument arrives as its bytes, and the receiver tells
// a name it cannot open apart.
TEST (SingleInstance, ArgumentsArriveAsTheirBytesWhetherOrNotTheyAreUtf8)
{
    testaudio::TempDir dir;
    const auto channel = dir.file ("Bexmoor");
    Received received;
    bexmoor::SingleInstance running (channel, received.callback());
    ASSERT_EQ (running.start ({}), Role::first);

    using namespace std::string_literals;
    struct Case
    {
        std::string bytes;
        Arguments expected;
    };

    const Case cases[] = {
        { "\xff\xfe/bad.wav\0/good.wav\0"s, { "\xff\xfe/bad.wav", "/good.wav" } },
        { "/good.wav\0/cut at the end\xf0"s, { "/good.wav", "/cut at the end\xf0" } }, // a sequence the message ends inside
        { "/x\xc3\0/y\xe2\x82\0/z.wav"s, { "/x\xc3", "/y\xe2\x82", "/z.wav" } },      // sequences cut short by the zero byte
        { "\xf4\x90\x80\x80\0\xc0"s, { "\xf4\x90\x80\x80", "\xc0" } },               // beyond Unicode; a lone lead byte
        { "/caf\xe9.wav\0/caf\xc3\xa9.wav\0"s, { "/caf\xe9.wav", "/caf\xc3\xa9.wav" } }, // Latin-1 and UTF-8
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.bytes.data(), (int) c.bytes.size()));
        received.lines.clear();
        RawClient client (channel);
        ASSERT_TRUE (client.connected);
        EXPECT_TRUE (client.send (c.bytes));
        ASSERT_TRUE (apptest::pumpUntil ([&] { return received.lines.size() == 1; }));
        EXPECT_EQ (received.lines[0], c.expected);
    }

    // A later start hands such a name over as it stands.
    received.lines.clear();
    {
        bexmoor::SingleInstance later (channel, {});
        EXPECT_EQ (later.start ({ "/caf\xe9.wav" }), Role::forwarded);
    }
    ASSERT_TRUE (apptest::pumpUntil ([&] { return received.lines.size() == 1; }));
    EXPECT_EQ (received.lines[0], Arguments ({ "/caf\xe9.wav" }));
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

        expectALaterStartHandsOver (channel, received);
    }
}

TEST (SingleInstance, RunsAloneWhenNoPrivateChannelCanBeMade)
{
    testaudio::TempDir dir;

    // A file where the folder should be, and a folder that cannot exist.
    ASSERT_TRUE (dir.file ("taken").replaceWithText ("x"));
    const juce::File cases[] = {
        dir.file ("taken"),
        dir.file ("missing/parent/Bexmoor"),
    };

    for (const auto& channel : cases)
    {
        SCOPED_TRACE (channel.getFullPathName());
        bexmoor::SingleInstance instance (channel, {});
        EXPECT_EQ (instance.start ({}), Role::alone);
    }
}

// A socket address holds at most 107 bytes of path; a runtime folder of 150 characters
// still gives one instance, in the same private folder.
TEST (SingleInstance, ALongRuntimeFolderStillHandsOver)
{
    testaudio::TempDir dir;
    const auto base = dir.folder().getFullPathName();
    const auto runtime = dir.file (juce::String::repeatedString ("r", 150 - base.length() - 1));
    ASSERT_EQ (runtime.getFullPathName().length(), 150);
    ASSERT_TRUE (runtime.createDirectory());
    const auto channel = runtime.getChildFile ("Bexmoor");
    Received received;

    bexmoor::SingleInstance running (channel, received.callback());
    ASSERT_EQ (running.start ({}), Role::first);
    expectALaterStartHandsOver (channel, received);

    EXPECT_EQ (modeOf (channel), 0700);
    EXPECT_EQ (modeOf (channel.getChildFile ("instance.socket")), 0600);
    EXPECT_EQ (modeOf (channel.getChildFile ("instance.lock")), 0600);
}
