/*
 * Shows the current patch name with save and reset buttons, and opens a menu of factory and user
 * patches. Building the menu also fills a list of user patch names, and a chosen item number is
 * turned back into a name through that list, so the two must come from the same build. Loads and
 * resets go through the store's morph. A timer polls the store for the name, so changes made
 * elsewhere appear too.
 */
#include "patches/PresetBar.h"

namespace tolvar::ui
{
namespace
{
// The patches folder itself is depth 0, so six levels of subfolders are listed below it.
constexpr int maxFolderDepth = 6;
constexpr float textHeight = 8.47f;

juce::String lastPart (const juce::String& name)
{
    return name.containsChar ('/') ? name.fromLastOccurrenceOf ("/", false, false) : name;
}

// A submenu counts as one item, whatever it holds.
int countItems (const juce::PopupMenu& menu)
{
    int n = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (!it.getItem().isSeparator)
            ++n;
    return n;
}

// Directory listings come in no dependable order. The array is taken by value, so sorting leaves
// the caller's copy alone.
juce::Array<juce::File> sortedByPath (juce::Array<juce::File> files)
{
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return files;
}

// Opens a folder in the desktop's file manager. On Linux xdg-open is started
// directly, not through a shell, so no character of the path is ever run.
void openInFileManager (const juce::File& folder)
{
#if JUCE_LINUX || JUCE_BSD
    // Destroying a ChildProcess does not end the program it started, so the file manager outlives
    // this local object.
    juce::ChildProcess opener;
    opener.start (juce::StringArray{ "xdg-open", folder.getFullPathName() }, 0);
#else
    folder.revealToUser();
#endif
}
} // namespace

PresetBar::PresetBar (Theme& t, PresetStore& s)
    : nameButton (t, ""), saveButton (t, "save"), resetButton (t, "reset"), theme (t), store (s),
      lookAndFeel (t)
{
    revealFolder = openInFileManager;

    nameButton.textSize = textHeight;
    nameButton.justification = juce::Justification::centredLeft;
    nameButton.setTooltip ("choose a patch");
    saveButton.textSize = textHeight;
    saveButton.setTooltip ("save these settings as a patch");
    resetButton.textSize = textHeight;
    resetButton.setTooltip ("every setting back to its default");

    addAndMakeVisible (nameButton);
    addAndMakeVisible (saveButton);
    // Added hidden, unlike the other two; resized gives it room only while showReset is set.
    addChildComponent (resetButton);

    nameButton.onClick = [this] { showMenu(); };
    saveButton.onClick = [this] { askName(); };
    resetButton.onClick = [this] { reset(); };

    lookAndFeel.refresh();
    // Called once by hand so the name is there at once, not after the first 250 ms.
    timerCallback();
    startTimer (250);
}

PresetBar::~PresetBar()
{
    stopTimer();
    // An open menu draws with this bar's look and reports back to it.
    juce::PopupMenu::dismissAllActiveMenus();
    // The window's callbacks capture this bar, so it goes before the members they use.
    saveWindow.reset();
}

// Buttons are 34 wide with a gap of 6. At width 200 with reset shown, reset starts at 166, save at
// 126, and the name gets 0 to 120.
void PresetBar::resized()
{
    int w = getWidth();
    const int h = getHeight();
    if (showReset)
    {
        resetButton.setBounds (w - 34, 0, 34, h);
        w -= 40;
    }
    saveButton.setBounds (w - 34, 0, std::min (w, 34), h);
    nameButton.setBounds (0, 0, w - 40, h);
}

void PresetBar::timerCallback()
{
    const auto shown = lastPart (store.current());
    if (shown != nameButton.getText())
    {
        nameButton.setText (shown);
        nameButton.repaint();
    }
}

// Appends to names in the same order as it numbers items, across all levels of the recursion. The
// number is taken after the append, so the third patch gets firstUserId + 2 and pick finds it at
// names[2].
void PresetBar::addFolder (juce::PopupMenu& menu, const juce::File& folder, const juce::String& prefix,
                           juce::StringArray& names, int depth) const
{
    if (depth > maxFolderDepth)
        return;

    const auto current = store.current();
    // A folder the user linked in is listed like any other; the depth limit ends
    // a link that loops back.
    for (const auto& sub : sortedByPath (folder.findChildFiles (juce::File::findDirectories, false)))
    {
        const auto name = sub.getFileName();
        if (name.startsWithChar ('.'))
            continue;
        juce::PopupMenu subMenu;
        addFolder (subMenu, sub, prefix + name + "/", names, depth + 1);
        // A folder without patches at any listed depth is left out; it added no names either, so
        // the numbering stays in step.
        if (countItems (subMenu) > 0)
            menu.addSubMenu (name, subMenu);
    }

    for (const auto& file : sortedByPath (folder.findChildFiles (juce::File::findFiles, false, "*.patch")))
    {
        const auto shown = file.getFileNameWithoutExtension();
        names.add (prefix + shown);
        // The tick compares the full relative name, so equal file names in different folders are
        // not both marked.
        menu.addItem (firstUserId - 1 + names.size(), shown, true, names[names.size() - 1] == current);
    }
}

juce::PopupMenu PresetBar::buildMenu (juce::StringArray& names)
{
    juce::PopupMenu menu;
    const auto current = store.current();

    menu.addSectionHeader ("factory");
    const auto factory = store.factoryNames();
    // Numbers start at 1 because the menu reports 0 when it is dismissed.
    for (int i = 0; i < factory.size(); ++i)
        menu.addItem (i + 1, factory[i], true, factory[i] == current);

    juce::PopupMenu yours;
    // Collected in a menu of its own first, so the heading appears only when there is something
    // under it.
    addFolder (yours, store.folder(), {}, names, 0);
    if (countItems (yours) > 0)
    {
        menu.addSectionHeader ("yours");
        for (juce::PopupMenu::MenuItemIterator it (yours); it.next();)
            menu.addItem (it.getItem());
    }

    menu.addSeparator();
    menu.addItem (revealId, "show patches folder");
    return menu;
}

void PresetBar::pick (int itemId, const juce::StringArray& names)
{
    if (itemId == revealId)
    {
        const auto folder = store.folder();
        // Creates the folder if it does not exist yet; if that fails, nothing is opened.
        if (folder.createDirectory() && revealFolder)
            revealFolder (folder);
    }
    else if (itemId >= 1 && itemId <= 999)
    {
        store.morph ([this, itemId] { store.loadFactory (itemId - 1); });
    }
    else if (itemId >= firstUserId && itemId <= 8999)
    {
        // The name is copied into the callback, which therefore does not depend on the menu's list
        // staying alive.
        const auto name = names[itemId - firstUserId]; // empty when out of range
        store.morph ([this, name] { store.load (name); });
    }
}

void PresetBar::showMenu()
{
    lookAndFeel.refresh();
    juce::StringArray names;
    auto menu = buildMenu (names);
    menu.setLookAndFeel (&lookAndFeel);

    // The menu returns its choice after this method has ended, so names is captured by copy, and
    // the safe pointer turns null if the bar is deleted meanwhile.
    juce::Component::SafePointer<PresetBar> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton),
                        [self, names] (int result)
                        {
                            if (self != nullptr && result != 0)
                                self->pick (result, names);
                        });
}

void PresetBar::reset()
{
    store.morph ([this] { store.loadInit(); });
}

void PresetBar::askName()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // Made on first use, since it needs the parent component, and then kept for later saves.
    if (saveWindow == nullptr)
    {
        saveWindow = std::make_unique<SaveWindow> (theme, *parent, "save patch", "patch");
        saveWindow->clean = [] (const juce::String& text) { return PresetStore::cleanName (text); };
        // The current patch does not count as existing, so saving again under its own name is not
        // reported as a clash.
        saveWindow->exists = [this] (const juce::String& name)
        { return store.fileFor (name).existsAsFile() && name != store.current(); };
        saveWindow->onSave = [this] (const juce::String& name) { store.save (name); };
    }

    const auto current = store.current();
    // A factory patch's name is not offered for saving; the field starts empty instead.
    saveWindow->open (store.factoryNames().contains (current) ? juce::String() : current);
}
} // namespace tolvar::ui
