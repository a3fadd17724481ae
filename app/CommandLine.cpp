#include "app/CommandLine.h"

#include "app/AcceptedFiles.h"

namespace bexmoor
{
juce::File firstUsableFile (const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
    {
        if (! (argument.startsWithChar ('/') || argument.startsWithChar ('~')))
            continue;

        const juce::File file (argument);

        if (isOpenableRecording (file))
            return file;
    }

    return {};
}

juce::File firstUsableFile (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \n\r\t", "\"");

    for (auto& token : tokens)
        token = token.unquoted();

    return firstUsableFile (tokens);
}
}
