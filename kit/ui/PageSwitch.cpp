/*
 * Draws a two-half switch and turns a mouse release into a page request. The page on show is asked
 * from the owner's callback at each paint and timer tick, so no copy here can go stale. paint
 * starts the timer when the highlight asks for a slide, and the ticks repaint until it reports the
 * end.
 */
#include "ui/PageSwitch.h"

#include <algorithm>

namespace tolvar::ui
{
PageSwitch::PageSwitch (Theme& t, int lfoA, int lfoB) : theme (t), lfos{ lfoA, lfoB } {}

PageSwitch::~PageSwitch()
{
    stopTimer();
}

void PageSwitch::mouseUp (const juce::MouseEvent& e)
{
    // A press dragged off the switch and released outside selects nothing.
    if (!getLocalBounds().toFloat().contains (e.position))
        return;
    // Also for the page already shown: the owner may act on it (it disarms).
    if (selectPage)
        selectPage (e.position.x >= static_cast<float> (getWidth()) * 0.5f ? 1 : 0);
}

void PageSwitch::timerCallback()
{
    if (highlight.tick (page()))
        stopTimer();
    repaint();
}

void PageSwitch::paint (juce::Graphics& g)
{
    const auto& pal = theme.palette;
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    const int current = page();

    if (highlight.show (current) && !isTimerRunning())
        startTimer (16);
    paintSwitchBox (g, pal, w, getLocalBounds().toFloat(), w * 0.5f, highlight.position);

    g.setFont (theme.font (8.47f));
    const char* const letters[2] = { "a", "b" };
    for (int p = 0; p < 2; ++p)
    {
        // The current page's colour wins over links; without links, or with pageHasLinks unset,
        // the letter stays in the off colour.
        juce::Colour colour = pal.off;
        if (p == current)
            colour = pal.onInk;
        else if (pageHasLinks && pageHasLinks (p))
            colour =
                pageColour ? pageColour (p) : pal.lfoInk[static_cast<size_t> (std::clamp (lfos[p], 0, 3))];
        g.setColour (colour);
        g.drawText (letters[p],
                    juce::Rectangle<float> (static_cast<float> (p) * w * 0.5f + 1.0f, 1.0f,
                                            std::max (w * 0.5f - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f)),
                    juce::Justification::centred, false);
    }
}
} // namespace tolvar::ui
