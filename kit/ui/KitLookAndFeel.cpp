/*
 * Gives stock JUCE widgets the look of the theme in two ways. refresh() copies palette entries
 * into JUCE's colour ids for code that looks colours up there, while the draw methods read the
 * palette directly each time and leave much of the shape work to the riso helpers. After a palette
 * change the ids keep their old colours until refresh() runs again. The theme is held by reference
 * and must outlive this object.
 */
#include "ui/KitLookAndFeel.h"

#include "ui/Motion.h"
#include "ui/Riso.h"

#include <algorithm>

namespace tolvar::ui
{
KitLookAndFeel::KitLookAndFeel (Theme& t) : theme (t)
{
    refresh();
}

void KitLookAndFeel::refresh()
{
    const auto& p = theme.palette;
    setColour (juce::PopupMenu::backgroundColourId, p.field);
    setColour (juce::PopupMenu::textColourId, p.fieldText);
    setColour (juce::PopupMenu::headerTextColourId, p.label);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, p.highlight);
    setColour (juce::PopupMenu::highlightedTextColourId, p.highlightText);
    setColour (juce::AlertWindow::backgroundColourId, p.panel);
    setColour (juce::AlertWindow::textColourId, p.text);
    setColour (juce::AlertWindow::outlineColourId, p.outline);
    setColour (juce::TextEditor::backgroundColourId, p.field);
    setColour (juce::TextEditor::textColourId, p.fieldText);
    setColour (juce::TextEditor::outlineColourId, p.fieldEdge);
    setColour (juce::TextEditor::focusedOutlineColourId, p.focus);
    setColour (juce::TextButton::buttonColourId, p.field);
    setColour (juce::TextButton::textColourOffId, p.buttonText);
    setColour (juce::ComboBox::outlineColourId, p.fieldEdge);
    setColour (juce::TooltipWindow::backgroundColourId, p.field);
    setColour (juce::TooltipWindow::textColourId, p.fieldText);
    setColour (juce::TooltipWindow::outlineColourId, p.fieldEdge);
    setColour (juce::ResizableWindow::backgroundColourId, p.paper);
    setColour (juce::DocumentWindow::textColourId, p.text);
}

void KitLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool highlighted, bool down)
{
    const auto& p = theme.palette;
    const bool on = button.getToggleState();
    const auto w = static_cast<float> (button.getWidth()), h = static_cast<float> (button.getHeight());
    riso::box (g, { 0.0f, 0.0f, w, h }, p, on, 2.0f);
    // A button that is on shows no hover or press wash. Otherwise the highlight is laid over the
    // box at 0x99 (60 %) for hover and 0xe6 (90 %) while pressed, one pixel inside the edge. The
    // max calls keep the size from going negative on buttons under two pixels.
    if (!on && (highlighted || down))
    {
        g.setColour (p.highlight.withAlpha (juce::uint8 (down ? 0xe6 : 0x99)));
        g.fillRoundedRectangle (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 1.5f);
    }
}

juce::Font KitLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The button height is ignored. drawButtonText() sets the same size for itself, so the two
    // must change together or text will be measured and drawn differently.
    return theme.font (13.0f);
}

void KitLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto& p = theme.palette;
    g.setFont (theme.font (13.0f));
    // The ink comes from the palette by toggle state, matching the box behind it, so a text colour
    // set on a single button has no effect here.
    g.setColour (button.getToggleState() ? p.onInk : p.fieldText);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

void KitLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                   const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    riso::menuBackground (g, alert.getWidth(), alert.getHeight(), theme.palette);
    g.setColour (theme.palette.text);
    layout.draw (g, textArea.toFloat());
}

int KitLookAndFeel::getAlertWindowButtonHeight()
{
    return 24;
}

juce::Font KitLookAndFeel::getAlertWindowTitleFont()
{
    return theme.font (15.0f);
}

juce::Font KitLookAndFeel::getAlertWindowMessageFont()
{
    return theme.font (13.0f);
}

juce::Font KitLookAndFeel::getAlertWindowFont()
{
    return theme.font (13.0f);
}

void KitLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                            juce::TextEditor& editor)
{
    riso::textEditorOutline (g, width, height, editor, theme.palette);
}

void KitLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    riso::menuBackground (g, width, height, theme.palette);
}

void KitLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                        bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                        const juce::String& text, const juce::String& shortcutKeyText,
                                        const juce::Drawable*, const juce::Colour*)
{
    // The icon and the per-item text colour are ignored, so a menu that sets them looks like one
    // that does not.
    riso::menuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                    shortcutKeyText, getPopupMenuFont(), theme.palette);
}

void KitLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                 const juce::String& sectionName)
{
    g.setFont (theme.font (11.0f));
    g.setColour (theme.palette.faint);
    // Inset by 10 on both sides, never to a negative width; a name too long for the rest ends in
    // an ellipsis.
    g.drawText (sectionName,
                juce::Rectangle<int> (area.getX() + 10, area.getY(), std::max (area.getWidth() - 20, 0),
                                      std::max (area.getHeight(), 0)),
                juce::Justification::centredLeft, true);
}

juce::Font KitLookAndFeel::getPopupMenuFont()
{
    return theme.font (13.0f);
}

void KitLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    Motion::fadeInMenu (window);
}

juce::Rectangle<int> KitLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> mouse,
                                                       juce::Rectangle<int> parent)
{
    // Measured in the 12.0 font that drawTooltip() uses; change both together or the text will no
    // longer fit its box.
    const int tw = juce::roundToInt (theme.font (12.0f).getStringWidthFloat (tipText));
    const int px = parent.getX(), py = parent.getY(), pw = parent.getWidth(), ph = parent.getHeight();
    // 14 leaves 7 on each side of the centred text, and a tip wider than the parent is cut to the
    // parent's width.
    const int width = std::min (tw + 14, pw);
    const int height = std::min (20, ph);

    // The tip opens towards the side with more room. With a text width of 100 in a parent spanning
    // 0 to 600, a mouse at x 100 puts it at 114; a mouse at 400 puts it at 274, where its width of
    // 114 ends at 388, 12 short of the pointer.
    int x = mouse.x <= px + pw / 2 ? mouse.x + 14 : mouse.x - tw - 26;
    // The max calls here and for y keep the upper limit from falling below the lower one, which
    // std::clamp does not allow. A parent too small for the tip gets it at its left or top edge.
    x = std::clamp (x, px, px + std::max (pw - (tw + 14), 0));
    int y = mouse.y <= py + ph / 2 ? mouse.y + 16 : mouse.y - 26;
    // 20 is the full tip height: in a parent 400 high starting at 0, y is at most 380.
    y = std::clamp (y, py, py + std::max (ph, 20) - 20);
    return { x, y, width, height };
}

void KitLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    riso::tooltip (g, text, width, height, theme.font (12.0f), theme.palette, juce::Justification::centred);
}

void KitLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    g.setColour (theme.palette.faint);
    const auto fw = static_cast<float> (w), fh = static_cast<float> (h);
    // Three parallel diagonals that shorten towards the bottom right corner: at 16 by 16 they run
    // from (11, 1) to (1, 11), (11, 5) to (5, 11) and (11, 9) to (9, 11).
    for (const float k : { 1.0f, 5.0f, 9.0f })
        g.drawLine (fw - 5.0f, k, k, fh - 5.0f, 1.0f);
}
} // namespace tolvar::ui
