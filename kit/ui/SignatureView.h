#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tolvar::ui
{
// The maker's signature, "tolvar.music", set right; a release inside it is a
// click (the editor opens the palette editor). Message thread only; refers to
// the theme.
class SignatureView : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit SignatureView (Theme& theme);

    std::function<void()> onClick;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    Theme& theme;

    JUCE_DECLARE_NON_COPYABLE (SignatureView)
};
} // namespace tolvar::ui
