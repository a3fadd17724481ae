/*
 * Encodes the reader's samples to 320 kb/s MP3 with LAME into a temporary file beside the target,
 * then moves that file into place. The empty string means success; any other return is a message
 * saying why it stopped. Steps run in a fixed order: configure the handle, init params, encode
 * each gain-scaled block, flush, rewrite the info frame at offset 0, close the stream, move the
 * file.
 */
#include "Mp3Export.h"

#include <cmath>
#include <vector>

#include "ExportFile.h"
#include "ExportStream.h"
#include "Lame.h"
#include "Texts.h"

namespace bexmoor
{
namespace
{
constexpr int blockSize = 65536;

// LAME's worst case for one call is 1.25 bytes per output sample plus 7,200; when it
// resamples up, one block of input gives more output samples than it had.
int outputBufferSize (double inRate, double outRate)
{
    // For 44.1 kHz in and 48 kHz out: 1.25 × 65536 × 48000 / 44100 ≈ 89164.6, ceiling 89165, plus
    // 7200 gives 96365 bytes.
    return (int) std::ceil (1.25 * blockSize * outRate / inRate) + 7200;
}

// Closes the encoder handle on every way out.
struct Encoder
{
    const Lame& lame;
    Lame::Handle handle;

    ~Encoder()
    {
        if (handle != nullptr)
            lame.lame_close (handle);
    }
};
}

juce::String renderMp3 (const AudioInfo& info,
                        juce::AudioFormatReader& reader,
                        const Plan& plan,
                        const OutputSpec& spec,
                        const juce::File& target,
                        const std::function<bool (double)>& progress)
{
    const auto& lame = Lame::get();
    if (! lame.isLoaded())
        return bx::tr ("The MP3 encoder is missing. Install the libmp3lame0 package, or pick WAV, AIFF or FLAC.");
    if (info.numChannels >= 3)
        return bx::tr ("MP3 holds mono or stereo only. Pick WAV, AIFF or FLAC for this file.");

    ExportFile temp (target);
    ExportStream stream (temp.getFile());
    if (! stream.openedOk())
        return bx::tr ("Can't write to %1.", target.getParentDirectory().getFullPathName());

    const auto refused = bx::tr ("The MP3 encoder can't take this file (%1).", info.describe());
    const auto diskFull = bx::tr ("Writing failed. Is the disk full?");

    // Declared after the stream, so the handle is closed before the stream and the file go.
    Encoder encoder { lame, lame.lame_init() };
    auto* handle = encoder.handle;
    if (handle == nullptr)
        return refused;

    // The output rate is truncated to int while the input rate is rounded, so a fractional input
    // rate such as 44099.6 reaches LAME as 44100.
    const int outRate = (int) spec.sampleRate;
    lame.lame_set_num_channels (handle, info.numChannels);
    lame.lame_set_in_samplerate (handle, (int) std::lround (info.sampleRate));
    lame.lame_set_out_samplerate (handle, outRate);
    lame.lame_set_mode (handle, info.numChannels == 1 ? 3 : 1); // mono, joint stereo
    lame.lame_set_VBR (handle, 0);
    lame.lame_set_brate (handle, 320);
    lame.lame_set_quality (handle, 2);
    lame.lame_set_write_id3tag_automatic (handle, 0);
    // Every setter above must come before this call; LAME reads them only here.
    if (lame.lame_init_params (handle) < 0)
        return refused;

    const int channels = info.numChannels;
    juce::AudioBuffer<float> buffer (channels, blockSize);
    std::vector<float> gains ((size_t) blockSize);
    const int bytesSize = outputBufferSize (info.sampleRate, outRate);
    std::vector<unsigned char> bytes ((size_t) bytesSize);

    for (juce::int64 pos = 0; pos < info.numSamples; pos += blockSize)
    {
        // The last block is shorter, holding only the samples left, so nothing past numSamples is
        // read or encoded.
        const int n = (int) juce::jmin ((juce::int64) blockSize, info.numSamples - pos);
        auto* const* samples = buffer.getArrayOfWritePointers();

        if (! reader.read (samples, channels, pos, n))
            return bx::tr ("Reading %1 failed.", info.file.getFileName());
        cleanSamples (samples, channels, 0, n);

        plan.gains (gains.data(), n, pos);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::multiply (samples[c], gains.data(), n);

        // For mono, samples[0] and samples[channels - 1] are the same channel, which LAME takes as
        // its only input.
        const int r = lame.lame_encode_buffer_ieee_float (handle, samples[0], samples[channels - 1], n,
                                                          bytes.data(), bytesSize);
        if (r < 0)
            return refused;
        if (! stream.write (bytes.data(), (size_t) r))
            return diskFull;

        // The fraction is reported after each block is written; a false return from progress stops
        // at that block.
        if (progress && ! progress ((double) (pos + n) / (double) info.numSamples))
            return "Cancelled.";
    }

    // The flush writes the samples LAME still buffers, into the same byte buffer.
    const int r = lame.lame_encode_flush (handle, bytes.data(), bytesSize);
    if (r < 0 || ! stream.write (bytes.data(), (size_t) r))
        return diskFull;

    // The info frame (length, seek table, encoder delay) replaces the placeholder the
    // encoder wrote first. A failure here shows in the stream's final check.
    const auto t = lame.lame_get_lametag_frame (handle, bytes.data(), (size_t) bytesSize);
    // The info frame is written only when its size fits the buffer and the seek to 0 succeeds;
    // otherwise it is skipped.
    if (t >= 1 && t <= (size_t) bytesSize && stream.setPosition (0))
        stream.write (bytes.data(), t);

    if (! stream.close())
        return diskFull;
    // The target is replaced only after the stream has closed without error.
    if (! moveIntoPlace (temp))
        return bx::tr ("Can't replace %1.", target.getFullPathName());
    return {};
}
}
