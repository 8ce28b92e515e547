/*
 * Paints a group box and, in a separate pass, the shadows under such boxes. A panel supplies only
 * its shadow colour; the walk over the component tree draws it, since a shadow reaches past the
 * panel's own bounds.
 */
#include "ui/Panel.h"

#include "ui/Riso.h"

#include <algorithm>

namespace tolvar::ui
{
Panel::Panel (Theme& t, juce::String text) : theme (t), title (std::move (text))
{
    setInterceptsMouseClicks (false, true);
}

juce::Colour Panel::shadowColour() const
{
    if (lfoBox < 0)
        return theme.palette.teal;
    // Clamped to the four-element array: box 5 would take colour 3.
    return theme.palette.lfo[static_cast<size_t> (std::min (lfoBox, 3))];
}

void Panel::paint (juce::Graphics& g)
{
    const auto& pal = theme.palette;
    const float w = static_cast<float> (getWidth());

    riso::outlinedBox (g, getLocalBounds().toFloat(), pal.panel, pal.keyInk, 3.0f);

    if (title.isNotEmpty())
    {
        g.setFont (theme.font (10.89f));
        g.setColour (pal.text);
        g.drawText (title, juce::Rectangle<float> (8.0f, 8.0f, w - 16.0f, 14.0f),
                    juce::Justification::centredLeft, false);
    }
}

void paintPanelShadows (juce::Graphics& g, juce::Component& root, juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (!child->isVisible())
            continue;
        // The area is converted to root's coordinates, so panels nested at different depths line
        // up in one graphics context.
        if (auto* panel = dynamic_cast<Panel*> (child))
            riso::panelShadow (g, root.getLocalArea (panel, panel->getLocalBounds()).toFloat(),
                               panel->shadowColour(), 3.0f);
        paintPanelShadows (g, root, *child);
    }
}
} // namespace tolvar::ui
