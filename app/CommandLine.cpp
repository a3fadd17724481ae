/*
 * Finds the first argument that names an openable recording. Text arguments go through usableFile,
 * which takes only paths starting with "/" or "~". firstRequested works on raw bytes, such as
 * those processArguments reads from /proc/self/cmdline: UTF-8 arguments take the same route, and
 * the others are resolved by absolutePathOf and checked by namesOpenableRecording with stat
 * instead of juce::File. The one-string overload splits into tokens and then uses the list
 * overload.
 */
#include "app/CommandLine.h"

#include "app/AcceptedFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace bexmoor
{
namespace
{
bool isUtf8 (const std::string& bytes)
{
    return juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size());
}

juce::File usableFile (const juce::String& argument)
{
    if (! (argument.startsWithChar ('/') || argument.startsWithChar ('~')))
        return {};

    const juce::File file (argument);
    return isOpenableRecording (file) ? file : juce::File();
}

// The absolute path of an argument that is not UTF-8, "~" or "~user" resolved as the
// framework does it for any other; empty when it is no absolute path.
std::string absolutePathOf (const std::string& argument)
{
    // An empty argument comes back empty, which callers read as no path; one starting with "/" is
    // already absolute.
    if (argument.empty() || argument[0] == '/')
        return argument;

    const auto slash = argument.find ('/');

    // Only "~" or "~user" followed by a slash is resolved, and that prefix must be UTF-8 so the
    // framework can expand it; the bytes from the slash on are appended unchanged.
    if (argument[0] != '~' || slash == std::string::npos || ! isUtf8 (argument.substr (0, slash)))
        return {};

    return juce::File (juce::String::fromUTF8 (argument.data(), (int) slash)).getFullPathName().toStdString()
         + argument.substr (slash);
}

// The same test as isOpenableRecording, on a name the framework cannot hold.
bool namesOpenableRecording (const std::string& path)
{
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is taken as the
    // name.
    const auto name = path.substr (path.rfind ('/') + 1);
    const auto dot = name.rfind ('.');

    // Only the extension, from the last dot on, must be UTF-8; the rest of the name may hold any
    // bytes.
    if (dot == std::string::npos || ! isUtf8 (name.substr (dot)))
        return false;

    struct stat info {};
    // The extension is tested on a juce::File made of "/x" and the extension alone, which the
    // framework can hold; stat then needs the full byte path to exist and not be a folder.
    return hasAcceptedExtension (juce::File ("/x" + juce::String::fromUTF8 (name.data() + dot, (int) (name.size() - dot))))
        && ::stat (path.c_str(), &info) == 0 && ! S_ISDIR (info.st_mode);
}
}

juce::File firstUsableFile (const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
        if (const auto file = usableFile (argument); file != juce::File())
            return file;

    return {};
}

juce::File firstUsableFile (const juce::String& commandLine)
{
    juce::StringArray tokens;
    // Quote characters keep a quoted path in one token; unquoted then strips them.
    tokens.addTokens (commandLine, " \n\r\t", "\"");

    for (auto& token : tokens)
        token = token.unquoted();

    return firstUsableFile (tokens);
}

Requested firstRequested (const std::vector<std::string>& arguments)
{
    for (const auto& argument : arguments)
    {
        if (isUtf8 (argument))
        {
            if (const auto file = usableFile (juce::String::fromUTF8 (argument.data(), (int) argument.size())); file != juce::File())
                return { file.getFullPathName().toStdString(), file };
        }
        else if (const auto path = absolutePathOf (argument); ! path.empty() && namesOpenableRecording (path))
        {
            // The file stays File(), so isUnreadable() is true and the window reports the name as
            // unreadable.
            return { path, {} };
        }
    }

    return {};
}

std::vector<std::string> processArguments()
{
    // Each argument ends with a zero byte; the first is the program's own name.
    std::ifstream in ("/proc/self/cmdline", std::ios::binary);
    const std::string all ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;

    for (size_t start = 0; start < all.size();)
    {
        // min covers a last argument with no closing zero byte, where find returns npos.
        const auto end = std::min (all.find ('\0', start), all.size());
        arguments.push_back (all.substr (start, end - start));
        start = end + 1;
    }

    if (! arguments.empty())
        arguments.erase (arguments.begin());

    return arguments;
}
}
