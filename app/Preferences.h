#pragma once

#include <memory>

#include <juce_data_structures/juce_data_structures.h>

#include "app/SettingsFile.h"

namespace bexmoor
{
// The options of the settings file: XML, saved 3 s after a change, no process lock.
juce::PropertiesFile::Options preferenceOptions();

// $XDG_CONFIG_HOME/Corrand/Bexmoor.settings, with ~/.config when the variable is unset
// or not an absolute path (the XDG rule).
juce::File preferencesFile();

// The settings file read from preferencesFile(); a missing or unreadable file gives an
// empty set. forWriting also makes its folder, so that later saves can succeed.
std::unique_ptr<SettingsFile> openPreferences (bool forWriting);
}
