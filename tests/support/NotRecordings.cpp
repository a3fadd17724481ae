/*
 * Creates files that carry audio extensions but are pipes, links to /dev/zero, a folder or a
 * listening Unix socket, and keeps in all only those that were made. The destructor unblocks
 * readers stuck opening the pipes and closes the socket. resultWithin lets a test call code that
 * may block on such a file without blocking itself.
 */
#include "NotRecordings.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace testaudio
{
namespace
{
// A socket bound at folder/name; -1 when it could not be made. The folder is reached
// through a descriptor of its own, so a long folder path still fits the address.
int boundSocket (const juce::File& folder, const juce::String& name)
{
    const int dir = ::open (folder.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = "/proc/self/fd/" + juce::String (dir) + "/" + name;
    // strncpy stops one byte short and the address was zeroed, so the path stays terminated.
    std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
    // The socket counts as bound only when the open, socket, bind and listen steps all succeeded.
    const bool bound = dir >= 0 && s >= 0 && ::bind (s, (const sockaddr*) &address, sizeof (address)) == 0
                    && ::listen (s, 1) == 0;

    // The folder descriptor is needed only for bind; the socket file stays in the folder.
    if (dir >= 0)
        ::close (dir);

    if (! bound && s >= 0)
    {
        ::close (s);
        return -1;
    }

    return s;
}
} // namespace

NotRecordings::NotRecordings (const juce::File& folder)
{
    for (auto* extension : { "wav", "aif", "flac", "mp3" })
    {
        const auto pipe = folder.getChildFile (juce::String ("pipe.") + extension);
        // mkfifo fails when the name already exists, and the pipe is then left out of all.
        if (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) == 0)
            all.push_back ({ "a named pipe", pipe });
    }

    for (auto* extension : { "wav", "aif", "flac", "mp3" })
    {
        const auto zero = folder.getChildFile (juce::String ("zero.") + extension);
        // With false, an existing file of that name is not replaced, so creation fails and the
        // link is skipped.
        if (juce::File ("/dev/zero").createSymbolicLink (zero, false))
            all.push_back ({ "a link to /dev/zero", zero });
    }

    const auto directory = folder.getChildFile ("x.wav");
    if (directory.createDirectory())
        all.push_back ({ "a folder", directory });

    socket = boundSocket (folder, "socket.flac");
    if (socket >= 0)
        all.push_back ({ "a Unix socket", folder.getChildFile ("socket.flac") });
}

NotRecordings::~NotRecordings()
{
    for (const auto& thing : all)
    {
        const auto path = thing.file.getFullPathName().toRawUTF8();
        struct stat info {};

        // lstat keeps the /dev/zero links from being followed, so only pipes are touched.
        if (::lstat (path, &info) != 0 || ! S_ISFIFO (info.st_mode))
            continue;

        // Succeeds only while someone has the pipe open for reading, or waits to.
        const int writer = ::open (path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // Closing the writer at once gives the freed reader end of file.
        if (writer >= 0)
            ::close (writer);
    }

    if (socket >= 0)
        ::close (socket);
}

std::optional<bool> resultWithin (std::function<bool()> call, int seconds)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<bool> result;
    };

    // Held through a shared_ptr so that a thread still running after a timeout keeps its mutex and
    // result alive.
    auto shared = std::make_shared<Shared>();

    std::thread ([shared, call = std::move (call)]
    {
        const bool result = call();
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->result = result;
        shared->done.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock (shared->mutex);
    // The predicate covers a result set before the wait starts, and spurious wakeups; on timeout
    // the result is still empty.
    shared->done.wait_for (lock, std::chrono::seconds (seconds), [&] { return shared->result.has_value(); });
    return shared->result;
}
} // namespace testaudio
