#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tolvar::ui
{
// The "uni"/"bi" selector of an LFO box. A press on the other half asks the
// owner for the change; the owner sets uni from the parameter and repaints.
// Message thread only; refers to the theme.
class PolaritySwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit PolaritySwitch (Theme& theme);
    ~PolaritySwitch() override;

    std::function<void (bool)> onChange; // true for "uni"
    bool uni = false;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    Theme& theme;

    JUCE_DECLARE_NON_COPYABLE (PolaritySwitch)
};
} // namespace tolvar::ui
