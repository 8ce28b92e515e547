#pragma once

#include "ui/SwitchBox.h"
#include "ui/Theme.h"
#include "ui/WheelSteps.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tolvar::ui
{
// A row of named segments bound to a choice parameter: a release on a segment
// chooses it, the wheel steps through the items (no wrap-around), and the
// highlight slides to a value set from elsewhere. Message thread only. Owns its
// parameter attachment; refers to the theme and the parameter.
class SegView : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    SegView (Theme& theme, juce::RangedAudioParameter& parameter, juce::String label,
             juce::StringArray items);
    ~SegView() override;

    std::function<bool (int)> itemDisabled; // item index -> cannot be chosen
    std::function<int()> shownIndex;        // 0 or more: shown instead of the parameter's index

    // Index shown as selected: the hook's when it gives one, else the parameter's.
    int currentIndex() const;
    float highlightPosition() const noexcept { return highlight.position; }

    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // One accepted wheel step per this many milliseconds; the events between are dropped.
    static constexpr juce::uint32 wheelInterval = 180;

private:
    juce::Rectangle<float> row() const;
    int count() const noexcept { return std::max (items.size(), 1); }
    bool disabled (int index) const { return itemDisabled && itemDisabled (index); }

    Theme& theme;
    juce::RangedAudioParameter& parameter;
    juce::String label;
    juce::StringArray items;
    juce::ParameterAttachment attachment;
    WheelSteps wheelSteps{ wheelInterval };
    SlidingHighlight highlight;

    JUCE_DECLARE_NON_COPYABLE (SegView)
};
} // namespace tolvar::ui
