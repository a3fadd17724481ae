/*
 * Runs update checks and reacts to their answers. startAutomaticUpdateCheck schedules a non-manual
 * check three seconds later, but only if the stored flag allows it and checkIsDue accepts the
 * stored time of the last check. checkForUpdates records the time of each successful answer.
 * outcomeOf then picks between the notice, a message box or nothing, taking the version stored by
 * skipRelease into account.
 */
#include "app/MainComponent.h"

#include "app/UpdateCheck.h"
#include "engine/Links.h"
#include "engine/Texts.h"

namespace updates = bexmoor::updates;

void MainComponent::startAutomaticUpdateCheck()
{
    // A missing key counts as enabled.
    if (settingsFile == nullptr || ! settingsFile->getBoolValue ("autoUpdateCheck", true))
        return;

    if (! updates::checkIsDue (settingsFile->getValue ("lastUpdateCheck"), juce::Time::currentTimeMillis()))
        return;

    // A window closed within the three seconds leaves this with nothing to do.
    juce::Timer::callAfterDelay (3000, [safe = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (auto* self = safe.getComponent())
            self->checkForUpdates (false);
    });
}

void MainComponent::checkForUpdates (bool manual)
{
    // The SafePointer drops the answer if the component is gone by then. manual goes to outcomeOf
    // together with the answer.
    updateRequests.fetch ([safe = juce::Component::SafePointer<MainComponent> (this), manual] (bool ok, updates::Release release)
    {
        auto* self = safe.getComponent();

        if (self == nullptr)
            return;

        auto* file = self->settingsFile.get();

        // Only an answer of the service counts as a check; anything else is tried again
        // at the next start.
        if (ok && file != nullptr)
        {
            file->setValue ("lastUpdateCheck", juce::String (juce::Time::currentTimeMillis()));
            file->saveIfNeeded();
        }

        // With no settings file there is no skipped version, so an empty text is passed.
        const auto skipped = file != nullptr ? file->getValue ("skippedVersion") : juce::String();
        const auto say = [self] (const juce::String& text)
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, bx::tr ("Updates"), text, {}, self);
        };

        switch (updates::outcomeOf (ok, release, manual, skipped))
        {
            case updates::Outcome::showNotice:
            {
                // The notice takes the release and shows its button only when there is a page.
                // Both layouts are then redone so the notice gets its place.
                auto& notice = self->updateNotice;
                notice.release = release;
                notice.whatsNewButton.setVisible (release.page.isNotEmpty());
                notice.setVisible (true);
                notice.resized();
                notice.repaint();
                self->resized();
                break;
            }

            case updates::Outcome::latestVersion:
                say (bx::tr ("You have the latest version of Bexmoor (%1).", updates::ownVersion));
                break;

            case updates::Outcome::unreachable:
                say (bx::tr ("Couldn't reach " BEXMOOR_MAKER_HOST " to check for updates. Please try again later."));
                break;

            case updates::Outcome::nothing:
                break;
        }
    });
}

void MainComponent::skipRelease (const updates::Release& release)
{
    if (settingsFile == nullptr)
        return;

    settingsFile->setValue ("skippedVersion", release.version);
    settingsFile->saveIfNeeded();
}
