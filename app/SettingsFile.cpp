#include "app/SettingsFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/XmlNesting.h"

namespace bexmoor
{
namespace
{
// The framework's names in the file.
const char* const fileTag = "PROPERTIES";
const char* const valueTag = "VALUE";
const char* const nameAttribute = "name";
const char* const valueAttribute = "val";

// The links the system itself follows in one path before it gives up (ELOOP).
constexpr int maxLinks = 40;

// Closes a descriptor when it goes.
struct Descriptor
{
    explicit Descriptor (int opened) : fd (opened) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int fd;
    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};

// The bytes of file when it is a regular file of at most limit bytes. Opened without
// blocking: a pipe or a device in its place is refused, never waited on.
bool readRegularFile (const juce::File& file, juce::int64 limit, juce::MemoryBlock& bytes)
{
    const Descriptor in (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info;

    if (in.fd < 0 || ::fstat (in.fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > limit)
        return false;

    // One byte more than the limit shows a file that grew meanwhile.
    bytes.setSize ((size_t) limit + 1);
    size_t got = 0;

    while (got < bytes.getSize())
    {
        const auto n = ::read (in.fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return false;

        if (n == 0)
            break;

        got += (size_t) n;
    }

    bytes.setSize (got);
    return (juce::int64) got <= limit;
}

// True when the parser can take text: it turns, overruns or recurses too deep on nothing in it.
bool fitForParser (const char* text, size_t size)
{
    juce::MemoryInputStream in (text, size, false);
    return ! xmlUnfitForParser (in, 0, (juce::int64) size);
}

// Writes bytes in place of target through a new file in target's folder, renamed over it
// (a reader sees the old file or the new one, never a part). The new file takes the mode
// and group of the file it replaces; with none, the mode the framework gives a new file.
bool replaceKeepingMode (const juce::File& target, const void* data, size_t size)
{
    struct stat old;
    const bool existed = ::stat (target.getFullPathName().toRawUTF8(), &old) == 0;
    const juce::TemporaryFile temp (target); // removes the new file again if it is not renamed
    const auto tempPath = temp.getFile().getFullPathName();

    // Private until it has the old file's mode: never wider than that, even for a moment.
    Descriptor out (::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0644));

    if (out.fd < 0)
        return false;

    if (existed)
    {
        // The group first: a change of group may clear bits that the mode then sets.
        // Either may be refused (a group the user is not in); the file stays narrower.
        [[maybe_unused]] const auto grouped = ::fchown (out.fd, (uid_t) -1, old.st_gid);
        [[maybe_unused]] const auto moded = ::fchmod (out.fd, old.st_mode & 07777);
    }

    for (size_t written = 0; written < size;)
    {
        const auto n = ::write (out.fd, static_cast<const char*> (data) + written, size - written);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        written += (size_t) n;
    }

    if (::fsync (out.fd) != 0)
        return false;

    const auto fd = std::exchange (out.fd, -1);

    if (::close (fd) != 0)
        return false;

    return ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}
} // namespace

SettingsFile::SettingsFile (const juce::File& f, const juce::PropertiesFile::Options& options)
    : juce::PropertiesFile (juce::File(), options), // no file of its own: the disk work is done here
      file (f)
{
    juce::MemoryBlock bytes;

    if (! readRegularFile (file, maxSettingsFileBytes, bytes))
        return;

    // The text ends at its first zero byte, for the screen as for the parser.
    auto* text = static_cast<const char*> (bytes.getData());
    auto size = ::strnlen (text, bytes.getSize());

    if (! fitForParser (text, size))
        return;

    // A UTF-8 byte order mark is skipped, as the framework's reader does.
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        size -= 3;
    }

    // Read as the framework reads its XML file: a value is its "val" attribute, or the text
    // of the element it holds.
    if (auto doc = juce::parseXMLIfTagMatches (juce::String::fromUTF8 (text, (int) size), fileTag))
    {
        for (auto* e : doc->getChildWithTagNameIterator (valueTag))
        {
            const auto name = e->getStringAttribute (nameAttribute);

            if (name.isNotEmpty())
                getAllProperties().set (name, e->getFirstChildElement() != nullptr
                                                  ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                  : e->getStringAttribute (valueAttribute));
        }
    }
}

SettingsFile::~SettingsFile()
{
    // Before the framework's destructor, whose own save has no file.
    saveIfNeeded();
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return ! needsToBeSaved() || save();
}

bool SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());

    // Stops the framework's timer for a delayed save; with no file it writes nothing.
    juce::PropertiesFile::save();

    const auto target = linkChainEnd (file);

    if (target == juce::File() || ! target.getParentDirectory().createDirectory())
        return false;

    // The framework's XML: a value that reads as XML is kept as an element. The parser
    // sees only values it can take (a value read from an attribute may hold any text).
    juce::XmlElement doc (fileTag);
    const auto& values = getAllProperties();

    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, values.getAllKeys()[i]);
        const auto& value = values.getAllValues()[i];
        const auto utf8 = value.toRawUTF8();

        if (auto element = fitForParser (utf8, std::strlen (utf8)) ? juce::parseXML (value) : nullptr)
            e->addChildElement (element.release());
        else
            e->setAttribute (valueAttribute, value);
    }

    juce::MemoryOutputStream text;
    doc.writeTo (text, {});

    if (! replaceKeepingMode (target, text.getData(), text.getDataSize()))
        return false;

    setNeedsToBeSaved (false);
    return true;
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}

juce::File linkChainEnd (const juce::File& file)
{
    auto current = file;

    for (int links = 0; links <= maxLinks; ++links)
    {
        const auto held = current.getNativeLinkedTarget();

        if (held.isEmpty())
            return current;

        if (held.startsWithChar ('/'))
        {
            current = juce::File (held);
            continue;
        }

        // Relative to the folder the link really is in: its path may pass through links.
        char* folder = ::realpath (current.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);

        if (folder == nullptr)
            return {};

        current = juce::File (juce::String::fromUTF8 (folder)).getChildFile (held);
        std::free (folder);
    }

    return {};
}
} // namespace bexmoor
