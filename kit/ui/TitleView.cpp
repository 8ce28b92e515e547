/*
 * Prints the name twice at each paint, and the order matters: the translucent pink goes down first
 * so that the title colour covers it. Colours come from the palette at that moment, so a repaint
 * is enough after a mode change. The whole bounds take the click.
 */
#include "ui/TitleView.h"

namespace tolvar::ui
{
TitleView::TitleView (Theme& t, juce::String name) : theme (t), text (std::move (name)) {}

void TitleView::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().toFloat().contains (e.position) && onClick)
        onClick();
}

void TitleView::paint (juce::Graphics& g)
{
    const auto& pal = theme.palette;
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    g.setFont (theme.titleFont (20.8f));
    // The under-print lies 0.9 right and 0.7 below, lighter on dark paper.
    g.setColour (pal.pink.withAlpha (static_cast<juce::uint8> (pal.light ? 0xbf : 0x99)));
    g.drawText (text, juce::Rectangle<float> (0.9f, 0.7f, w, h), juce::Justification::centredLeft, false);
    g.setColour (pal.title);
    g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centredLeft, false);
}
} // namespace tolvar::ui
