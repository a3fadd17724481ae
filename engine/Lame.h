#pragma once

#include <juce_core/juce_core.h>

namespace bexmoor
{
// The MP3 encoder (libmp3lame), opened at run time and bound function by function,
// so that every other format works without it.
struct Lame
{
    using Handle = void*;

    Handle (*lame_init) () = nullptr;
    int (*lame_set_num_channels) (Handle, int) = nullptr;
    int (*lame_set_in_samplerate) (Handle, int) = nullptr;
    int (*lame_set_out_samplerate) (Handle, int) = nullptr;
    int (*lame_set_mode) (Handle, int) = nullptr;
    int (*lame_set_VBR) (Handle, int) = nullptr;
    int (*lame_set_brate) (Handle, int) = nullptr;
    int (*lame_set_quality) (Handle, int) = nullptr;
    void (*lame_set_write_id3tag_automatic) (Handle, int) = nullptr;
    int (*lame_init_params) (Handle) = nullptr;
    int (*lame_encode_buffer_ieee_float) (Handle, const float*, const float*, int, unsigned char*, int) = nullptr;
    int (*lame_encode_flush) (Handle, unsigned char*, int) = nullptr;
    size_t (*lame_get_lametag_frame) (Handle, unsigned char*, size_t) = nullptr;
    int (*lame_close) (Handle) = nullptr;

    juce::DynamicLibrary library;

    // The process's binding, searched for on the first call and kept for the whole run.
    static const Lame& get();

    bool isLoaded() const { return lame_close != nullptr; }

    // Where the encoder is looked for, in order: $BEXMOOR_LAME, libmp3lame.so.0 beside
    // the executable, then the system's libmp3lame.so.0 (Debian's libmp3lame0).
    static juce::StringArray candidates();

    // Binds the first candidate that opens and has all fourteen functions.
    explicit Lame (const juce::StringArray& candidatesInOrder);
    ~Lame();

    // For tests: while one lives, get() answers with the given binding instead.
    struct ScopedOverride
    {
        explicit ScopedOverride (const Lame& replacement);
        ~ScopedOverride();
    };

    JUCE_DECLARE_NON_COPYABLE (Lame)

private:
    bool bindAll();
    void unbindAll();
};
}
