/*
 * Translates English interface text to Spanish only while the language setting is 1, looking the
 * English wording up in a map built once from the rows table; for any other setting the key comes
 * back unchanged. The overloads with arguments translate first, then put their arguments in place
 * of %1 and %2.
 */
#include "Texts.h"

#include <atomic>
#include <map>

namespace bx
{
namespace
{
std::atomic<int> current { 0 };

struct Row
{
    const char* english;
    const char* spanish;
};

// English key, Spanish text.
const Row rows[] = {
    { "OPEN SET", "ABRIR SET" },
};

juce::String textOf (const char* utf8)
{
    return utf8 == nullptr ? juce::String() : juce::String (juce::CharPointer_UTF8 (utf8));
}

// juce::String's operator< compares code points, which orders like the UTF-8 bytes.
const std::map<juce::String, juce::String>& spanish()
{
    // A function-local static is built on first use, and C++ runs its initialisation once even
    // across threads; a duplicated English key keeps its last Spanish row.
    static const std::map<juce::String, juce::String> table = []
    {
        std::map<juce::String, juce::String> t;
        for (const auto& row : rows)
            t[textOf (row.english)] = textOf (row.spanish);
        return t;
    }();
    return table;
}
}

void setLanguage (int language) { current.store (language); }
int language() { return current.load(); }

juce::String tr (const char* key)
{
    auto text = textOf (key);
    if (current.load() != 1)
        return text;
    const auto& table = spanish();
    const auto found = table.find (text);
    // A key missing from the table comes back as its English wording, so text without a
    // translation still shows.
    return found == table.end() ? text : found->second;
}

juce::String tr (const char* key, const juce::String& a)
{
    return tr (key).replace ("%1", a);
}

juce::String tr (const char* key, const juce::String& a, const juce::String& b)
{
    return tr (key, a).replace ("%2", b);
}
}
