#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tolvar::ui
{
// The plug-in's name in the serif italic with a pink under-print; a release
// inside it is a click (the editor switches light and dark). Message thread
// only; refers to the theme.
class TitleView : public juce::Component, public juce::SettableTooltipClient
{
public:
    TitleView (Theme& theme, juce::String text);

    std::function<void()> onClick;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    Theme& theme;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE (TitleView)
};
} // namespace tolvar::ui
