/*
 * Applies the theme to a text editor, and fits a plug-in editor to a display. The one-argument
 * keepOnScreen finds the constrainer and display, then hands over to the other, which lowers the
 * maximum size first and shrinks the editor only if it exceeds that.
 */
#include "ui/WindowHelpers.h"

#include <algorithm>

namespace tolvar::ui
{
void styleTextEditor (juce::TextEditor& editor, const Theme& theme, float height)
{
    const auto& p = theme.palette;
    editor.setFont (theme.font (height));
    editor.setColour (juce::TextEditor::backgroundColourId, p.field);
    editor.setColour (juce::TextEditor::textColourId, p.fieldText);
    editor.setColour (juce::TextEditor::outlineColourId, p.fieldEdge);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, p.focus);
    editor.setColour (juce::TextEditor::highlightColourId, p.focus.withAlpha (juce::uint8 (0x59)));
    editor.setColour (juce::TextEditor::highlightedTextColourId, p.fieldText);
    editor.setColour (juce::CaretComponent::caretColourId, p.fieldText);
    // The text colour set above applies to text added later; what the editor already holds has to
    // be recoloured here.
    editor.applyColourToAllText (p.fieldText, true);
}

void keepOnScreen (juce::Component& editor, juce::ComponentBoundsConstrainer& constrainer,
                   juce::Rectangle<int> userArea)
{
    const int maxW = constrainer.getMaximumWidth(), maxH = constrainer.getMaximumHeight();
    const int screenW = userArea.getWidth();
    const int screenH = userArea.getHeight() - 30; // room for a host's title bar
    if (maxW < 1 || maxH < 1 || screenW < 1 || screenH <= 0)
        return;

    // One scale for both sides keeps the maximum's shape. A 1200 x 900 maximum on a 1440 x 900
    // area has 870 units of height, so s = 0.967 and the maximum becomes 1160 x 870. The 1.0 stops
    // a large screen from raising it.
    const double s =
        std::min ({ static_cast<double> (screenH) / maxH, static_cast<double> (screenW) / maxW, 1.0 });
    // The minimum size wins over the screen, so on a very small display the editor may still not
    // fit.
    const int newMaxW = std::max (constrainer.getMinimumWidth(), juce::roundToInt (s * maxW));
    const int newMaxH = std::max (constrainer.getMinimumHeight(), juce::roundToInt (s * maxH));
    constrainer.setMaximumSize (newMaxW, newMaxH);

    const int w = editor.getWidth(), h = editor.getHeight();
    if ((w > newMaxW || h > newMaxH) && w > 0 && h > 0)
    {
        // The smaller ratio brings both sides within the maximum and keeps the editor's
        // proportions.
        const double f = std::min (static_cast<double> (newMaxH) / h, static_cast<double> (newMaxW) / w);
        editor.setSize (juce::roundToInt (f * w), juce::roundToInt (f * h));
    }
}

void keepOnScreen (juce::AudioProcessorEditor& editor)
{
    auto* constrainer = editor.getConstrainer();
    if (constrainer == nullptr)
        return;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto mouse = juce::Desktop::getMousePosition();
    const auto* display = displays.getDisplayForPoint (mouse);
    // The display under the mouse is preferred, then the primary one; with neither, the sizes stay
    // as they are.
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return;
    keepOnScreen (editor, *constrainer, display->userArea);
}
} // namespace tolvar::ui
