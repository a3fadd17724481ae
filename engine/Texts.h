#pragma once

#include <juce_core/juce_core.h>

// Every text a user sees is written as its English wording and passed through
// bx::tr when it is shown; Spanish comes from a fixed table.
namespace bx
{
// 0 English, 1 Spanish; any other value reads as English. Written by the main component only.
void setLanguage (int language);
int language();

juce::String tr (const char* key);
juce::String tr (const char* key, const juce::String& a);
juce::String tr (const char* key, const juce::String& a, const juce::String& b);
}
