// JUCE 7.0.5's FLAC reader copies from every decoded frame as many channels as the
// stream's STREAMINFO declares, and scales them by its sample size. A damaged frame
// that carries fewer channels gives it channel buffers libFLAC did not fill for that
// frame (memory from an earlier frame, or none at all); one with another sample size
// is scaled wrongly. The reader's own libFLAC decoder is therefore set up through
// this file: the link routes its calls to FLAC__stream_decoder_init_stream and
// FLAC__stream_decoder_delete here (ld --wrap, see CMakeLists.txt), and a frame that
// does not match the STREAMINFO ends the decoding there, so the reader's audio ends
// at that frame (it reads silence after it). A frame longer than the STREAMINFO's
// largest block size is refused too: it would let a few bytes stand for more audio
// than the stream can hold. What was refused is recorded (FlacFrameCheck.h), so the
// opening can refuse a stream none of whose frames match and the analysis can end a
// set where its readable audio ends. Valid streams pay one comparison per frame.
#include "FlacFrameCheck.h"

#include <FLAC/stream_decoder.h>

#include <map>
#include <utility>
#include <memory>
#include <mutex>

// JUCE declares libFLAC's types inside a namespace of its own, so its callbacks have
// other (identical) C types than the ones libFLAC's header gives here; the sanitizer's
// check of function types is off for the calls that pass them through.
#if defined(__clang__)
 #define BEXMOOR_PASSES_CALLBACKS __attribute__ ((no_sanitize ("function")))
#else
 #define BEXMOOR_PASSES_CALLBACKS
#endif

namespace
{
// The reader's callbacks and data, and what the STREAMINFO declared (0 until read).
struct Checked
{
    FLAC__StreamDecoderReadCallback read;
    FLAC__StreamDecoderSeekCallback seek;
    FLAC__StreamDecoderTellCallback tell;
    FLAC__StreamDecoderLengthCallback length;
    FLAC__StreamDecoderEofCallback eof;
    FLAC__StreamDecoderWriteCallback write;
    FLAC__StreamDecoderMetadataCallback metadata;
    FLAC__StreamDecoderErrorCallback error;
    void* clientData;
    std::shared_ptr<bexmoor::FlacFrames> frames;
    unsigned channels = 0;
    unsigned bitsPerSample = 0;
    unsigned maxBlockSize = 0;
    juce::int64 nextSample = -1; // after the last frame delivered; -1 before the first
};

thread_local std::shared_ptr<bexmoor::FlacFrames> lastFrames;

juce::int64 firstSampleOf (const FLAC__Frame& frame)
{
    return frame.header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
               ? (juce::int64) frame.header.number.sample_number
               : (juce::int64) frame.header.number.frame_number * (juce::int64) frame.header.blocksize;
}

// Decoders are made and deleted on many threads at once (one reader per analysis thread).
std::mutex decodersLock;

std::map<const FLAC__StreamDecoder*, std::unique_ptr<Checked>>& checkedDecoders()
{
    static std::map<const FLAC__StreamDecoder*, std::unique_ptr<Checked>> decoders;
    return decoders;
}

Checked& of (void* data) { return *static_cast<Checked*> (data); }

BEXMOOR_PASSES_CALLBACKS FLAC__StreamDecoderWriteStatus checkedWrite (const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* data)
{
    auto& c = of (data);

    if (c.channels != 0
        && (frame->header.channels != c.channels || frame->header.bits_per_sample != c.bitsPerSample
            || frame->header.blocksize > c.maxBlockSize))
    {
        ++c.frames->refused;

        if (const auto at = c.nextSample; at >= 0)
        {
            auto earliest = c.frames->readableTo.load();

            while ((earliest < 0 || at < earliest) && ! c.frames->readableTo.compare_exchange_weak (earliest, at))
            {
            }
        }

        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    ++c.frames->delivered;
    c.nextSample = firstSampleOf (*frame) + (juce::int64) frame->header.blocksize;
    return c.write (decoder, frame, buffer, c.clientData);
}

BEXMOOR_PASSES_CALLBACKS void checkedMetadata (const FLAC__StreamDecoder* decoder, const FLAC__StreamMetadata* metadata, void* data)
{
    auto& c = of (data);

    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
    {
        c.channels = metadata->data.stream_info.channels;
        c.bitsPerSample = metadata->data.stream_info.bits_per_sample;
        c.maxBlockSize = metadata->data.stream_info.max_blocksize;
    }

    if (c.metadata != nullptr)
        c.metadata (decoder, metadata, c.clientData);
}

// The other callbacks pass straight through with the reader's own data.
BEXMOOR_PASSES_CALLBACKS FLAC__StreamDecoderReadStatus checkedRead (const FLAC__StreamDecoder* d, FLAC__byte buffer[], size_t* bytes, void* data)
{
    return of (data).read (d, buffer, bytes, of (data).clientData);
}

BEXMOOR_PASSES_CALLBACKS FLAC__StreamDecoderSeekStatus checkedSeek (const FLAC__StreamDecoder* d, FLAC__uint64 offset, void* data)
{
    return of (data).seek (d, offset, of (data).clientData);
}

BEXMOOR_PASSES_CALLBACKS FLAC__StreamDecoderTellStatus checkedTell (const FLAC__StreamDecoder* d, FLAC__uint64* offset, void* data)
{
    return of (data).tell (d, offset, of (data).clientData);
}

BEXMOOR_PASSES_CALLBACKS FLAC__StreamDecoderLengthStatus checkedLength (const FLAC__StreamDecoder* d, FLAC__uint64* length, void* data)
{
    return of (data).length (d, length, of (data).clientData);
}

BEXMOOR_PASSES_CALLBACKS FLAC__bool checkedEof (const FLAC__StreamDecoder* d, void* data)
{
    return of (data).eof (d, of (data).clientData);
}

BEXMOOR_PASSES_CALLBACKS void checkedError (const FLAC__StreamDecoder* d, FLAC__StreamDecoderErrorStatus status, void* data)
{
    of (data).error (d, status, of (data).clientData);
}
} // namespace

extern "C"
{
FLAC__StreamDecoderInitStatus __real_FLAC__stream_decoder_init_stream (
    FLAC__StreamDecoder*, FLAC__StreamDecoderReadCallback, FLAC__StreamDecoderSeekCallback,
    FLAC__StreamDecoderTellCallback, FLAC__StreamDecoderLengthCallback, FLAC__StreamDecoderEofCallback,
    FLAC__StreamDecoderWriteCallback, FLAC__StreamDecoderMetadataCallback, FLAC__StreamDecoderErrorCallback, void*);
void __real_FLAC__stream_decoder_delete (FLAC__StreamDecoder*);

FLAC__StreamDecoderInitStatus __wrap_FLAC__stream_decoder_init_stream (
    FLAC__StreamDecoder* decoder, FLAC__StreamDecoderReadCallback read, FLAC__StreamDecoderSeekCallback seek,
    FLAC__StreamDecoderTellCallback tell, FLAC__StreamDecoderLengthCallback length, FLAC__StreamDecoderEofCallback eof,
    FLAC__StreamDecoderWriteCallback write, FLAC__StreamDecoderMetadataCallback metadata,
    FLAC__StreamDecoderErrorCallback error, void* clientData)
{
    // libFLAC requires read, write and error; the others are optional and stay so.
    if (decoder == nullptr || read == nullptr || write == nullptr || error == nullptr)
        return __real_FLAC__stream_decoder_init_stream (decoder, read, seek, tell, length, eof, write, metadata, error,
                                                        clientData);

    auto frames = std::make_shared<bexmoor::FlacFrames>();
    auto checked = std::make_unique<Checked> (Checked { read, seek, tell, length, eof, write, metadata, error, clientData, frames });
    auto* data = checked.get();
    lastFrames = std::move (frames);

    {
        const std::lock_guard<std::mutex> hold (decodersLock);
        checkedDecoders()[decoder] = std::move (checked);
    }

    return __real_FLAC__stream_decoder_init_stream (decoder, checkedRead,
                                                    seek != nullptr ? checkedSeek : nullptr,
                                                    tell != nullptr ? checkedTell : nullptr,
                                                    length != nullptr ? checkedLength : nullptr,
                                                    eof != nullptr ? checkedEof : nullptr,
                                                    checkedWrite, checkedMetadata, checkedError, data);
}

void __wrap_FLAC__stream_decoder_delete (FLAC__StreamDecoder* decoder)
{
    // Taken out before the decoder goes: its address may be reused by another thread at once.
    std::unique_ptr<Checked> checked;

    {
        const std::lock_guard<std::mutex> hold (decodersLock);
        auto& decoders = checkedDecoders();

        if (auto found = decoders.find (decoder); found != decoders.end())
        {
            checked = std::move (found->second);
            decoders.erase (found);
        }
    }

    __real_FLAC__stream_decoder_delete (decoder);
}
}

std::shared_ptr<bexmoor::FlacFrames> bexmoor::takeFlacFramesOfLastDecoder()
{
    return std::exchange (lastFrames, nullptr);
}
