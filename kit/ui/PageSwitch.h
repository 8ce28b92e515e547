#pragma once

#include "ui/SwitchBox.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>

namespace tolvar::ui
{
// The "a"/"b" page selector of an LFO box. It holds no value: the owner tells it
// the current page and is told which page was clicked. An unselected page that
// carries links shows its letter in its LFO's ink. Message thread only; refers
// to the theme.
class PageSwitch : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    // Zero-based LFO indices shown on page a and page b.
    PageSwitch (Theme& theme, int lfoA, int lfoB);
    ~PageSwitch() override;

    std::function<int()> currentPage;
    std::function<void (int)> selectPage;
    std::function<bool (int)> pageHasLinks;
    std::function<juce::Colour (int)> pageColour;

    int page() const { return currentPage ? std::clamp (currentPage(), 0, 1) : 0; }
    float highlightPosition() const noexcept { return highlight.position; }

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    Theme& theme;
    int lfos[2];
    SlidingHighlight highlight;

    JUCE_DECLARE_NON_COPYABLE (PageSwitch)
};
} // namespace tolvar::ui
