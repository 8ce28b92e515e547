#pragma once

#include "patches/PresetStore.h"
#include "patches/SaveWindow.h"
#include "ui/KitLookAndFeel.h"
#include "ui/SmallButton.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tolvar::ui
{
// The patch strip of the editor: the current patch's name as a button that opens
// the menu of factory and user patches, "save" (the name card) and "reset". Picks
// and resets glide in through the store's morph. Message thread only. Owns its
// buttons, the look of its menu and the save card; refers to the store and theme.
class PresetBar : public juce::Component, public juce::Timer
{
public:
    PresetBar (Theme& theme, PresetStore& store);
    ~PresetBar() override;

    void resized() override;
    void timerCallback() override;

    void showMenu();
    void askName();
    void reset();

    // The menu as showMenu shows it; fills names with the relative names of the
    // user's patches, the item of names[i] having id 1000 + i.
    juce::PopupMenu buildMenu (juce::StringArray& names);
    // What picking the item of an id does (0 does nothing).
    void pick (int itemId, const juce::StringArray& names);

    // Lists the patches of a folder and, below it, of its sub-folders down to six
    // levels under the patches folder (depth 0).
    void addFolder (juce::PopupMenu& menu, const juce::File& folder, const juce::String& prefix,
                    juce::StringArray& names, int depth) const;

    // Shows a folder in the desktop's file manager; tests replace it.
    std::function<void (const juce::File&)> revealFolder;

    bool showReset = false;

    SmallButton nameButton, saveButton, resetButton;
    std::unique_ptr<SaveWindow> saveWindow;

    static constexpr int revealId = 9999;
    static constexpr int firstUserId = 1000;

private:
    Theme& theme;
    PresetStore& store;
    KitLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (PresetBar)
};
} // namespace tolvar::ui
