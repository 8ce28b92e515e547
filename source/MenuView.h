#pragma once

#include "ui/Theme.h"
#include "ui/WheelSteps.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace fenn::ui
{
// A drop-down bound to a choice parameter: a release opens a menu of the
// parameter's values, the wheel steps through them (wheel-up towards the top of
// the list, no wrap-around). Message thread only. Owns its parameter attachment;
// refers to the theme and the parameter.
class MenuView : public juce::Component, public juce::SettableTooltipClient
{
public:
    MenuView (tolvar::ui::Theme& theme, juce::RangedAudioParameter& parameter);
    ~MenuView() override;

    int currentIndex() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // One accepted wheel step per this many milliseconds; the events between are dropped.
    static constexpr juce::uint32 wheelInterval = 180;

private:
    void choose (int index);

    tolvar::ui::Theme& theme;
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    tolvar::ui::WheelSteps wheelSteps{ wheelInterval };
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE (MenuView)
};
} // namespace fenn::ui
