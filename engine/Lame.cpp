/*
 * Finds the MP3 encoder library at run time and binds its functions. get() first checks a test
 * override held in a shared atomic pointer; otherwise it builds one binding on its first call from
 * candidates() and keeps it. The constructor tries each candidate in order and keeps the first
 * library whose fourteen functions all resolve, closing the others. Because bindAll clears every
 * pointer when any one is missing, a rejected library leaves isLoaded() false.
 */
#include "Lame.h"

#include <atomic>

namespace bexmoor
{
namespace
{
// get() reads this on every call, so an override applies even after the static binding exists.
// ScopedOverride's destructor sets it back to null, not to an earlier override.
std::atomic<const Lame*> replacementForTests { nullptr };

const char* const systemName = "libmp3lame.so.0";

template <typename Function>
bool bind (juce::DynamicLibrary& library, Function& pointer, const char* name)
{
    // The void* from getFunction is cast to the field's exact pointer type; it is null when the
    // symbol is absent.
    pointer = reinterpret_cast<Function> (library.getFunction (name));
    return pointer != nullptr;
}
}

const Lame& Lame::get()
{
    if (auto* replacement = replacementForTests.load())
        return *replacement;

    // Built once, on the first call, even if that search finds nothing; a failed search leaves
    // isLoaded() false for the rest of the run.
    static const Lame binding (candidates());
    return binding;
}

juce::StringArray Lame::candidates()
{
    juce::StringArray list;
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("BEXMOOR_LAME", {});
    // An unset or empty variable adds no candidate.
    if (fromEnvironment.isNotEmpty())
        list.add (fromEnvironment);

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    list.add (executable.getSiblingFile (systemName).getFullPathName());
    list.add (systemName); // a bare name: the dynamic loader's own search
    return list;
}

Lame::Lame (const juce::StringArray& candidatesInOrder)
{
    for (const auto& candidate : candidatesInOrder)
    {
        // Paths must name an existing file; a bare library name goes to the loader.
        if (candidate.containsChar ('/') && ! juce::File (candidate).existsAsFile())
            continue;
        if (candidate.isEmpty() || ! library.open (candidate))
            continue;
        if (bindAll())
            return;
        // bindAll has already reset the pointers, so closing here leaves nothing that points into
        // this library.
        library.close();
    }
}

Lame::~Lame()
{
    library.close();
}

bool Lame::bindAll()
{
    // In this order; the first missing function rejects the library.
    const bool complete = bind (library, lame_init, "lame_init")
        && bind (library, lame_set_num_channels, "lame_set_num_channels")
        && bind (library, lame_set_in_samplerate, "lame_set_in_samplerate")
        && bind (library, lame_set_out_samplerate, "lame_set_out_samplerate")
        && bind (library, lame_set_mode, "lame_set_mode")
        && bind (library, lame_set_VBR, "lame_set_VBR")
        && bind (library, lame_set_brate, "lame_set_brate")
        && bind (library, lame_set_quality, "lame_set_quality")
        && bind (library, lame_set_write_id3tag_automatic, "lame_set_write_id3tag_automatic")
        && bind (library, lame_init_params, "lame_init_params")
        && bind (library, lame_encode_buffer_ieee_float, "lame_encode_buffer_ieee_float")
        && bind (library, lame_encode_flush, "lame_encode_flush")
        && bind (library, lame_get_lametag_frame, "lame_get_lametag_frame")
        && bind (library, lame_close, "lame_close");
    if (! complete)
        unbindAll();
    return complete;
}

void Lame::unbindAll()
{
    // Pointers into a library about to be closed must not survive it.
    lame_init = nullptr;
    lame_set_num_channels = nullptr;
    lame_set_in_samplerate = nullptr;
    lame_set_out_samplerate = nullptr;
    lame_set_mode = nullptr;
    lame_set_VBR = nullptr;
    lame_set_brate = nullptr;
    lame_set_quality = nullptr;
    lame_set_write_id3tag_automatic = nullptr;
    lame_init_params = nullptr;
    lame_encode_buffer_ieee_float = nullptr;
    lame_encode_flush = nullptr;
    lame_get_lametag_frame = nullptr;
    lame_close = nullptr;
}

Lame::ScopedOverride::ScopedOverride (const Lame& replacement)
{
    replacementForTests.store (&replacement);
}

Lame::ScopedOverride::~ScopedOverride()
{
    replacementForTests.store (nullptr);
}
}
