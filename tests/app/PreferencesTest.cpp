/*
 * Tests where the program's settings file lives and how it is read and written, each test inside a
 * ScopedHome whose folder stands as the home the path is built from. XDG_CONFIG_HOME is used only
 * when it is absolute. Opening read-only creates nothing, while saving makes the folder and writes
 * XML whose bytes match a juce::PropertiesFile built with the same options. A change that is not
 * saved at once reaches the disk through the delayed save or when the object is destroyed.
 */
#include <gtest/gtest.h>

#include "app/AppHarness.h"
#include "app/Preferences.h"

TEST (Preferences, LiveInTheXdgConfigFolder)
{
    apptest::ScopedHome home;
    const auto& h = home.folder();

    struct Case
    {
        const char* configHome; // nullptr: unset
        juce::File expected;
    };

    // Unset, empty and relative values all fall back to .config under the home folder; only an
    // absolute path replaces it.
    const Case cases[] = {
        { nullptr, h.getChildFile (".config/Corrand/Bexmoor.settings") },
        { "", h.getChildFile (".config/Corrand/Bexmoor.settings") },
        { "relative/config", h.getChildFile (".config/Corrand/Bexmoor.settings") }, // not absolute: ignored
        { "/srv/elsewhere", juce::File ("/srv/elsewhere/Corrand/Bexmoor.settings") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.configHome == nullptr ? "unset" : c.configHome);

        if (c.configHome == nullptr)
            ::unsetenv ("XDG_CONFIG_HOME");
        else
            ::setenv ("XDG_CONFIG_HOME", c.configHome, 1);

        EXPECT_EQ (bexmoor::preferencesFile(), c.expected);
    }
}

TEST (Preferences, ReadingWritesNothingAndSavingMakesTheFolder)
{
    apptest::ScopedHome home;
    const auto file = bexmoor::preferencesFile();

    {
        // Opened with false: the file is only read, and with none on disk it holds no values, so
        // the default is returned.
        auto readOnly = bexmoor::openPreferences (false);
        EXPECT_TRUE (readOnly->getAllProperties().size() == 0);
        EXPECT_EQ (readOnly->getValue ("skin", "medium"), "medium");
    }

    // The parent folder still does not exist, so reading created nothing on disk.
    EXPECT_FALSE (file.getParentDirectory().exists());

    {
        auto kept = bexmoor::openPreferences (true);
        kept->setValue ("skin", "dark");
        EXPECT_TRUE (kept->saveIfNeeded());
    }

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (bexmoor::openPreferences (false)->getValue ("skin"), "dark");
    EXPECT_TRUE (juce::parseXML (file) != nullptr); // stored as XML
}

TEST (Preferences, TheFileIsWrittenAsTheFrameworkWritesIt)
{
    // The same values through the program's settings file and through the framework's own
    // property file give the same bytes, values that read as XML included.
    apptest::ScopedHome home;
    const auto reference = home.folder().getChildFile ("reference.settings");
    // Ampersands, quotes, angle brackets, non-ASCII UTF-8 bytes and a value that is itself XML
    // make both writers escape text in the same way.
    const std::pair<const char*, const char*> values[] = {
        { "skin", "dark" },
        { "lastFolder", "/music/Sets & \"Mixes\" <2024> caf\xc3\xa9" },
        { "targetLufs", "-14.0" },
        { "shape", "<a b=\"1\"><c/></a>" },
    };

    {
        auto ours = bexmoor::openPreferences (true);
        // Built with the program's own options, so only the path differs from the settings file
        // written through openPreferences.
        juce::PropertiesFile theirs (reference, bexmoor::preferenceOptions());

        for (const auto& [key, value] : values)
        {
            ours->setValue (key, juce::String (juce::CharPointer_UTF8 (value)));
            theirs.setValue (key, juce::String (juce::CharPointer_UTF8 (value)));
        }

        ASSERT_TRUE (ours->saveIfNeeded());
        ASSERT_TRUE (theirs.saveIfNeeded());
    }

    juce::MemoryBlock written, expected;
    ASSERT_TRUE (bexmoor::preferencesFile().loadFileAsData (written));
    ASSERT_TRUE (reference.loadFileAsData (expected));
    // Byte-for-byte equality, which also covers the order and format of entries.
    EXPECT_EQ (written, expected);

    // And read back as they were set.
    auto reread = bexmoor::openPreferences (false);

    for (const auto& [key, value] : values)
        EXPECT_EQ (reread->getValue (key), juce::String (juce::CharPointer_UTF8 (value))) << key;
}

TEST (Preferences, AChangeNotSavedAtOnceReachesTheDiskLaterOrWhenClosed)
{
    apptest::ScopedHome home;
    const auto stored = [] (const char* key) { return bexmoor::openPreferences (false)->getValue (key); };

    // By the delayed save, once the message loop runs.
    auto settings = bexmoor::openPreferences (true);
    settings->setValue ("view", "compare");
    // Setting a value alone does not write: the file appears only after the message loop has run
    // the delayed save.
    EXPECT_FALSE (bexmoor::preferencesFile().existsAsFile());
    EXPECT_TRUE (apptest::pumpUntil ([&] { return stored ("view") == "compare"; }));
    // After the delayed save nothing is left to be saved.
    EXPECT_FALSE (settings->needsToBeSaved());

    // By closing the file.
    settings->setValue ("lastFolder", "/music");
    // Destroying the object writes the change that was still pending.
    settings.reset();
    EXPECT_EQ (stored ("lastFolder"), "/music");
}
