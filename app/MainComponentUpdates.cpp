#include "app/MainComponent.h"

void MainComponent::checkForUpdates (bool)
{
}

void MainComponent::startAutomaticUpdateCheck()
{
}

void MainComponent::skipRelease (const bexmoor::updates::Release&)
{
}
