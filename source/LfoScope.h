#pragma once

#include "lfo/Bank.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace fenn::ui
{
// One cycle of an LFO's current wave (its shape knob's modulation included) in
// the LFO's ink over a yellow underlay, a dashed zero line and a dot riding the
// curve at the LFO's phase. Passive: no input, no timer; the editor repaints it.
// Message thread only; reads the bank's atomics and never waits for audio.
class LfoScope : public juce::Component
{
public:
    LfoScope (tolvar::ui::Theme& theme, tolvar::lfo::Bank& bank, int lfoIndex);

    // The curve value at phase u (0..1) as drawn, polarity included.
    float curveValue (double u) const;

    void paint (juce::Graphics&) override;

    static constexpr int curvePoints = 97;

private:
    float shapePosition() const;
    static float waveAt (float position, double u);
    bool unipolar() const;
    float polarity (float v) const;

    tolvar::ui::Theme& theme;
    tolvar::lfo::Bank& bank;
    int index;
};
} // namespace fenn::ui
