/*
 * Shows which half is selected and reports a press on the other one. The press doesn't change uni
 * here, so the drawing stays as it was until the owner sets uni and repaints.
 */
#include "ui/PolaritySwitch.h"

#include "ui/SwitchBox.h"

namespace tolvar::ui
{
PolaritySwitch::PolaritySwitch (Theme& t) : theme (t) {}

PolaritySwitch::~PolaritySwitch() = default;

void PolaritySwitch::mouseDown (const juce::MouseEvent& e)
{
    // Doubling x avoids rounding: at width 51, x = 25 is "uni" and x = 26 is "bi".
    const bool pressedUni = e.x * 2 < getWidth();
    if (pressedUni != uni && onChange)
        onChange (pressedUni);
}

void PolaritySwitch::paint (juce::Graphics& g)
{
    const auto& pal = theme.palette;
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    paintSwitchBox (g, pal, w, getLocalBounds().toFloat(), w * 0.5f, uni ? 0.0f : 1.0f);

    g.setFont (theme.font (8.47f));
    g.setColour (uni ? pal.onInk : pal.off);
    g.drawText ("uni", juce::Rectangle<float> (0.0f, 0.0f, w * 0.5f, h), juce::Justification::centred, false);
    g.setColour (uni ? pal.off : pal.onInk);
    g.drawText ("bi", juce::Rectangle<float> (w * 0.5f, 0.0f, w * 0.5f, h), juce::Justification::centred,
                false);
}
} // namespace tolvar::ui
