#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace tolvar::ui
{
// Turns mouse-wheel events into single steps for a control that moves one item
// at a time: a tiny movement is no step, and one step is accepted per interval,
// the events between dropped, so a flicked wheel does not race to the end.
// Message thread only; owned by the control.
class WheelSteps
{
public:
    explicit WheelSteps (juce::uint32 intervalMilliseconds) noexcept : interval (intervalMilliseconds) {}

    // +1 for the wheel turned up, -1 for down, 0 when the event is dropped.
    int step (const juce::MouseWheelDetails& wheel) noexcept
    {
        if (std::abs (wheel.deltaY) < 0.02f)
            return 0;
        const auto now = juce::Time::getMillisecondCounter();
        if (now - last < interval)
            return 0;
        last = now;
        return wheel.deltaY > 0.0f ? 1 : -1;
    }

private:
    juce::uint32 interval;
    juce::uint32 last = 0;
};
} // namespace tolvar::ui
