#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

namespace bexmoor
{
// One running Bexmoor per user. The first instance holds a lock file and listens on a
// Unix socket, both in a folder only the user can reach ($XDG_RUNTIME_DIR/Bexmoor, mode
// 0700); a later start finds the lock taken and hands its arguments over the socket, each
// one as it stands, ended by a zero byte. The lock dies with its process, so a crashed
// instance never blocks the next start, and the socket it left behind is replaced.
class SingleInstance
{
public:
    enum class Role
    {
        first,     // this process holds the lock and listens
        forwarded, // another instance runs and has taken our arguments
        alone      // no channel could be made or reached: run on our own
    };

    // folder: where the lock and the socket live; runtimeFolder() for the program.
    // Arguments travel as bytes, as the system passed them: a name need not be UTF-8.
    using Arguments = std::vector<std::string>;

    // received is called on the message thread with the arguments of each later start
    // that arrived whole within 64 KiB.
    SingleInstance (const juce::File& folder, std::function<void (const Arguments&)> received);
    ~SingleInstance();

    // Takes the lock and listens, or hands arguments to the instance holding it.
    Role start (const Arguments& arguments);

    // $XDG_RUNTIME_DIR/Bexmoor, or a private folder in /tmp when the variable is unset.
    static juce::File runtimeFolder();

private:
    class Listener;

    bool prepareFolder() const;
    bool forward (const Arguments& arguments) const;

    const juce::File folder;
    const std::function<void (const Arguments&)> received;
    int lockFd = -1;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};
}
