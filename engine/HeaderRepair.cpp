#include "HeaderRepair.h"

#include "ChunkFit.h"
#include "HeaderBytes.h"
#include "RecordingInputStream.h"

namespace bexmoor
{
using namespace headerbytes;

namespace
{
constexpr juce::int64 lastChunkHeaderOffset = 0x3FFFFFF; // header walks stop here: cost must not grow with the file
constexpr juce::int64 max32 = 0xFFFFFFFF;

// The reader goes on past the audio, as far as the RIFF size reaches, and reads
// the chunks it finds there; they are held to the file like those before it.
void fitChunksAfterWavData (chunkfit::Scan& fit, bool isRf64, juce::int64 dataChunk, juce::int64 ds64Data)
{
    auto& in = fit.in;
    const auto riffEnd = [&] (juce::uint64 riffSize)
    {
        return riffSize >= (juce::uint64) fit.fileSize ? fit.fileSize : (juce::int64) riffSize + 8;
    };

    auto dataSize = (juce::int64) seenAt (in, fit.patches, dataChunk + 4, 4, false);
    auto end = riffEnd (seenAt (in, fit.patches, 4, 4, false));

    if (isRf64)
    {
        // The reader walks an RF64 file only when a whole ds64 comes first, and takes
        // its sizes (the data size only when above 0 as a signed number).
        if (ds64Data != 20 || le (in, 16, 4) < 28)
            return;

        end = riffEnd (seenAt (in, fit.patches, 20, 8, false));
        const auto dataSize64 = (juce::int64) seenAt (in, fit.patches, 28, 8, false);

        if (dataSize64 > 0)
            dataSize = dataSize64;
    }

    if (dataSize <= fit.fileSize)
        chunkfit::fitWavChunksFrom (fit, dataChunk + 8 + dataSize + (dataSize & 1), end);
}
} // namespace

//==============================================================================
BytePatches wavHeaderFixes (const juce::File& file)
{
    const auto fileSize = sizeOnDisk (file);
    RecordingInputStream fileStream (file);

    if (fileStream.failedToOpen())
        return {};

    // Buffered: a damaged header can hold a chunk every 8 bytes.
    juce::BufferedInputStream in (fileStream, 4096);

    const bool isRf64 = idAt (in, 0, "RF64");

    if (! (isRf64 || idAt (in, 0, "RIFF")) || ! idAt (in, 8, "WAVE"))
        return {};

    const auto riffSize32 = (juce::int64) le (in, 4, 4);
    // The ds64 sizes are unsigned: a recorder's all-ones placeholder is far beyond the file.
    juce::uint64 riffSize64 = 0, dataSize64 = 0;
    juce::int64 blockAlign = 0, ds64Data = -1;
    juce::int64 dataChunk = -1, dataSize32 = 0;

    // Chunks held to the file are kept even where the size repair gives up: the
    // reader walks the header all the same.
    BytePatches patches;
    chunkfit::Scan fit { in, fileSize, patches };
    bool readerStopped = false; // the reader reads no chunk after this point

    for (juce::int64 o = 12;;)
    {
        if (o + 8 > fileSize || o > lastChunkHeaderOffset)
            return patches;

        const auto chunk = chunkHeaderAt (in, o, false);
        readerStopped = readerStopped || chunkfit::wavReaderStopsAt (fit, o);

        if (chunk.is ("fmt "))
        {
            blockAlign = (juce::int64) le (in, o + 8 + 12, 2);
        }
        else if (chunk.is ("ds64"))
        {
            riffSize64 = le (in, o + 8, 8);
            dataSize64 = le (in, o + 16, 8);
            ds64Data = o + 8;
        }
        else if (chunk.is ("data"))
        {
            dataChunk = o;
            dataSize32 = chunk.size;
            break;
        }

        const auto size = readerStopped ? chunk.size : chunkfit::fitWavChunk (fit, o);

        if (chunk.size == max32)
            return patches;

        o += 8 + size + (size & 1);
    }

    const auto avail = fileSize - 8 - dataChunk;
    const auto declared = isRf64 ? dataSize64 : (juce::uint64) dataSize32;
    const bool plausible = declared != 0 && declared != (juce::uint64) max32 && declared <= (juce::uint64) avail;

    auto size = plausible ? (juce::int64) declared : avail;

    if (blockAlign >= 1)
        size -= size % blockAlign;

    // Beyond 4 GiB a RIFF's 32-bit fields cannot hold the real sizes. The low 32
    // bits would make the reader stop at an arbitrary point, so they get the
    // largest values that fit instead: the first 4 GiB of audio, in whole frames.
    const auto riffSizeThatFits = juce::jmin (fileSize - 8, max32);
    const auto dataSizeThatFits = size <= max32 ? size
                                  : blockAlign >= 1 ? max32 - max32 % blockAlign
                                                    : max32;

    if (plausible && avail >= dataSize32)
    {
        if (! isRf64 && (riffSize32 == 0 || riffSize32 + 8 > fileSize + 1))
            writeLE (patches, 4, (juce::uint64) riffSizeThatFits, 4);
    }
    else if (! isRf64)
    {
        writeLE (patches, dataChunk + 4, (juce::uint64) dataSizeThatFits, 4);
        writeLE (patches, 4, (juce::uint64) riffSizeThatFits, 4);
    }
    else
    {
        if (ds64Data >= 0)
        {
            writeLE (patches, ds64Data + 8, (juce::uint64) size, 8);

            // riffSize64 + 8 > file size + 1, without overflow.
            if (riffSize64 == 0 || riffSize64 > (juce::uint64) (fileSize - 7))
                writeLE (patches, ds64Data, (juce::uint64) (fileSize - 8), 8);
        }

        writeLE (patches, dataChunk + 4, (juce::uint64) juce::jmin (size, max32 - 1), 4);
    }

    if (! readerStopped)
        fitChunksAfterWavData (fit, isRf64, dataChunk, ds64Data);

    return patches;
}

//==============================================================================
bool aiffHeaderFixes (const juce::File& file, BytePatches& patches)
{
    const auto fileSize = sizeOnDisk (file);
    RecordingInputStream fileStream (file);

    if (fileStream.failedToOpen())
        return false;

    juce::BufferedInputStream in (fileStream, 4096);

    if (! idAt (in, 0, "FORM") || ! (idAt (in, 8, "AIFF") || idAt (in, 8, "AIFC")))
        return false;

    // The AIFF reader takes sizes as signed 32-bit numbers: from 2 GiB on it
    // would misread the file, so such a file is not opened at all.
    if (fileSize >= (juce::int64) 1 << 31)
        return false;

    const auto formSize = (juce::int64) be (in, 4, 4);
    chunkfit::Scan fit { in, fileSize, patches };
    juce::int64 commData = -1, numSampleFrames = 0, frameBytes = 0;
    juce::int64 ssnd = -1, ssndSize = 0, afterSsndHeader = 0;

    for (juce::int64 o = 12;;)
    {
        if (o + 8 > fileSize || o > lastChunkHeaderOffset)
            return false;

        const auto rest = fileSize - (o + 8);
        const auto chunk = chunkHeaderAt (in, o, true);
        const auto size = chunk.size;

        if (chunk.is ("COMM"))
        {
            if (size < 18 || size > rest)
                return false;

            const auto numChannels = (juce::int64) be (in, o + 8, 2);
            numSampleFrames = (juce::int64) be (in, o + 10, 4);
            frameBytes = numChannels * (juce::int64) be (in, o + 14, 2) / 8;
            commData = o + 8;
        }
        else if (chunk.is ("SSND"))
        {
            ssnd = o;
            ssndSize = size;
            afterSsndHeader = rest;
            break;
        }
        else if (size > rest)
        {
            return false;
        }
        else
        {
            chunkfit::fitAiffCounts (fit, o, size);
        }

        o += 8 + size + (size & 1);
    }

    if (commData < 0 || afterSsndHeader < 8)
        return false;

    if (afterSsndHeader < ssndSize)
    {
        writeBE32 (patches, ssnd + 4, (juce::uint64) afterSsndHeader);

        const auto offset = (juce::int64) be (in, ssnd + 8, 4);
        const auto frames = frameBytes != 0 ? (afterSsndHeader - offset - 8) / frameBytes : 0;

        if (frames < numSampleFrames)
            writeBE32 (patches, commData + 2, (juce::uint64) juce::jmax ((juce::int64) 0, frames));
    }

    if (formSize + 8 != fileSize && formSize + 9 != fileSize)
        writeBE32 (patches, 4, (juce::uint64) (fileSize - 8));

    // The reader goes on past the sound, as far as the FORM size (a signed 32-bit number) reaches.
    const auto ssndSeen = (juce::int64) seenAt (in, patches, ssnd + 4, 4, true);
    const auto formEnd = 8 + (juce::int64) (juce::int32) seenAt (in, patches, 4, 4, true);
    const auto soundOffset = (juce::int64) (juce::int32) be (in, ssnd + 8, 4); // signed, as the reader takes it
    const auto soundBytes = ssndSeen - 8 - juce::jmax ((juce::int64) 0, soundOffset);
    chunkfit::fitAiffChunksFrom (fit, ssnd + 8 + ssndSeen + (ssndSeen & 1), formEnd, soundBytes);
    return true;
}

//==============================================================================
HeaderFixStream::HeaderFixStream (std::unique_ptr<juce::InputStream> sourceToUse, BytePatches patchesToApply)
    : source (std::move (sourceToUse)), patches (std::move (patchesToApply))
{
}

HeaderFixStream::~HeaderFixStream() = default;

juce::int64 HeaderFixStream::getTotalLength() { return source->getTotalLength(); }
bool HeaderFixStream::isExhausted() { return source->isExhausted(); }
juce::int64 HeaderFixStream::getPosition() { return source->getPosition(); }
bool HeaderFixStream::setPosition (juce::int64 newPosition) { return source->setPosition (newPosition); }

int HeaderFixStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto start = source->getPosition();
    const auto got = source->read (destBuffer, maxBytesToRead);

    if (got < 1)
        return got;

    auto* dest = static_cast<juce::uint8*> (destBuffer);

    for (auto it = patches.lower_bound (start); it != patches.end() && it->first < start + got; ++it)
        dest[it->first - start] = it->second;

    return got;
}
} // namespace bexmoor
