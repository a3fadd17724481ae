#include "ChunkFit.h"

#include "HeaderBytes.h"
#include "Utf8Check.h"
#include "XmlNesting.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

namespace bexmoor::chunkfit
{
using namespace headerbytes;

namespace
{
// The reader skips a chunk or sub-chunk whose name it does not know, keeping its
// size; one byte of the name is enough (a damaged header may hold thousands).
void hideChunk (Scan& scan, juce::int64 offset)
{
    scan.patches[offset] = (juce::uint8) '-';
}

// A size whose chunk (with its pad byte) runs past the end of the file becomes
// the even number of bytes the file holds: the readers step over odd sizes plus
// one, and a step past the end keeps some of their loops turning for ever.
juce::int64 fitSize (Scan& scan, juce::int64 offset, juce::int64 size, bool bigEndian)
{
    const auto rest = scan.fileSize - (offset + 8);

    if (size + (size & 1) <= rest)
        return size;

    const auto fitted = rest - (rest & 1);

    if (bigEndian)
        writeBE (scan.patches, offset + 4, (juce::uint64) fitted, 4);
    else
        writeLE (scan.patches, offset + 4, (juce::uint64) fitted, 4);

    return fitted;
}

// A count above the number of entries that fit is lowered to that number.
void capCount (Scan& scan, juce::int64 at, int numBytes, bool bigEndian, juce::int64 fits)
{
    if ((juce::int64) readAt (scan.in, at, numBytes, bigEndian) <= fits)
        return;

    if (bigEndian)
        writeBE (scan.patches, at, (juce::uint64) fits, numBytes);
    else
        writeLE (scan.patches, at, (juce::uint64) fits, numBytes);
}

// LIST/adtl: a label, note or text sub-chunk shorter than its fixed fields gives
// the reader a negative text length, and it then reads the rest of the file for
// each such sub-chunk. Those are hidden; the walk steps as the reader does, with
// its 32-bit sums.
void fitAdtl (Scan& scan, juce::int64 p, juce::int64 end)
{
    while (p < end && p + 8 <= scan.fileSize)
    {
        const auto sub = chunkHeaderAt (scan.in, p, false);
        const auto length = (juce::uint32) sub.size;
        const juce::uint32 fixedFields = sub.is ("labl") || sub.is ("note") ? 4 : sub.is ("ltxt") ? 20 : 0;

        if (fixedFields > 0 && (juce::uint32) (length - fixedFields) >= 0x80000000u)
            hideChunk (scan, p);

        p += 8 + (juce::int64) (juce::uint32) (length + (length & 1));
    }
}

// The INFO items JUCE's WAV reader takes, by its names for them.
const char* const infoTypes[] = {
    juce::WavAudioFormat::riffInfoArchivalLocation, juce::WavAudioFormat::riffInfoArtist,
    juce::WavAudioFormat::riffInfoBaseURL, juce::WavAudioFormat::riffInfoCinematographer,
    juce::WavAudioFormat::riffInfoComment, juce::WavAudioFormat::riffInfoComments,
    juce::WavAudioFormat::riffInfoComment2, juce::WavAudioFormat::riffInfoCommissioned,
    juce::WavAudioFormat::riffInfoCopyright, juce::WavAudioFormat::riffInfoCostumeDesigner,
    juce::WavAudioFormat::riffInfoCountry, juce::WavAudioFormat::riffInfoCropped,
    juce::WavAudioFormat::riffInfoDateCreated, juce::WavAudioFormat::riffInfoDateTimeOriginal,
    juce::WavAudioFormat::riffInfoDefaultAudioStream, juce::WavAudioFormat::riffInfoDimension,
    juce::WavAudioFormat::riffInfoDirectory, juce::WavAudioFormat::riffInfoDistributedBy,
    juce::WavAudioFormat::riffInfoDotsPerInch, juce::WavAudioFormat::riffInfoEditedBy,
    juce::WavAudioFormat::riffInfoEighthLanguage, juce::WavAudioFormat::riffInfoEncodedBy,
    juce::WavAudioFormat::riffInfoEndTimecode, juce::WavAudioFormat::riffInfoEngineer,
    juce::WavAudioFormat::riffInfoFifthLanguage, juce::WavAudioFormat::riffInfoFirstLanguage,
    juce::WavAudioFormat::riffInfoFourthLanguage, juce::WavAudioFormat::riffInfoGenre,
    juce::WavAudioFormat::riffInfoKeywords, juce::WavAudioFormat::riffInfoLanguage,
    juce::WavAudioFormat::riffInfoLength, juce::WavAudioFormat::riffInfoLightness,
    juce::WavAudioFormat::riffInfoLocation, juce::WavAudioFormat::riffInfoLogoIconURL,
    juce::WavAudioFormat::riffInfoLogoURL, juce::WavAudioFormat::riffInfoMedium,
    juce::WavAudioFormat::riffInfoMoreInfoBannerImage, juce::WavAudioFormat::riffInfoMoreInfoBannerURL,
    juce::WavAudioFormat::riffInfoMoreInfoText, juce::WavAudioFormat::riffInfoMoreInfoURL,
    juce::WavAudioFormat::riffInfoMusicBy, juce::WavAudioFormat::riffInfoNinthLanguage,
    juce::WavAudioFormat::riffInfoNumberOfParts, juce::WavAudioFormat::riffInfoOrganisation,
    juce::WavAudioFormat::riffInfoPart, juce::WavAudioFormat::riffInfoProducedBy,
    juce::WavAudioFormat::riffInfoProductName, juce::WavAudioFormat::riffInfoProductionDesigner,
    juce::WavAudioFormat::riffInfoProductionStudio, juce::WavAudioFormat::riffInfoRate,
    juce::WavAudioFormat::riffInfoRated, juce::WavAudioFormat::riffInfoRating,
    juce::WavAudioFormat::riffInfoRippedBy, juce::WavAudioFormat::riffInfoSecondaryGenre,
    juce::WavAudioFormat::riffInfoSecondLanguage, juce::WavAudioFormat::riffInfoSeventhLanguage,
    juce::WavAudioFormat::riffInfoSharpness, juce::WavAudioFormat::riffInfoSixthLanguage,
    juce::WavAudioFormat::riffInfoSoftware, juce::WavAudioFormat::riffInfoSoundSchemeTitle,
    juce::WavAudioFormat::riffInfoSource, juce::WavAudioFormat::riffInfoSourceFrom,
    juce::WavAudioFormat::riffInfoStarring_ISTR, juce::WavAudioFormat::riffInfoStarring_STAR,
    juce::WavAudioFormat::riffInfoStartTimecode, juce::WavAudioFormat::riffInfoStatistics,
    juce::WavAudioFormat::riffInfoSubject, juce::WavAudioFormat::riffInfoTapeName,
    juce::WavAudioFormat::riffInfoTechnician, juce::WavAudioFormat::riffInfoThirdLanguage,
    juce::WavAudioFormat::riffInfoTimeCode, juce::WavAudioFormat::riffInfoTitle,
    juce::WavAudioFormat::riffInfoTrackNo, juce::WavAudioFormat::riffInfoTrackNumber,
    juce::WavAudioFormat::riffInfoURL, juce::WavAudioFormat::riffInfoVegasVersionMajor,
    juce::WavAudioFormat::riffInfoVegasVersionMinor, juce::WavAudioFormat::riffInfoVersion,
    juce::WavAudioFormat::riffInfoWatermarkURL, juce::WavAudioFormat::riffInfoWrittenBy,
    juce::WavAudioFormat::riffInfoYear,
};

// The reader's name for an INFO item id (it compares the id in upper case), or null.
const char* infoTypeOf (const ChunkHeader& item)
{
    for (auto* type : infoTypes)
    {
        bool same = true;
        for (int i = 0; i < 4 && same; ++i)
            same = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) (juce::uint8) item.id[i]) == (juce::juce_wchar) type[i];

        if (same)
            return type;
    }

    return nullptr;
}

// LIST/INFO: the reader reads each item it knows for exactly the length the item
// gives, and one it does not know not at all, and then takes the next bytes for the
// next item. After an odd length (whose pad byte it does not step over) or an item
// it does not know, every later item would be lost or misread. So an odd length
// followed by its zero pad byte is shown one longer (the value ends at the zero
// either way), and an unknown item is shown under the name of the next known one,
// whose own value then replaces what it read. The walk follows the reader's steps.
void fitInfo (Scan& scan, juce::int64 p, juce::int64 end)
{
    struct Item
    {
        juce::int64 at, length;
        const char* type;
    };

    std::vector<Item> items;

    while (p < end && p + 8 <= scan.fileSize && items.size() < 4096)
    {
        const auto item = chunkHeaderAt (scan.in, p, false);
        const auto length = juce::jmin (end - (p + 4), (juce::int64) (juce::int32) (juce::uint32) item.size);

        if (end - (p + 4) <= 0 || length <= 0)
            break;

        items.push_back ({ p, length, infoTypeOf (item) });
        p += 8 + length;

        if ((length & 1) != 0 && p < end && readAt (scan.in, p, 1, false) == 0)
            ++p;
    }

    for (size_t i = 0; i < items.size(); ++i)
    {
        auto& item = items[i];

        if (item.type == nullptr)
        {
            for (auto j = i + 1; j < items.size() && item.type == nullptr; ++j)
                item.type = items[j].type;

            if (item.type == nullptr)
                return; // nothing the reader knows comes after it

            for (int k = 0; k < 4; ++k)
                scan.patches[item.at + k] = (juce::uint8) item.type[k];
        }

        const auto next = item.at + 8 + item.length;

        if ((item.length & 1) != 0 && next < end && readAt (scan.in, next, 1, false) == 0)
            writeLE (scan.patches, item.at + 4, (juce::uint64) item.length + 1, 4);
    }
}

// AIFF "cate": the reader walks its bytes after the first four in steps of 50, 118 or
// 168, tests three bytes at each stop (also the last byte or two of the chunk and the
// byte after), and takes the rest of the chunk from a stop that starts a tag as UTF-8
// text. The walk is followed here; a chunk where it would read past the bytes or take
// text that is not UTF-8 is hidden from the reader.
bool cateReadsPastItsBytes (Scan& scan, juce::int64 offset, juce::int64 size)
{
    if (size < 4)
        return true; // its text length would be negative: the rest of the file

    if (size > (1 << 20))
        return true; // no category list comes near; the walk below reads it all

    juce::MemoryBlock bytes;
    const auto n = (int) size - 4;

    if (! scan.in.setPosition (offset + 12) || scan.in.readIntoMemoryBlock (bytes, n) != (size_t) n)
        return true;

    const auto* d = static_cast<const juce::uint8*> (bytes.getData());
    const auto isTag = [&] (int at)
    {
        return d[at] >= 'A' && d[at] <= 'Z' && d[at + 1] >= 'a' && d[at + 1] <= 'z' && d[at + 2] >= 'a' && d[at + 2] <= 'z';
    };

    static const char* const appleGenres[] = { "Rock/Blues", "Electronic/Dance", "Jazz", "Urban", "World/Ethnic",
                                               "Cinematic/New Age", "Orchestral", "Country/Folk", "Experimental",
                                               "Other Genre" };

    for (int at = 0; at < n;)
    {
        if (at + 3 > n)
            return true;

        bool isGenre = false;

        if (isTag (at))
        {
            const auto textEnd = (int) (std::find (d + at, d + n, 0) - d);

            if (! isWellFormedUtf8 (d + at, (size_t) (textEnd - at)))
                return true;

            for (auto* genre : appleGenres)
                isGenre = isGenre || (std::strlen (genre) == (size_t) (textEnd - at) && std::memcmp (genre, d + at, (size_t) (textEnd - at)) == 0);
        }

        at += isGenre ? 118 : 50;

        if (at < n && d[at] == 0)
        {
            if (at + 52 < n && isTag (at + 50))        at += 50;
            else if (at + 120 < n && isTag (at + 118)) at += 118;
            else if (at + 170 < n && isTag (at + 168)) at += 168;
        }
    }

    return false;
}

// The chunks JUCE's WAV reader reads; at an empty chunk of any other name it stops.
bool wavReaderReads (const ChunkHeader& h)
{
    for (auto* id : { "fmt ", "data", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
        if (h.is (id))
            return true;

    return false;
}

// AIFF markers and comments: count entries from the chunk's data + 2, each a fixed
// part and a text whose length the entry gives; entries that do not end inside
// the chunk are not counted.
template <typename EntryEnd>
void fitAiffEntries (Scan& scan, juce::int64 offset, juce::int64 size, EntryEnd entryEnd)
{
    if (size < 2) // no room for the count: the reader would take the next chunk's bytes as one
    {
        hideChunk (scan, offset);
        return;
    }

    const auto count = (juce::int64) be (scan.in, offset + 8, 2);
    const auto end = offset + 8 + size;
    juce::int64 fits = 0;

    for (auto p = offset + 10; fits < count;)
    {
        const auto next = entryEnd (p);

        if (next > end)
            break;

        ++fits;
        p = next;
    }

    capCount (scan, offset + 8, 2, true, fits);
}
} // namespace

juce::int64 fitWavChunk (Scan& scan, juce::int64 offset)
{
    const auto h = chunkHeaderAt (scan.in, offset, false);
    const auto size = fitSize (scan, offset, h.size, false);

    if (h.is ("cue ") && size >= 4)
        capCount (scan, offset + 8, 4, false, (size - 4) / 24); // 4-byte count, 24-byte cue points
    else if (h.is ("smpl") && size >= 32)
        capCount (scan, offset + 8 + 28, 4, false, size >= 36 ? (size - 36) / 24 : 0); // loops after 36 bytes
    else if (h.is ("LIST") && size >= 4 && idAt (scan.in, offset + 8, "adtl"))
        fitAdtl (scan, offset + 12, offset + 8 + size + (size & 1));
    else if (h.is ("LIST") && size >= 4 && (idAt (scan.in, offset + 8, "INFO") || idAt (scan.in, offset + 8, "info")))
        fitInfo (scan, offset + 12, offset + 8 + size + (size & 1));
    else if (h.is ("fmt ") && offset + 12 <= scan.fileSize && le (scan.in, offset + 10, 2) > 64)
        // More channels than any file is opened with: shown as none, so the reader
        // refuses the file before it builds a layout of them (past 128 its channel
        // types run out of their range).
        writeLE (scan.patches, offset + 10, 0, 2);
    else if ((h.is ("iXML") || h.is ("axml")) && xmlUnfitForParser (scan.in, offset + 8, size))
        hideChunk (scan, offset); // the reader parses its text

    return size;
}

bool wavReaderStopsAt (Scan& scan, juce::int64 offset)
{
    const auto h = chunkHeaderAt (scan.in, offset, false);
    return h.size == 0 && ! wavReaderReads (h);
}

void fitWavChunksFrom (Scan& scan, juce::int64 offset, juce::int64 end)
{
    while (offset < end && offset + 8 <= scan.fileSize)
    {
        if (wavReaderStopsAt (scan, offset))
            return;

        const auto size = fitWavChunk (scan, offset);
        offset += 8 + size + (size & 1);
    }
}

void fitAiffCounts (Scan& scan, juce::int64 offset, juce::int64 size)
{
    auto h = chunkHeaderAt (scan.in, offset, true);
    h.size = size;

    if (h.is ("MARK"))
        // id 2, position 4, then a text of n bytes after its length byte, padded to an even total
        fitAiffEntries (scan, offset, h.size, [&] (juce::int64 p)
        {
            if (p + 7 > offset + 8 + h.size)
                return p + 7;

            const auto n = (juce::int64) readAt (scan.in, p + 6, 1, true);
            return p + 7 + n + ((n & 1) == 0 ? 1 : 0);
        });
    else if (h.is ("COMT"))
        // time 4, marker 2, text length 2, then the text padded to even
        fitAiffEntries (scan, offset, h.size, [&] (juce::int64 p)
        {
            if (p + 8 > offset + 8 + h.size)
                return p + 8;

            const auto n = (juce::int64) be (scan.in, p + 6, 2);
            return p + 8 + n + (n & 1);
        });
    else if (h.is ("cate") && cateReadsPastItsBytes (scan, offset, h.size))
        hideChunk (scan, offset);
}

void fitAiffChunksFrom (Scan& scan, juce::int64 offset, juce::int64 end, juce::int64 soundBytes)
{
    while (offset < end && offset + 8 <= scan.fileSize)
    {
        const auto h = chunkHeaderAt (scan.in, offset, true);
        const auto size = fitSize (scan, offset, h.size, true);
        fitAiffCounts (scan, offset, size);

        if (h.is ("COMM"))
        {
            // The reader takes the last COMM's count as the length, unchecked against
            // the sound it has passed: held to the frames of this COMM that fit there.
            // Fields as the reader reads them: signed 16-bit, widened to unsigned 32-bit.
            const auto channels = (juce::uint32) (juce::int32) (juce::int16) be (scan.in, offset + 8, 2);
            const auto bits = (juce::uint32) (juce::int32) (juce::int16) be (scan.in, offset + 14, 2);
            const auto frameBytes = (juce::int64) (juce::int32) ((channels * bits) >> 3);
            const auto fits = frameBytes > 0 ? juce::jmax ((juce::int64) 0, soundBytes) / frameBytes : 0;

            if ((juce::int64) (juce::int32) be (scan.in, offset + 10, 4) > fits)
                writeBE (scan.patches, offset + 10, (juce::uint64) fits, 4);
        }

        offset += 8 + size + (size & 1);
    }
}
} // namespace bexmoor::chunkfit
