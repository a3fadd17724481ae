#include "app/RevealFile.h"

#include "engine/Launch.h"

#include <algorithm>

namespace bexmoor::reveal
{
namespace
{
// dbus-send gives up after its own reply time-out; the wait only guards against a
// program that never ends, which then runs on without being waited for.
constexpr int waitMs = 10000;

int runAndWait (const juce::StringArray& arguments)
{
    const auto result = launch::start (arguments, waitMs);
    return result >= 0 ? result : -1;
}

bool startChild (const juce::StringArray& arguments)
{
    // xdg-open ends once it has handed the folder on; one that is still running counts as
    // started. A missing program ends at once with 255.
    const auto result = launch::start (arguments, waitMs);
    return result == 0 || result == launch::stillRunning;
}

bool isPlain (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}
}

juce::String fileUri (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    juce::String uri ("file://");
    const char* const hex = "0123456789ABCDEF";

    for (const char c : path)
    {
        if (isPlain (c))
        {
            uri << c;
        }
        else
        {
            const auto byte = (unsigned char) c;
            uri << '%' << hex[byte >> 4] << hex[byte & 15];
        }
    }

    return uri;
}

bool canShow (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

Shown showInFolder (const juce::File& file, const Run& run, const Start& start)
{
    const auto& runChild = run ? run : Run (runAndWait);
    const auto& startProgram = start ? start : Start (startChild);

    // --print-reply makes dbus-send wait for the answer, so its exit code says whether a
    // file manager took the request.
    const juce::StringArray showItems { "dbus-send",
                                        "--session",
                                        "--print-reply",
                                        "--reply-timeout=3000",
                                        "--dest=org.freedesktop.FileManager1",
                                        "--type=method_call",
                                        "/org/freedesktop/FileManager1",
                                        "org.freedesktop.FileManager1.ShowItems",
                                        "array:string:" + fileUri (file),
                                        "string:" };

    if (runChild (showItems) == 0)
        return Shown::fileManager;

    if (startProgram ({ "xdg-open", fileUri (file.getParentDirectory()) }))
        return Shown::folder;

    return Shown::nothing;
}

class Revealer::Reveal : public juce::Thread
{
public:
    explicit Reveal (const juce::File& fileToShow) : juce::Thread ("Reveal"), file (fileToShow) {}

    // Ends within one short slice of the launcher's wait, so this never waits on a program.
    ~Reveal() override { stopThread (-1); }

    void run() override { showInFolder (file); }

    const juce::File file;
};

Revealer::Revealer() = default;

Revealer::~Revealer()
{
    // All are asked first, so together they end within one slice.
    for (auto& r : underWay)
        r->signalThreadShouldExit();
}

bool Revealer::reveal (const juce::File& file)
{
    underWay.erase (std::remove_if (underWay.begin(), underWay.end(), [] (const auto& r) { return ! r->isThreadRunning(); }),
                    underWay.end());

    const auto same = [&] (const auto& r) { return r->file == file; };

    if (underWay.size() >= maxUnderWay || std::any_of (underWay.begin(), underWay.end(), same))
        return false;

    underWay.push_back (std::make_unique<Reveal> (file));
    underWay.back()->startThread();
    return true;
}
}
