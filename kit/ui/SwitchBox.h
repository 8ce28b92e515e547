#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvar::ui
{
// The box the segmented switches share: a field with a rough outline and the
// selected segment printed in two inks (pink under teal, out of register).
// Message thread only; stateless.
void paintSwitchBox (juce::Graphics& g, const Palette& palette, float width, juce::Rectangle<float> row,
                     float segmentWidth, float position);

// The sliding highlight of a segmented switch: starts unshown (-1), jumps to the
// first index it is shown, then slides 0.114 of a segment per tick (about nine
// ticks per segment), or lands at once under reduced motion.
struct SlidingHighlight
{
    static constexpr float step = 0.11428571f;

    float position = -1.0f;

    // True when the position has to move towards target (a timer should run).
    bool show (int target) noexcept;
    // One tick; true once it has landed on target.
    bool tick (int target) noexcept;
};
} // namespace tolvar::ui
