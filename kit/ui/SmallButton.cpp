/*
 * Mouse events set the hover and press flags, and paint draws from them. A press or release also
 * starts a 16 ms timer that moves pressAmount towards 1 or 0 and stops itself on arrival, so a
 * release in mid-press turns back from wherever the amount stands.
 */
#include "ui/SmallButton.h"

#include "ui/Motion.h"
#include "ui/Riso.h"

#include <algorithm>
#include <cmath>

namespace tolvar::ui
{
SmallButton::SmallButton (Theme& t, const char* label) : theme (t), text (juce::String::fromUTF8 (label)) {}

SmallButton::~SmallButton()
{
    stopTimer();
}

void SmallButton::setText (const juce::String& newText)
{
    if (newText != text)
    {
        text = newText;
        repaint();
    }
}

void SmallButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SmallButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void SmallButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    startTimer (16);
    repaint();
    if (onPress)
        onPress();
}

void SmallButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    startTimer (16);
    repaint();
    // onRelease runs before onClick, and also when the mouse was let go outside, so whatever
    // onPress began can be ended there.
    if (onRelease)
        onRelease();
    if (getLocalBounds().toFloat().contains (e.position) && onClick)
        onClick();
}

void SmallButton::timerCallback()
{
    const float target = pressed ? 1.0f : 0.0f;
    // The last step lands on the target by assignment: 0, 0.267, 0.533, 0.8, then 1, as the 0.2
    // left is less than a step. The exact comparison that stops the timer relies on this.
    if (std::abs (target - pressAmount) <= pressStep || Motion::reduced())
        pressAmount = target;
    else
        pressAmount += target > pressAmount ? pressStep : -pressStep;
    if (pressAmount == target)
        stopTimer();
    repaint();
}

void SmallButton::paint (juce::Graphics& g)
{
    const auto& pal = theme.palette;
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    const float bw = std::max (w - 1.0f, 0.0f);
    const float bh = std::max (h - 1.0f, 0.0f);

    if (pressAmount > 0.001f)
    {
        // A pressed button shrinks by up to 4 % about its centre.
        const float s = 1.0f - 0.04f * pressAmount;
        // The pivot works out as (w / 2, h / 2). The transform stays in force for the box, wash
        // and text below, so they shrink together.
        g.addTransform (juce::AffineTransform::scale (s, s, bw * 0.5f + 0.5f, bh * 0.5f + 0.5f));
    }

    riso::box (g, { 0.0f, 0.0f, w, h }, pal, on, 1.5f);

    if (hovered || pressed)
    {
        // The wash stays within the box: at width 100 it spans 0.5 to 98.3 when on, inside the
        // teal that ends at 98.8, and 1.5 to 98.5 when off, inside the outline.
        const float i = on ? 0.5f : 1.5f;
        const float d = on ? 1.2f : 2.0f;
        const float e = on ? 1.0f : 2.0f;
        const juce::uint8 alpha = on ? (pressed ? 0x38 : 0x1a) : (pressed ? 0xf2 : 0x8c);
        g.setColour ((on ? pal.onInk : pal.highlight).withAlpha (alpha));
        g.fillRoundedRectangle (i, i, std::max (bw - d, 0.0f), std::max (bh - e, 0.0f), 1.0f);
    }

    const bool centred = justification.getFlags() == juce::Justification::centred;
    const float m = centred ? 0.0f : 6.0f;
    g.setColour (on ? pal.onInk : pal.buttonText);
    g.setFont (theme.font (textSize));
    g.drawText (text, juce::Rectangle<float> (m, 0.0f, std::max (w - 2.0f * m, 0.0f), h), justification,
                false);
}
} // namespace tolvar::ui
