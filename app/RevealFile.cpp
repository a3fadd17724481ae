#include "app/RevealFile.h"

namespace bexmoor::reveal
{
namespace
{
int runAndWait (const juce::StringArray& arguments)
{
    // No pipes: the output goes to /dev/null, so nothing can fill up and block the child.
    juce::ChildProcess child;

    if (! child.start (arguments, 0))
        return -1;

    // dbus-send gives up after its own reply time-out; this wait only guards against a
    // program that never ends.
    if (! child.waitForProcessToFinish (10000))
        return -1;

    return (int) child.getExitCode();
}

bool startChild (const juce::StringArray& arguments)
{
    juce::ChildProcess child;

    if (! child.start (arguments, 0))
        return false;

    // xdg-open ends once it has handed the folder on, and is reaped here; one that is
    // still running counts as started. A missing program ends at once with 255.
    return ! child.waitForProcessToFinish (10000) || child.getExitCode() == 0;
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
}
