#include "app/DroppedFiles.h"

namespace bexmoor
{
DroppedFile readDroppedFile (const juce::String& item, const juce::String& thisHost)
{
    // file:/p, the short form of a local file URI, is the one the framework leaves as it is.
    const auto text = item.startsWithIgnoreCase ("file:") ? item.substring (5) : item;

    if (text.startsWithChar ('/'))
        return { juce::File (text), true };

    // What is left of file://HOST/p: the host, then the path.
    const auto slash = text.indexOfChar ('/');

    if (slash <= 0 || item.startsWithIgnoreCase ("file:"))
        return {};

    const auto host = text.substring (0, slash);
    const auto local = host.equalsIgnoreCase ("localhost") || (thisHost.isNotEmpty() && host.equalsIgnoreCase (thisHost));
    return { juce::File (text.substring (slash)), local };
}
}
