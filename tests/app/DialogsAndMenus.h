#pragma once

// The export's dialogs and the two menus without a display: stand-ins record what would
// have been shown and keep the answers' callbacks, and the menus are built and picked
// from directly.

#include <functional>
#include <vector>

#include "app/AppHarness.h"
#include "app/Preferences.h"

struct DialogsAndMenusTestAccess
{
    static MainComponent::DialogStandIns& standIns (MainComponent& c) { return c.dialogStandIns; }
    static juce::PopupMenu settingsMenu (MainComponent& c) { return c.settingsMenu(); }
    static void pickSetting (MainComponent& c, int id) { c.settingsMenuChosen (id); }
    static juce::PopupMenu formatMenu (MainComponent& c) { return c.formatMenu(); }
    static void pickFormat (MainComponent& c, int id) { c.formatMenuChosen (id); }

    // What the program's own component does at start with its settings file (tests build
    // the component without one): opens it, loads the settings, shows them.
    static void openSettings (MainComponent& c)
    {
        c.settingsFile = bexmoor::openPreferences (true);
        c.loadPreferences();
        c.updateControls();
    }
};

namespace apptest
{
// Every dialog the component asks for, in order, with the means to answer it.
struct DialogLog
{
    struct Save
    {
        juce::String title;
        juce::File proposed;
        juce::String filter;
        std::function<void (const juce::File&)> answer;
    };

    struct Message
    {
        juce::String title;
        juce::String text;
    };

    struct Question
    {
        juce::String title;
        juce::String text;
        juce::String confirm;
        std::function<void (bool)> answer;
    };

    explicit DialogLog (MainComponent& c)
    {
        auto& standIns = DialogsAndMenusTestAccess::standIns (c);
        standIns.save = [this] (const juce::String& title, const juce::File& proposed, const juce::String& filter,
                                std::function<void (const juce::File&)> answer)
        { saves.push_back ({ title, proposed, filter, std::move (answer) }); };
        standIns.warn = [this] (const juce::String& title, const juce::String& text) { warnings.push_back ({ title, text }); };
        standIns.ask = [this] (const juce::String& title, const juce::String& text, const juce::String& confirm,
                               std::function<void (bool)> answer)
        { questions.push_back ({ title, text, confirm, std::move (answer) }); };
    }

    std::vector<Save> saves;
    std::vector<Message> warnings;
    std::vector<Question> questions;
};

// A menu's items, submenus flattened in place, section headers and separators included.
struct MenuEntry
{
    int id = 0;
    juce::String text;
    bool enabled = false;
    bool ticked = false;
    bool header = false;
    bool separator = false;
    int depth = 0; // 1 inside a submenu
};

inline void flatten (const juce::PopupMenu& menu, std::vector<MenuEntry>& out, int depth = 0)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader,
                         item.isSeparator, depth });

        if (item.subMenu != nullptr)
            flatten (*item.subMenu, out, depth + 1);
    }
}

inline std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    flatten (menu, entries);
    return entries;
}

inline const MenuEntry* findItem (const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (e.id == id && ! e.header && ! e.separator)
            return &e;

    return nullptr;
}
}
