/*
 * Text and click both use the component's whole bounds, so a release beside the lettering counts
 * too; without an onClick it does nothing.
 */
#include "ui/SignatureView.h"

namespace tolvar::ui
{
SignatureView::SignatureView (Theme& t) : theme (t) {}

void SignatureView::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().toFloat().contains (e.position) && onClick)
        onClick();
}

void SignatureView::paint (juce::Graphics& g)
{
    g.setFont (theme.titleFont (11.7f));
    g.setColour (theme.palette.faint);
    g.drawText ("tolvar.music", getLocalBounds().toFloat(), juce::Justification::centredRight, false);
}
} // namespace tolvar::ui
