#pragma once

#include "patches/PresetStore.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace tolvar::ui
{
// The glide of a patch change: each continuous parameter the load changed moves
// from its old to its new normalised value in 20 ticks of 16 ms, eased out, inside
// one open change gesture that closes when it lands. Message thread only. Owns
// nothing but its list; the parameters belong to the processor.
class PresetStore::Morpher : public juce::Timer
{
public:
    struct Item
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        float from = 0.0f;
        float to = 0.0f;
    };

    Morpher() = default;
    // A store closed mid-glide still leaves every parameter on its target.
    ~Morpher() override;

    void timerCallback() override;
    // Stops the timer, lands every item on its target and closes its gesture.
    void finish();

    std::vector<Item> items;
    float progress = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE (Morpher)
};
} // namespace tolvar::ui
