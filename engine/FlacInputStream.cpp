#include "FlacInputStream.h"

namespace bexmoor
{
FlacInputStream::FlacInputStream (std::unique_ptr<juce::InputStream> sourceToUse)
    : source (std::move (sourceToUse))
{
}

juce::int64 FlacInputStream::getTotalLength() { return source->getTotalLength(); }
bool FlacInputStream::isExhausted() { return source->isExhausted(); }
int FlacInputStream::read (void* destBuffer, int maxBytesToRead) { return source->read (destBuffer, maxBytesToRead); }
juce::int64 FlacInputStream::getPosition() { return source->getPosition(); }

bool FlacInputStream::setPosition (juce::int64 newPosition)
{
    // The offset's low 32 bits are all that survived; a place beyond the end reads as the end.
    const auto restored = (juce::int64) (juce::uint32) newPosition;
    return source->setPosition (juce::jmin (restored, source->getTotalLength()));
}
} // namespace bexmoor
