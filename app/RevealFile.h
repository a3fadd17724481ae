#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

// Shows a file in the desktop's file manager. The framework's own way runs a shell with
// the path pasted in unescaped, so a folder named "$(...)" would run commands: here every
// program is started from an argument list, and the path travels as a percent-escaped
// file URI that no program along the way reads as anything but a name.
namespace bexmoor::reveal
{
// Runs a program from an argument list and waits for it: its exit code, or -1 when it
// did not start or did not end within the wait.
using Run = std::function<int (const juce::StringArray& arguments)>;
// Starts a program from an argument list; true unless it could not start or ended
// with a failure.
using Start = std::function<bool (const juce::StringArray& arguments)>;

enum class Shown
{
    nothing,     // neither way worked
    fileManager, // a file manager answered over D-Bus and selects the file
    folder       // the file's folder was handed to xdg-open
};

// "file://" and the absolute path in UTF-8, every byte other than letters, digits,
// - . _ ~ and / written as %XX.
juce::String fileUri (const juce::File& file);

// An absolute path to a file that exists (not a folder): what SHOW IN FOLDER may show.
bool canShow (const juce::String& path);

// Asks the session's file manager to select the file (org.freedesktop.FileManager1
// ShowItems, through dbus-send); when none answers, opens the file's folder with
// xdg-open. It waits a few seconds for the answer, so call it off the message thread.
// `run` and `start` default to launch::start, which leaves no child to reap; tests hand
// in their own.
Shown showInFolder (const juce::File& file, const Run& run = {}, const Start& start = {});

// Shows files with showInFolder, each on a thread of its own that starts at once, so the
// message thread never waits for the desktop and no reveal waits behind another (xdg-open
// may run a file manager until it closes). A file whose reveal is still under way is not
// revealed twice, and at most maxUnderWay reveals run at a time. Destroying it abandons
// those under way at once: their programs run on, owned by the system, and nothing of them
// outlives the owner.
class Revealer
{
public:
    static constexpr size_t maxUnderWay = 4;

    Revealer();
    ~Revealer();

    // Called on the message thread; returns at once. False when nothing was started: the
    // file's reveal is still under way, or too many are.
    bool reveal (const juce::File& file);

private:
    class Reveal;
    std::vector<std::unique_ptr<Reveal>> underWay;

    JUCE_DECLARE_NON_COPYABLE (Revealer)
};
}
