/*
 * A release or a wheel step writes an index through the attachment, whose callback asks for a
 * repaint. paint reads the index back and, if the highlight is elsewhere, starts a timer that
 * slides it there tick by tick and stops on landing. A value set from outside takes the same path.
 */
#include "ui/SegView.h"

#include <algorithm>
#include <cmath>

namespace tolvar::ui
{
SegView::SegView (Theme& t, juce::RangedAudioParameter& p, juce::String text, juce::StringArray names)
    : theme (t), parameter (p), label (std::move (text)), items (std::move (names)),
      attachment (
          p, [this] (float) { repaint(); }, nullptr)
{
    jassert (!items.isEmpty());
    attachment.sendInitialUpdate();
}

SegView::~SegView()
{
    stopTimer();
}

juce::Rectangle<float> SegView::row() const
{
    // Under a label the segments start 14 units down, so a release on the caption falls outside
    // the row.
    if (label.isNotEmpty())
        return { 0.0f, 14.0f, static_cast<float> (getWidth()), 30.0f };
    return getLocalBounds().toFloat();
}

int SegView::currentIndex() const
{
    // A negative answer falls through to the parameter. Nothing here watches the hook, so a new
    // answer shows at the next repaint.
    if (shownIndex)
    {
        const int shown = shownIndex();
        if (shown >= 0)
            return shown;
    }
    return juce::roundToInt (parameter.convertFrom0to1 (parameter.getValue()));
}

void SegView::mouseUp (const juce::MouseEvent& e)
{
    if (!row().contains (e.position))
        return;
    const int n = count();
    const float segment = static_cast<float> (getWidth()) / static_cast<float> (n);
    // At width 120 with three items a segment is 40 wide, so x = 85 gives floor (2.125) = 2. The
    // clamp keeps rounding at the right edge from yielding 3.
    const int index = std::clamp (static_cast<int> (std::floor (e.position.x / segment)), 0, n - 1);
    if (disabled (index))
        return;
    attachment.setValueAsCompleteGesture (static_cast<float> (index));
}

void SegView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const int step = wheelSteps.step (wheel);
    if (step == 0)
        return;

    const int n = count();
    int index = currentIndex();
    // Disabled items are stepped over: from 0 with 1 disabled, a step up chooses 2. Running off
    // either end leaves the value alone.
    for (int tries = 0; tries < n; ++tries)
    {
        index += step;
        if (index < 0 || index >= n)
            return;
        if (!disabled (index))
        {
            attachment.setValueAsCompleteGesture (static_cast<float> (index));
            return;
        }
    }
}

void SegView::timerCallback()
{
    // The target is read afresh each tick, so a change in mid-slide redirects the highlight.
    if (highlight.tick (currentIndex()))
        stopTimer();
    repaint();
}

void SegView::paint (juce::Graphics& g)
{
    const auto& pal = theme.palette;
    const float w = static_cast<float> (getWidth());
    const auto box = row();
    const int n = count();
    const float segment = w / static_cast<float> (n);

    if (label.isNotEmpty())
    {
        g.setFont (theme.font (9.68f));
        g.setColour (pal.label);
        g.drawText (label, juce::Rectangle<float> (0.0f, 0.0f, w, 10.0f), juce::Justification::centred,
                    false);
    }

    const int c = currentIndex();
    if (highlight.show (c) && !isTimerRunning())
        startTimer (16);
    paintSwitchBox (g, pal, w, box, segment, highlight.position);

    g.setFont (theme.font (8.47f));
    for (int i = 0; i < items.size(); ++i)
    {
        // The selected item stays legible on its ink even when it could not be chosen now.
        g.setColour (i == c ? pal.onInk : disabled (i) ? pal.disabledText : pal.off);
        g.drawText (items[i],
                    juce::Rectangle<float> (static_cast<float> (i) * segment + 1.0f, box.getY() + 1.0f,
                                            std::max (segment - 2.0f, 0.0f),
                                            std::max (box.getHeight() - 2.0f, 0.0f)),
                    juce::Justification::centred, false);
    }
}
} // namespace tolvar::ui
