/*
 * Checks tooltip placement, colour ids, button painting and the menu fade of the look-and-feel.
 * Most tests build a LookFixture, whose theme supplies the font and palette that the expected
 * values are computed from. Colours and painting are compared with that palette, and tooltip
 * bounds with a text width measured in the same font. The fade tests also replace the process-wide
 * motion source and run the message loop, so they need a message thread and reset the source when
 * done.
 */
#include "ui/KitLookAndFeel.h"
#include "support/TempMakerFolder.h"
#include "ui/Motion.h"

#include <gtest/gtest.h>

using namespace tolvar::ui;

namespace
{
struct LookFixture
{
    // The order matters: the temporary folder comes before the theme, and the theme before the
    // look-and-feel that is built on it.
    testing_support::TempMakerFolder folder;
    Theme theme;
    KitLookAndFeel lnf{ theme };

    int textWidth (const juce::String& text) const
    {
        return juce::roundToInt (theme.font (12.0f).getStringWidthFloat (text));
    }
};
} // namespace

TEST (KitLookAndFeel, TooltipsSitBesideThePointerAndStayInTheParent)
{
    LookFixture f;
    const juce::Rectangle<int> parent (0, 0, 560, 560);
    const juce::String tip = "cutoff";
    const int tw = f.textWidth (tip);
    struct Case
    {
        juce::Point<int> mouse;
        int x, y;
    };
    // A tooltip is tw + 14 wide and 20 high. On the right it ends 12 before the pointer, so x is
    // mouse - 12 - (tw + 14), or mouse - tw - 26. Above the middle y is mouse + 16; below it the
    // tooltip ends 6 above the pointer, so 500 gives 500 - 6 - 20 = 474.
    const Case cases[] = {
        { { 0, 100 }, 14, 116 },              // left half: 14 right of the pointer
        { { 560, 100 }, 560 - tw - 26, 116 }, // right half: ends 12 left of it
        { { 280, 280 }, 294, 296 },           // the middle counts as left and upper
        { { 300, 500 }, 300 - tw - 26, 474 }, // lower half: above the pointer
        { { 10, 559 }, 24, 533 },
        { { -40, -40 }, 0, 0 }, // clamped into the parent
    };
    for (const auto& c : cases)
    {
        const auto b = f.lnf.getTooltipBounds (tip, c.mouse, parent);
        EXPECT_EQ (b, juce::Rectangle<int> (c.x, c.y, tw + 14, 20)) << c.mouse.toString();
        EXPECT_EQ (b.getRight(), c.mouse.x > 280 ? c.mouse.x - 12 : b.getRight());
    }

    // A text wider than the parent gets the parent's width at its left edge.
    const juce::String wide = juce::String::repeatedString ("wide text ", 20);
    // An origin away from zero shows that clamping uses the parent's own edges: x becomes 100 and
    // not 0, while y is still 60 + 16 = 76.
    const juce::Rectangle<int> offset (100, 50, 300, 200);
    const auto b = f.lnf.getTooltipBounds (wide, { 390, 60 }, offset);
    EXPECT_EQ (b, juce::Rectangle<int> (100, 76, 300, 20));

    // A parent lower than a tooltip: the tooltip takes its height, at its top.
    const auto low = f.lnf.getTooltipBounds (tip, { 10, 5 }, { 0, 0, 560, 12 });
    EXPECT_EQ (low.getY(), 0);
    EXPECT_EQ (low.getHeight(), 12);
}

TEST (KitLookAndFeel, RefreshCopiesThePaletteIntoColourIds)
{
    LookFixture f;
    EXPECT_EQ (f.lnf.findColour (juce::ResizableWindow::backgroundColourId), f.theme.palette.paper);
    f.theme.settings->setValue ("riso.light.teal", "ff0000");
    f.theme.settings->setValue ("riso.light.panel", "00ff00");
    // The palette is rebuilt from the changed settings first, and refresh() then copies it; the
    // other way round would copy the old colours. The six-digit values come out opaque.
    f.theme.palette = f.theme.paletteFor (true);
    f.lnf.refresh();
    EXPECT_EQ (f.lnf.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xffff0000));
    EXPECT_EQ (f.lnf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff00ff00));
    EXPECT_EQ (f.lnf.findColour (juce::TooltipWindow::backgroundColourId), juce::Colour (0xff00ff00));
    EXPECT_EQ (f.lnf.findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xff00ff00));
    EXPECT_EQ (f.lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId), f.theme.palette.highlight);
}

// A toggled button prints the two-ink box; hovering it adds no highlight. An
// untoggled one hovered gets the highlight over its field.
TEST (KitLookAndFeel, ButtonsHighlightOnlyWhenOff)
{
    LookFixture f;
    const auto& p = f.theme.palette;
    juce::TextButton button ("save");
    button.setSize (60, 24);
    auto paint = [&] (bool on, bool highlighted, bool down)
    {
        button.setToggleState (on, juce::dontSendNotification);
        // A software image starts transparent and keeps its pixels in memory, so the painted
        // colour can be read back directly.
        juce::Image image (juce::Image::ARGB, 60, 24, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // Red is passed as the button's own colour, yet the results below are palette colours, so
        // that argument must have no effect.
        f.lnf.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        return image.getPixelAt (30, 12);
    };
    EXPECT_EQ (paint (true, true, false), p.teal);
    EXPECT_EQ (paint (true, false, true), p.teal);
    EXPECT_EQ (paint (false, false, false), p.field);
    const auto hovered = paint (false, true, false), pressed = paint (false, false, true);
    EXPECT_NE (hovered, p.field);
    auto near = [] (juce::Colour a, juce::Colour b)
    {
        // Allows 2 steps per channel for rounding when translucent colours are blended.
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 &&
               std::abs (a.getBlue() - b.getBlue()) <= 2;
    };
    // 0x99 is 153 of 255, an opacity of 0.6, for hovering; pressing uses 0xe6, about 0.9, so the
    // two remain distinguishable.
    EXPECT_TRUE (near (hovered, p.field.overlaidWith (p.highlight.withAlpha (juce::uint8 (0x99)))));
    EXPECT_TRUE (near (pressed, p.field.overlaidWith (p.highlight.withAlpha (juce::uint8 (0xe6)))));
    EXPECT_NE (hovered, pressed);
}

TEST (KitLookAndFeel, MenusFadeInUnlessMotionIsReduced)
{
    LookFixture f;
    juce::Component window;
    window.setBounds (10, 10, 100, 60);

    // The source is shared by the whole process, so it is set before each call that depends on it
    // and cleared at the end.
    Motion::setSource ([] { return true; });
    f.lnf.preparePopupMenuWindow (window);
    EXPECT_FLOAT_EQ (window.getAlpha(), 1.0f);

    Motion::setSource ([] { return false; });
    f.lnf.preparePopupMenuWindow (window);
    EXPECT_FLOAT_EQ (window.getAlpha(), 0.0f);
    // The fade advances only while messages are dispatched; 400 ms must be enough for it to
    // finish.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_FLOAT_EQ (window.getAlpha(), 1.0f);
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (10, 10, 100, 60));
    Motion::setSource ({});
}

// A menu window destroyed before the fade starts is left alone.
TEST (KitLookAndFeel, AFadeOfAClosedMenuDoesNothing)
{
    LookFixture f;
    Motion::setSource ([] { return false; });
    {
        // The inner scope destroys the window before any message is dispatched, so a fade that
        // kept a plain pointer to it would touch a dead object in the loop below.
        juce::Component window;
        f.lnf.preparePopupMenuWindow (window);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    Motion::setSource ({});
}
