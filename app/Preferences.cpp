/*
 * Builds the options and the path of the settings file and opens it. The path is computed here,
 * under the XDG config folder, and openPreferences pairs it with the same options.
 */
#include "app/Preferences.h"

namespace bexmoor
{
juce::PropertiesFile::Options preferenceOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Bexmoor";
    options.filenameSuffix = ".settings";
    options.folderName = "Corrand";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File preferencesFile()
{
    const auto options = preferenceOptions();
    // An empty or relative XDG_CONFIG_HOME is ignored and ~/.config is used.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = juce::File::isAbsolutePath (configHome) ? juce::File (configHome)
                                                               : juce::File ("~/.config");
    return base.getChildFile (options.folderName)
               .getChildFile (options.applicationName + options.filenameSuffix);
}

std::unique_ptr<SettingsFile> openPreferences (bool forWriting)
{
    const auto file = preferencesFile();

    // The folder is made only for writing, so opening to read leaves the disk untouched.
    if (forWriting)
        file.getParentDirectory().createDirectory();

    return std::make_unique<SettingsFile> (file, preferenceOptions());
}
}
