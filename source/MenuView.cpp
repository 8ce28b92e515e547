/*
 * Draws a closed drop-down showing a parameter's current value and turns releases and wheel steps
 * into new ones. Both kinds of input end in choose, which writes through the attachment; its
 * callback then requests a repaint, and paint reads the text back from the parameter. The
 * selection is never stored here, so changes made elsewhere, such as host automation, show up the
 * same way.
 */
#include "MenuView.h"

#include "ui/Riso.h"

#include <algorithm>
#include <cmath>

namespace fenn::ui
{
MenuView::MenuView (tolvar::ui::Theme& t, juce::RangedAudioParameter& p)
    : theme (t), parameter (p), attachment (
                                    p, [this] (float) { repaint(); }, nullptr)
{
    attachment.sendInitialUpdate();
}

MenuView::~MenuView() = default;

int MenuView::currentIndex() const
{
    // getValue is normalised to 0..1, so it is mapped back to an index first; rounding keeps a
    // result such as 1.9999999 at 2 instead of truncating it to 1.
    return juce::roundToInt (parameter.convertFrom0to1 (parameter.getValue()));
}

void MenuView::choose (int index)
{
    attachment.setValueAsCompleteGesture (static_cast<float> (index));
}

void MenuView::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void MenuView::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void MenuView::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, even if the pointer has left it,
    // so dragging off cancels the click.
    if (!getLocalBounds().toFloat().contains (e.position))
        return;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    const auto values = parameter.getAllValueStrings();
    const int current = currentIndex();
    // Item IDs start at 1 because a dismissed menu answers 0; the third value gets ID 3 and comes
    // back as index 2.
    for (int i = 0; i < values.size(); ++i)
        menu.addItem (i + 1, values[i], true, i == current);

    // The menu may answer after this control is gone (editor closed meanwhile).
    juce::Component::SafePointer<MenuView> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                        [self] (int result)
                        {
                            if (result >= 1 && self != nullptr)
                                self->choose (result - 1);
                        });
}

void MenuView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const int step = wheelSteps.step (wheel);
    if (step == 0)
        return;

    // Up goes to the item above, as in the open menu.
    const int next = currentIndex() - step;
    if (next >= 0 && next < parameter.getAllValueStrings().size())
        choose (next);
}

void MenuView::paint (juce::Graphics& g)
{
    const auto& pal = theme.palette;
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());

    tolvar::ui::riso::box (g, getLocalBounds().toFloat(), pal, false, 1.5f);

    if (hovered)
    {
        g.setColour (pal.highlight.withAlpha (static_cast<juce::uint8> (0x8c)));
        g.fillRoundedRectangle (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 1.0f);
    }

    g.setFont (theme.font (8.47f));
    g.setColour (pal.fieldText);
    // The text stops short of the arrow: at a width of 80 it spans 5 to 67, and the arrow begins
    // at 70.
    g.drawText (parameter.getCurrentValueAsText(),
                juce::Rectangle<float> (5.0f, 0.0f, std::max (std::max (w - 10.0f, 0.0f) - 8.0f, 0.0f), h),
                juce::Justification::centredLeft, true);

    juce::Path arrow;
    arrow.startNewSubPath (w - 10.0f, h * 0.5f - 1.2f);
    arrow.lineTo (w - 7.5f, h * 0.5f + 1.3f);
    arrow.lineTo (w - 5.0f, h * 0.5f - 1.2f);
    g.setColour (pal.arrow);
    g.strokePath (arrow, { 0.75f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });
}
} // namespace fenn::ui
