/*
 * Types colours into the panel's fields and follows them through three places: the settings in
 * memory, the palette the theme makes from them, and the file on disk. A complete colour goes into
 * memory and is reported through onChange, save writes it to the file, and reset clears both at
 * once. Fields are addressed by mode, true for light, and by token number. Keys need the message
 * loop to run before their effect can be checked, which the typing helpers see to.
 */
#include "ui/PalettePanel.h"
#include "ControlFixture.h"

using testing_support::ControlFixture;
using testing_support::DesktopWindow;
using tolvar::ui::PalettePanel;
using tolvar::ui::Theme;

namespace
{
// The panel where the editor puts it, on a 560-unit surface, over a settings
// file of the test's own; the settings file already holds a key of another
// plug-in and the dark mode choice, which the panel must leave alone.
struct PanelTest : public ControlFixture
{
    void SetUp() override
    {
        ControlFixture::SetUp();
        if (IsSkipped())
            return;
        theme.settings->setValue ("lyra.window", "wide");
        // Saved before a test begins, so that the file's contents can serve as the state to
        // compare with and already include the foreign key.
        theme.settings->saveIfNeeded();
        panel = std::make_unique<PalettePanel> (theme);
        panel->onChange = [this] { ++changes; };
        panel->onClose = [this] { ++closes; };
        window = std::make_unique<DesktopWindow> (560, 560, 1.0f);
        window->add (*panel, { 12, 42, 536, 185 });
    }
    void TearDown() override
    {
        // The panel was built on theme, so it goes before the base takes its own state down.
        panel.reset();
        ControlFixture::TearDown();
    }

    // Clicks into a field, selects all of it and types, as a user retypes a value.
    void retype (bool light, int token, const juce::String& text)
    {
        auto& f = panel->field (light, token);
        window->click (f, { 25, 8 });
        window->key (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
        typed (text);
        window->pause();
    }
    // The field reports its changes (and the return key) through the message
    // loop, so keys go in one at a time, as a hand types them.
    void typed (const juce::String& text)
    {
        for (auto ch : text)
        {
            window->type (juce::String::charToString (ch));
            DesktopWindow::pump (15);
        }
    }
    void pressed (const juce::KeyPress& k)
    {
        window->key (k);
        DesktopWindow::pump (30);
    }
    // Reads the file itself, while stored asks the settings in memory. Comparing the two shows
    // whether a value has been saved or only set.
    juce::String onDisk() const { return settings.getFile().loadFileAsString(); }
    juce::String stored (const juce::String& key) const { return theme.settings->getValue (key, "<none>"); }

    std::unique_ptr<PalettePanel> panel;
    std::unique_ptr<DesktopWindow> window;
    int changes = 0, closes = 0;
};

juce::uint32 argb (juce::Colour c)
{
    return c.getARGB();
}
} // namespace

TEST_F (PanelTest, TheSixthDigitRecoloursAtOnceInMemoryOnly)
{
    const auto before = onDisk();
    auto& teal = panel->field (false, 5);
    window->click (teal, { 25, 8 });
    window->key (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    typed ("FF000");
    EXPECT_EQ (stored ("riso.dark.teal"), "<none>") << "five digits change nothing";
    EXPECT_EQ (changes, 0);
    typed ("0");
    EXPECT_EQ (stored ("riso.dark.teal"), "ff0000") << "stored lower-cased";
    EXPECT_EQ (changes, 1);
    auto dark = theme.paletteFor (false);
    EXPECT_EQ (argb (dark.teal), 0xffff0000u);
    EXPECT_EQ (argb (dark.focus), 0xffff0000u) << "follows teal";
    EXPECT_EQ (argb (dark.lfo[3]), 0xffff0000u) << "LFO 4 follows teal";
    EXPECT_NE (argb (dark.lfoInk[3]), 0xffff0000u) << "its text colour does not";
    EXPECT_EQ (onDisk(), before) << "nothing reaches the disk before save";

    // The mode in use recolours the open editor's palette itself.
    ASSERT_TRUE (theme.light);
    retype (true, 0, "ABCDEF");
    EXPECT_EQ (argb (theme.palette.paper), 0xffabcdefu);
    // The five shorter texts on the way to ABCDEF report nothing, so retyping a colour adds
    // exactly one change, from 1 to 2.
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (onDisk(), before);

    // The return key gives the keyboard away.
    EXPECT_TRUE (panel->field (true, 0).hasKeyboardFocus (false));
    pressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (panel->field (true, 0).hasKeyboardFocus (false));
}

TEST_F (PanelTest, OnlySixHexDigitsGetIntoAFieldAndShorterTextsChangeNothing)
{
    // The g, z, x, dash and blank are dropped as they are typed, which leaves 1, 2, 3, 4, 5 and F.
    // The field is then full and refuses 6789. Only the sixth accepted digit stores a colour,
    // hence a single change.
    retype (false, 0, "g1z2-3 4x5F6789");
    EXPECT_EQ (panel->field (false, 0).getText(), "12345F");
    EXPECT_EQ (stored ("riso.dark.paper"), "12345f");
    EXPECT_EQ (changes, 1);

    // Deleting one character leaves the stored value and the palette as they were.
    const auto palette = theme.paletteFor (false);
    pressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (panel->field (false, 0).getText(), "12345");
    EXPECT_EQ (stored ("riso.dark.paper"), "12345f");
    EXPECT_EQ (argb (theme.paletteFor (false).paper), argb (palette.paper));
    EXPECT_EQ (changes, 1);
}

TEST_F (PanelTest, SaveWritesTheFileThatALaterEditorShows)
{
    retype (true, 2, "101010");
    retype (false, 8, "c0ffee");
    window->click (panel->saveButton(), { 18, 7 });
    EXPECT_TRUE (onDisk().contains ("riso.light.key ink")) << onDisk();

    // A second theme reads the file afresh, so a colour that had stayed in the first theme's
    // memory would be missing here.
    Theme later (settings.getFile());
    EXPECT_EQ (argb (later.palette.keyInk), 0xff101010u);
    EXPECT_EQ (argb (later.palette.text), 0xff101010u) << "follows key ink";
    EXPECT_EQ (argb (later.paletteFor (false).violet), 0xffc0ffeeu);
    PalettePanel laterPanel (later);
    EXPECT_EQ (laterPanel.field (true, 2).getText(), "101010");
    EXPECT_EQ (laterPanel.field (false, 8).getText(), "c0ffee");
    EXPECT_EQ (later.settings->getValue ("lyra.window"), "wide") << "other plug-ins' keys stay";
}

TEST_F (PanelTest, ResetRemovesEveryColourAndRefillsTheDefaults)
{
    for (int i = 0; i < PalettePanel::tokenRows; ++i)
    {
        theme.settings->setValue (juce::String ("riso.dark.") + tolvar::ui::tokenName (i), "010203");
        theme.settings->setValue (juce::String ("riso.light.") + tolvar::ui::tokenName (i), "040506");
    }
    theme.settings->saveIfNeeded();
    theme.palette = theme.paletteFor (true);
    // The colours were put into the settings without the panel's knowledge, so the fields show
    // them only after a refill.
    panel->fill();
    ASSERT_EQ (panel->field (true, 0).getText(), "040506");

    window->click (panel->resetButton(), { 18, 7 });
    // Clearing all those colours is reported as one change. Unlike an edit, reset does not wait
    // for save: the file has lost its keys straight after the click.
    EXPECT_EQ (changes, 1);
    EXPECT_FALSE (onDisk().contains ("riso.")) << onDisk();
    EXPECT_TRUE (onDisk().contains ("lyra.window"));
    EXPECT_EQ (argb (theme.palette.paper), 0xffece5d6u);

    // Reopened, as the editor does: reload, then fill.
    theme.reload();
    panel->fill();
    const auto dark = tolvar::ui::Palette::defaults (false), light = tolvar::ui::Palette::defaults (true);
    for (int i = 0; i < PalettePanel::tokenRows; ++i)
    {
        SCOPED_TRACE (tolvar::ui::tokenName (i));
        auto d = dark, l = light;
        // The mask takes off the alpha byte, and the padding puts back leading zeros that
        // toHexString leaves out: 0xff010203 would give 10203 and then 010203.
        EXPECT_EQ (
            panel->field (false, i).getText(),
            juce::String::toHexString (static_cast<int> (argb (tolvar::ui::tokenColour (d, i)) & 0xffffff))
                .paddedLeft ('0', 6));
        EXPECT_EQ (
            panel->field (true, i).getText(),
            juce::String::toHexString (static_cast<int> (argb (tolvar::ui::tokenColour (l, i)) & 0xffffff))
                .paddedLeft ('0', 6));
    }
    EXPECT_EQ (panel->field (true, 0).getText(), "ece5d6");
    EXPECT_EQ (panel->field (false, 0).getText(), "121012");
}

TEST_F (PanelTest, TwoColumnsOfRowsAndCloseAsksTheOwner)
{
    // Rows are 20 high from y = 36, five in the left column and the rest in the right one, so row
    // 4 starts at 36 + 80 = 116 and row 8 at 36 + 60 = 96. The dark field sits 76 units into its
    // row and the light one 152, both 2 below the row's top: row 5 gives 268 + 76 = 344, row 8
    // gives 268 + 152 = 420 and 96 + 2 = 98.
    EXPECT_EQ (panel->rowBounds (0), juce::Rectangle<int> (8, 36, 252, 20));
    EXPECT_EQ (panel->rowBounds (4), juce::Rectangle<int> (8, 116, 252, 20));
    for (int i = 5; i < PalettePanel::tokenRows; ++i)
        EXPECT_EQ (panel->rowBounds (i), juce::Rectangle<int> (268, 36 + 20 * (i - 5), 252, 20)) << i;
    EXPECT_EQ (panel->field (false, 5).getBounds(), juce::Rectangle<int> (344, 38, 50, 16));
    EXPECT_EQ (panel->field (true, 8).getBounds(), juce::Rectangle<int> (420, 98, 50, 16));
    EXPECT_EQ (panel->closeButton().getBounds(), juce::Rectangle<int> (492, 7, 36, 14));

    window->click (panel->closeButton(), { 18, 7 });
    // The panel only reports the wish to close; hiding or destroying it is left to the owner.
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (changes, 0);
}
