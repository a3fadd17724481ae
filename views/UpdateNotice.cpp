/*
 * Builds and lays out the strip that announces a newer release. The constructor wires the three
 * buttons and ends with applyLanguage, so the texts are set before the first paint. resized lays
 * the buttons out from the right edge: the close button, then DOWNLOAD, then WHAT'S NEW only while
 * it is visible. textArea and paint place the message to the left of whichever button is leftmost.
 */
#include "views/UpdateNotice.h"

#include "engine/Links.h"
#include "engine/Texts.h"
#include "views/LookAndFeel.h"
#include "views/Theme.h"

namespace theme = bx::theme;

UpdateNotice::UpdateNotice()
    : downloadButton (""), whatsNewButton (""), closeButton (juce::String::charToString ((juce::juce_wchar) 0x00d7))
{
    for (auto* button : { &downloadButton, &whatsNewButton, &closeButton })
    {
        // Clicking a button here never takes keyboard focus.
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
    }

    downloadButton.onClick = [this] { bexmoor::links::open (downloadLink()); };
    whatsNewButton.onClick = [this] { bexmoor::links::open (whatsNewLink()); };
    closeButton.onClick = [this]
    {
        // The strip hides itself first; the skip callback is optional and receives the stored
        // release.
        setVisible (false);

        if (onSkip)
            onSkip (release);
    };

    applyLanguage();
}

UpdateNotice::~UpdateNotice() = default;

void UpdateNotice::applyLanguage()
{
    downloadButton.setButtonText (bx::tr ("DOWNLOAD"));
    whatsNewButton.setButtonText (bx::tr ("WHAT'S NEW"));
    closeButton.setTooltip (bx::tr ("Skip this version"));
    // The same pair as the EXPORT button, so DOWNLOAD reads as the main action.
    downloadButton.setColour (juce::TextButton::buttonColourId, theme::accent);
    downloadButton.setColour (juce::TextButton::textColourOffId, BexmoorLookAndFeel::onAccentText());
    // The painted message is translated too, so the strip repaints.
    repaint();
}

juce::String UpdateNotice::downloadLink() const
{
    return whatsNewLink();
}

juce::String UpdateNotice::whatsNewLink() const
{
    return release.page.isNotEmpty() ? release.page : juce::String (bexmoor::links::makerHomePage);
}

juce::Rectangle<int> UpdateNotice::textArea() const
{
    const auto& leftmost = whatsNewButton.isVisible() ? whatsNewButton : downloadButton;
    const auto right = leftmost.getX() - 8;
    // Taking the smaller of 12 and right keeps the width from going negative when the buttons
    // crowd the left edge.
    const auto x = juce::jmin (right, 12);
    return { x, 2, right - x, juce::jmax (getHeight() - 4, 0) };
}

void UpdateNotice::resized()
{
    auto inner = juce::Rectangle<int> (4, 3, juce::jmax (getWidth() - 8, 0), juce::jmax (getHeight() - 6, 0));
    // Each gap removes at most 4 px, so a very narrow strip never gets a negative width.
    const auto gap = [&inner] { inner.removeFromRight (juce::jmin (inner.getWidth(), 4)); };

    // The close button is square: as wide as the inner height, or as wide as the room left.
    closeButton.setBounds (inner.removeFromRight (juce::jmin (inner.getWidth(), inner.getHeight())));
    gap();
    downloadButton.setBounds (inner.removeFromRight (juce::jmin (inner.getWidth(), 96)));

    // Visibility decides the layout, so it has to be set before this runs.
    if (whatsNewButton.isVisible())
    {
        gap();
        whatsNewButton.setBounds (inner.removeFromRight (juce::jmin (inner.getWidth(), 104)));
    }
}

void UpdateNotice::paint (juce::Graphics& g)
{
    // Inset by half a pixel so the outline stays within the bounds.
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (theme::panel.withAlpha ((juce::uint8) 0xf5));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (theme::accent);
    g.drawRoundedRectangle (r, 6.0f, 1.2f);

    g.setFont (theme::nexa (11.0f));
    g.setColour (theme::text);
    // The message may wrap onto two lines and shrink to 85 % width before it is cut off.
    g.drawFittedText (bx::tr ("Bexmoor %1 is available.", release.version), textArea(),
                      juce::Justification::centredLeft, 2, 0.85f);
}
