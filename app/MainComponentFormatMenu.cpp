#include "app/MainComponent.h"

void MainComponent::showFormatMenu()
{
}
