#include "app/CommandLine.h"

#include "app/AcceptedFiles.h"

namespace bexmoor
{
juce::File firstUsableFile (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \n\r\t", "\"");

    for (auto token : tokens)
    {
        token = token.unquoted();

        if (! (token.startsWithChar ('/') || token.startsWithChar ('~')))
            continue;

        const juce::File file (token);

        if (isOpenableRecording (file))
            return file;
    }

    return {};
}
}
