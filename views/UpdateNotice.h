#pragma once

#include "engine/Updates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The strip announcing a newer version: one line of text, DOWNLOAD, WHAT'S NEW and a
// close button. Created hidden; the update check fills `release`, sets WHAT'S NEW's
// visibility and shows it. Closing hides it and reports the release through onSkip.
class UpdateNotice : public juce::Component
{
public:
    UpdateNotice();
    ~UpdateNotice() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Texts, tooltips and the download button's colours; again after a language change.
    void applyLanguage();

    std::function<void (const bexmoor::updates::Release&)> onSkip;
    bexmoor::updates::Release release;
    juce::TextButton downloadButton;
    juce::TextButton whatsNewButton; // visible only while the release has a page
    juce::TextButton closeButton;

    // What the two buttons open. There is no Linux download, so DOWNLOAD opens the
    // release's page too; both fall back to the maker's home page.
    juce::String downloadLink() const;
    juce::String whatsNewLink() const;

    // Where the message goes: from x 12 to 8 px left of the leftmost visible button.
    juce::Rectangle<int> textArea() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};
