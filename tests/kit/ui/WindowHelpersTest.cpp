/*
 * Checks two window helpers on plain JUCE components, without opening a window. One fits an editor
 * and its size limits to the usable part of a screen, the other gives a text field the theme's
 * font and colours. The sizing helper changes editor and constrainer in place, so each case builds
 * a new pair and compares both with the expected numbers afterwards.
 */
#include "ui/WindowHelpers.h"
#include "support/TempMakerFolder.h"

#include <gtest/gtest.h>

using namespace tolvar::ui;

TEST (KeepOnScreen, MaximumAndSizeShrinkToTheScreenKeepingTheAspect)
{
    struct Case
    {
        juce::Rectangle<int> userArea;
        int maxW, maxH, w, h;             // before
        int newMaxW, newMaxH, newW, newH; // after
    };
    // The 30 set aside comes off the height but not the width, so a 700 wide area allows 700. In
    // the 330 tall row 300 remains and the minimum of 420 wins. In the last row 600 remains for a
    // height of 1000, a factor of 0.6, and the width goes from 1200 to 720.
    const Case cases[] = {
        // 800 tall: 770 of it usable, so 770/1200 of the maximum; 1000 shrinks to 770.
        { { 0, 0, 1920, 800 }, 1200, 1200, 1000, 1000, 770, 770, 770, 770 },
        // A window already small enough keeps its size.
        { { 0, 0, 1920, 800 }, 1200, 1200, 600, 600, 770, 770, 600, 600 },
        // A roomy screen changes nothing.
        { { 0, 0, 2560, 1600 }, 1400, 1400, 1400, 1400, 1400, 1400, 1400, 1400 },
        // A narrow screen limits by width.
        { { 100, 0, 700, 2000 }, 1400, 1400, 900, 900, 700, 700, 700, 700 },
        // Never below the minimum size.
        { { 0, 0, 1920, 330 }, 1400, 1400, 1000, 1000, 420, 420, 420, 420 },
        // A non-square editor keeps its aspect.
        { { 0, 0, 1920, 630 }, 1200, 1000, 1200, 1000, 720, 600, 720, 600 },
    };
    for (const auto& c : cases)
    {
        juce::Component editor;
        // The corner is not at zero so that the comparison of bounds also shows that the editor
        // stays where it was, even for the area that begins at x 100.
        editor.setBounds (5, 7, c.w, c.h);
        juce::ComponentBoundsConstrainer constrainer;
        constrainer.setSizeLimits (420, 420, c.maxW, c.maxH);
        keepOnScreen (editor, constrainer, c.userArea);
        EXPECT_EQ (constrainer.getMaximumWidth(), c.newMaxW) << c.userArea.toString();
        EXPECT_EQ (constrainer.getMaximumHeight(), c.newMaxH) << c.userArea.toString();
        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (5, 7, c.newW, c.newH)) << c.userArea.toString();
    }
}

TEST (KeepOnScreen, DegenerateScreensChangeNothing)
{
    // No width, a height equal to the 30 set aside, and a height below it: 0, 0 and -20 are left
    // to fit into, and no useful scale follows from those.
    for (auto area : { juce::Rectangle<int> (0, 0, 0, 800), juce::Rectangle<int> (0, 0, 1920, 30),
                       juce::Rectangle<int> (0, 0, 1920, 10) })
    {
        juce::Component editor;
        editor.setSize (1000, 1000);
        juce::ComponentBoundsConstrainer constrainer;
        constrainer.setSizeLimits (420, 420, 1400, 1400);
        keepOnScreen (editor, constrainer, area);
        EXPECT_EQ (constrainer.getMaximumHeight(), 1400);
        EXPECT_EQ (editor.getHeight(), 1000);
    }
}

TEST (StyleTextEditor, FieldTakesTheThemesFontAndFieldColours)
{
    // Declared before the theme, so the folder is in place while the theme is constructed and is
    // removed after it.
    testing_support::TempMakerFolder folder;
    Theme theme;
    theme.palette = theme.paletteFor (false);
    juce::TextEditor editor;
    editor.setText ("ff4fa3");
    styleTextEditor (editor, theme, 8.47f);
    const auto& p = theme.palette;
    // Compares the typeface object itself, so another typeface with the same name would not pass.
    EXPECT_EQ (editor.getFont().getTypefacePtr(), theme.sans);
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 8.47f);
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), p.field);
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), p.fieldText);
    EXPECT_EQ (editor.findColour (juce::TextEditor::outlineColourId), p.fieldEdge);
    EXPECT_EQ (editor.findColour (juce::TextEditor::focusedOutlineColourId), p.focus);
    // 0x59 is 89 of 255, an opacity of about 35 per cent.
    EXPECT_EQ (editor.findColour (juce::TextEditor::highlightColourId),
               p.focus.withAlpha (juce::uint8 (0x59)));
    // The caret's colour has its id in another class than the field's colours, so it has to be set
    // separately.
    EXPECT_EQ (editor.findColour (juce::CaretComponent::caretColourId), p.fieldText);
}
