/*
 * Drives the preset bar through its menu, its buttons and its save card, over a real store and
 * real files in a temporary folder. A menu build fills a list of user patch names, and pick()
 * takes an item id together with that list, so the two have to come from the same build. A pick
 * starts a glide in the store's morpher, which the tests finish by hand before reading parameter
 * values. The save card is created by askName() and covers the surface that holds the bar;
 * keyboard and mouse input reach it through the window, with the message loop pumped where a
 * result arrives later.
 */
#include "patches/PresetBar.h"
#include "kit/ui/ControlFixture.h"
#include "lfo/Bank.h"
#include "patches/PresetMorph.h"
#include "support/TempMakerFolder.h"

using testing_support::ControlFixture;
using testing_support::DesktopWindow;
using tolvar::ui::PresetBar;
using tolvar::ui::PresetStore;

namespace
{
// The bar on a 560-unit surface like the editor's, over a store in a temporary
// maker's folder.
struct BarTest : public ControlFixture
{
    // The store gets its factory patches and links before the bar is built on it, and the bar
    // exists before the window takes it in.
    void SetUp() override
    {
        ControlFixture::SetUp();
        // A skip in the base class only leaves the base function, so it has to be checked here
        // before anything is built.
        if (IsSkipped())
            return;
        store.shipped = PresetStore::shippedPatches();
        store.attachLinks (bank);
        bar = std::make_unique<PresetBar> (theme, store);
        // Records the folder in place of opening a file browser, so a test can check what was
        // asked for.
        bar->revealFolder = [this] (const juce::File& f) { revealed.add (f); };
        bar->showReset = true;
        bar->resetButton.setVisible (true);
        window = std::make_unique<DesktopWindow> (560, 560, 1.0f);
        window->add (*bar, { 348, 15, 200, 16 });
    }

    // The bar goes before the base class takes down its own state. After a skipped set-up the
    // pointer is null and the reset does nothing.
    void TearDown() override
    {
        bar.reset();
        ControlFixture::TearDown();
    }

    juce::File patches() const { return store.folder(); }
    // Takes a path relative to the patches folder and creates the parents as needed. The content
    // is a bare root element, enough for tests that list files without loading them.
    void write (const juce::String& relative)
    {
        const auto f = juce::File (patches().getFullPathName() + "/" + relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("<orvella/>");
    }

    // The menu as lines: "[header]", "---", "name #id" with " *" when ticked, and a
    // sub-menu as "name >" followed by its lines indented.
    static void flatten (const juce::PopupMenu& menu, juce::StringArray& lines,
                         const juce::String& indent = {})
    {
        // The iterator stays on one level, so sub-menus are entered by recursion, which is also
        // what adds two spaces of indent per level.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                lines.add (indent + "[" + item.text + "]");
            else if (item.isSeparator)
                lines.add (indent + "---");
            else if (item.subMenu != nullptr)
            {
                lines.add (indent + item.text + " >");
                flatten (*item.subMenu, lines, indent + "  ");
            }
            else
                lines.add (indent + item.text + " #" + juce::String (item.itemID) +
                           (item.isTicked ? " *" : ""));
        }
    }
    // Fills names as a side effect of building the menu: the user patch with id 1000 + n is
    // names[n].
    juce::StringArray menuLines (juce::StringArray& names)
    {
        juce::StringArray lines;
        flatten (bar->buildMenu (names), lines);
        return lines;
    }

    // Calls the timer by hand instead of waiting for it. A glide takes 20 ticks; the limit of 40
    // keeps a timer that fails to stop from hanging the test.
    void land()
    {
        for (int i = 0; i < 40 && store.morpher->isTimerRunning(); ++i)
            store.morpher->timerCallback();
    }
    // The value in the parameter's own units, not the 0 to 1 form the host sees.
    float plain (const juce::String& id)
    {
        return tree.parameter (id).convertFrom0to1 (tree.parameter (id).getValue());
    }

    // Members are destroyed in reverse order, so the store goes before the folder and the bank it
    // was attached to.
    tolvar::lfo::Bank bank{ tree.apvts };
    testing_support::TempMakerFolder maker;
    PresetStore store{ "orvella lumen", tree.apvts };
    std::unique_ptr<PresetBar> bar;
    std::unique_ptr<DesktopWindow> window;
    juce::Array<juce::File> revealed;
};

juce::StringArray lines (std::initializer_list<const char*> l)
{
    juce::StringArray a;
    for (auto* s : l)
        a.add (s);
    return a;
}
} // namespace

TEST_F (BarTest, AnEmptyFolderGivesTheFactoryPatchesAndTheFolderItem)
{
    // The tick on "init" shows that a new store already has a current patch.
    juce::StringArray names;
    EXPECT_EQ (menuLines (names), lines ({ "[factory]", "init #1 *", "ghent #2", "trieste #3", "---",
                                           "show patches folder #9999" }));
    EXPECT_TRUE (names.isEmpty());
}

TEST_F (BarTest, TheMenuListsFoldersFirstSortedWithoutCaseDownToSixLevels)
{
    write ("Zeta.patch");
    write ("alpha.patch");
    write ("live/pad.patch");
    write ("live/Beat.patch");
    write ("d1/d2/d3/d4/d5/d6/six.patch");
    write ("d1/d2/d3/d4/d5/d6/d7/seven.patch");
    write (".hidden/x.patch");
    write ("notes.txt");
    juce::File (patches().getFullPathName() + "/a/b").createDirectory(); // only an empty folder
    // Sets the name alone, without loading: the file holds no parameter values, and the test needs
    // only the tick and the button text.
    store.setCurrent ("live/pad");

    juce::StringArray names;
    // Ids follow the order in which the items are shown, counting through sub-menus. "seven" lies
    // below a seventh folder and is left out, as are the hidden folder, the text file and the "a"
    // folder, which holds no patch at any depth.
    EXPECT_EQ (menuLines (names),
               lines ({ "[factory]", "init #1", "ghent #2", "trieste #3", "[yours]", "d1 >", "  d2 >",
                        "    d3 >", "      d4 >", "        d5 >", "          d6 >", "            six #1000",
                        "live >", "  Beat #1001", "  pad #1002 *", "alpha #1003", "Zeta #1004", "---",
                        "show patches folder #9999" }));
    // The names keep the full relative path while the menu shows only the last part, so patches of
    // the same name in different folders stay distinct.
    EXPECT_EQ (names, lines ({ "d1/d2/d3/d4/d5/d6/six", "live/Beat", "live/pad", "alpha", "Zeta" }));

    bar->timerCallback();
    EXPECT_EQ (bar->nameButton.getText(), juce::String ("pad"));
}

TEST_F (BarTest, LinkedFoldersAreListedAndALoopEndsAtTheDepthLimit)
{
    const auto elsewhere = maker.root.getChildFile ("shared");
    ASSERT_TRUE (elsewhere.getChildFile ("band.patch").create());
    patches().createDirectory();
    ASSERT_TRUE (elsewhere.createSymbolicLink (patches().getChildFile ("shared"), true));
    // The link points back at the folder that contains it, so a walk without a depth limit would
    // not end.
    ASSERT_TRUE (patches().createSymbolicLink (patches().getChildFile ("zloop"), true));

    juce::StringArray names;
    const auto menu = menuLines (names);
    EXPECT_TRUE (menu.contains ("shared >"));
    EXPECT_TRUE (names.contains ("shared/band"));
    // Six times "zloop" plus "shared" makes seven folders, one too many. Five times plus "shared"
    // makes six, which is still listed.
    EXPECT_FALSE (names.contains ("zloop/zloop/zloop/zloop/zloop/zloop/shared/band"));
    EXPECT_TRUE (names.contains ("zloop/zloop/zloop/zloop/zloop/shared/band"));
}

TEST_F (BarTest, PickingGlidesThePatchIn)
{
    // A factory patch.
    juce::StringArray names;
    // Factory ids start at 1, so 3 is the third factory patch. The list of names plays no part
    // here and may be empty.
    bar->pick (3, names);
    EXPECT_TRUE (store.morpher->isTimerRunning());
    EXPECT_EQ (store.current(), juce::String ("trieste"));
    land();
    EXPECT_NEAR (plain ("dlSpeed"), 94.0f, 1.0e-4f);

    EXPECT_TRUE (host.clean (tree.parameter ("dlSpeed")));

    // A user's patch, by its place in the list.
    setFromHost ("dryWet", 20.0f);
    // Saved at 20, then moved away to 90 and on to the init value, so that a final 20 can only
    // have come from the file.
    ASSERT_TRUE (store.save ("live/soft"));
    setFromHost ("dryWet", 90.0f);
    store.loadInit();
    menuLines (names);
    ASSERT_EQ (names, lines ({ "live/soft" }));
    bar->pick (1000, names);
    land();
    EXPECT_EQ (store.current(), juce::String ("live/soft"));
    EXPECT_FLOAT_EQ (plain ("dryWet"), 20.0f);

    // Out of the list, or a file gone meanwhile: nothing changes.
    ASSERT_TRUE (store.fileFor ("live/soft").deleteFile());
    // The old list still holds one name: id 1000 now leads to a deleted file, and 1001 lies past
    // the end of the list. Neither may start a glide, move the value or change the current name.
    setFromHost ("dryWet", 55.0f);
    bar->pick (1000, names);
    bar->pick (1001, names);
    EXPECT_FALSE (store.morpher->isTimerRunning());
    EXPECT_FLOAT_EQ (plain ("dryWet"), 55.0f);
    EXPECT_EQ (store.current(), juce::String ("live/soft"));

    // Reset.
    bar->resetButton.onClick();
    land();
    EXPECT_EQ (store.current(), juce::String ("init"));
    EXPECT_FLOAT_EQ (plain ("dryWet"), 100.0f);
    EXPECT_TRUE (host.clean (tree.parameter ("dryWet")));
}

TEST_F (BarTest, ShowPatchesFolderCreatesItAndRevealsIt)
{
    ASSERT_FALSE (patches().exists());
    // The reveal item needs no list of names, so an empty one will do.
    bar->pick (PresetBar::revealId, {});
    EXPECT_TRUE (patches().isDirectory());
    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0], patches());
}

TEST_F (BarTest, LayoutWithAndWithoutReset)
{
    // Laid out from the right edge of a bar 200 wide, with buttons of 34 and gaps of 6: reset at
    // 200 - 34 = 166, save at 166 - 6 - 34 = 126, and the name takes the remaining 126 - 6 = 120.
    EXPECT_EQ (bar->resetButton.getBounds(), juce::Rectangle<int> (166, 0, 34, 16));
    EXPECT_EQ (bar->saveButton.getBounds(), juce::Rectangle<int> (126, 0, 34, 16));
    EXPECT_EQ (bar->nameButton.getBounds(), juce::Rectangle<int> (0, 0, 120, 16));
    bar->showReset = false;
    // Called directly, because the bar's own size has not changed and nothing else would trigger a
    // new layout here.
    bar->resized();
    EXPECT_EQ (bar->saveButton.getBounds(), juce::Rectangle<int> (166, 0, 34, 16));
    EXPECT_EQ (bar->nameButton.getBounds(), juce::Rectangle<int> (0, 0, 160, 16));
}

TEST_F (BarTest, TheCardIsPrefilledWithTheCurrentUserPatch)
{
    // With a factory patch current the field starts empty, so its name is not offered for a user's
    // file.
    store.loadFactory (1);
    bar->askName();
    ASSERT_NE (bar->saveWindow, nullptr);
    auto& card = *bar->saveWindow;
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (card.getBounds(), window->surface.getLocalBounds());
    EXPECT_EQ (card.field().getText(), juce::String());
    card.dismiss();

    store.setCurrent ("live/pad");
    bar->askName();
    EXPECT_EQ (&card, bar->saveWindow.get()); // one card, reused
    EXPECT_EQ (card.field().getText(), juce::String ("live/pad"));
    // All eight characters of "live/pad" are selected, so typing replaces the suggestion.
    EXPECT_EQ (card.field().getHighlightedRegion(), juce::Range<int> (0, 8));
    EXPECT_TRUE (card.field().hasKeyboardFocus (true));
    EXPECT_FALSE (card.isConfirming());
}

TEST_F (BarTest, ANameThatExistsAsksBeforeReplacing)
{
    // Saved at 10 and later changed to 60, so that the old and the new file differ in content.
    tree.set ("dryWet", 10.0f);
    ASSERT_TRUE (store.save ("other"));
    const auto before = store.fileFor ("other").loadFileAsString();
    store.setCurrent ("mine");
    tree.set ("dryWet", 60.0f);

    bar->askName();
    auto& card = *bar->saveWindow;
    card.field().setText ("other", juce::dontSendNotification);
    // The caret must be at the end for the typed "s" to give "others".
    card.field().moveCaretToEnd();
    card.confirm();
    EXPECT_TRUE (card.isVisible());
    EXPECT_TRUE (card.isConfirming());
    EXPECT_EQ (card.confirmer().getText(), juce::String ("replace"));
    EXPECT_EQ (store.fileFor ("other").loadFileAsString(), before);

    // One more character asks again from the start.
    window->type ("s");
    DesktopWindow::pump (30);
    EXPECT_FALSE (card.isConfirming());
    EXPECT_EQ (card.confirmer().getText(), juce::String ("save"));
    // Backspace brings "other" back, and return then counts as a first press again, not as the
    // answer to the earlier question.
    window->key (juce::KeyPress (juce::KeyPress::backspaceKey));
    window->key (juce::KeyPress (juce::KeyPress::returnKey));
    DesktopWindow::pump (30);
    EXPECT_EQ (card.field().getText(), juce::String ("other"));
    EXPECT_TRUE (card.isConfirming());

    // The second press replaces.
    window->click (card.confirmer(), { 26, 7 });
    EXPECT_FALSE (card.isVisible());
    // Differing content proves that the file was written, not merely that the card closed.
    EXPECT_NE (store.fileFor ("other").loadFileAsString(), before);
    EXPECT_EQ (store.current(), juce::String ("other"));
}

TEST_F (BarTest, SavingUnderTheCurrentNameWritesAtOnce)
{
    ASSERT_TRUE (store.save ("mine"));
    tree.set ("dryWet", 33.0f);
    bar->askName();
    auto& card = *bar->saveWindow;
    window->key (juce::KeyPress (juce::KeyPress::returnKey));
    DesktopWindow::pump (30);
    EXPECT_FALSE (card.isVisible());
    // Takes the value away from 33 first, so the load has to restore it from the file.
    store.loadInit();
    ASSERT_TRUE (store.load ("mine"));
    EXPECT_FLOAT_EQ (plain ("dryWet"), 33.0f);
}

TEST_F (BarTest, ANameThatCleansToNothingKeepsTheCardOpen)
{
    bar->askName();
    auto& card = *bar->saveWindow;
    card.field().setText (" ?? / .. ", juce::dontSendNotification);
    card.confirm();
    EXPECT_TRUE (card.isVisible());
    EXPECT_TRUE (card.field().hasKeyboardFocus (true));
    // A rejected name must not leave even an empty patches folder behind.
    EXPECT_FALSE (patches().exists());
}

TEST_F (BarTest, EscapeAndCancelCloseTheCardButTheVeilDoesNot)
{
    bar->askName();
    auto& card = *bar->saveWindow;
    // Near the card's top left corner, outside the panel in the middle. The click must neither
    // close the card nor take the focus from the field.
    window->click (card, { 10, 10 }); // on the veil
    EXPECT_TRUE (card.isVisible());
    EXPECT_TRUE (card.field().hasKeyboardFocus (true));
    window->key (juce::KeyPress (juce::KeyPress::escapeKey));
    DesktopWindow::pump (30);
    EXPECT_FALSE (card.isVisible());

    bar->askName();
    window->pause();
    window->click (card.cancel(), { 26, 7 });
    EXPECT_FALSE (card.isVisible());
    EXPECT_FALSE (patches().exists());
}

TEST_F (BarTest, TheCardFollowsTheComponentItCovers)
{
    bar->askName();
    auto& card = *bar->saveWindow;
    window->surface.setSize (400, 300);
    EXPECT_EQ (card.getBounds(), juce::Rectangle<int> (0, 0, 400, 300));
    // Works out at x = 68 + 8 = 76 and y = 106 + 22 = 128, from a panel 264 wide centred in the
    // new size.
    EXPECT_EQ (card.field().getBounds(),
               juce::Rectangle<int> ((400 - 264) / 2 + 8, (300 + 18 - 106) / 2 + 22, 248, 16));
}

// The editor may close while the patch menu is open.
TEST_F (BarTest, ABarDestroyedWithItsMenuOpenLeavesNothingBehind)
{
    // Opened twice: the first round proves that the menu really appears, since otherwise the check
    // after the bar is gone would pass without testing anything.
    bar->showMenu();
    DesktopWindow::pump (100);
    ASSERT_NE (juce::PopupMenu::dismissAllActiveMenus(), false) << "the menu did not open";
    bar->showMenu();
    DesktopWindow::pump (100);
    bar.reset();
    // Gives late menu callbacks time to arrive after the bar is gone. They must not reach it or
    // change the current patch.
    DesktopWindow::pump (200);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (store.current(), juce::String ("init"));
}
