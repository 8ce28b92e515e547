/*
 * Applies a patch change first and animates it afterwards. morph() lands any running glide, notes
 * the continuous values, runs the action, then winds the changed parameters back and queues them
 * on the morpher. Its timer moves them along a shared progress until finish() sets the targets and
 * closes the gestures that morph() opened.
 */
#include "patches/PresetMorph.h"

#include "ui/Motion.h"

#include <cmath>

namespace tolvar::ui
{
namespace
{
// Differences below this are not worth a glide (well under a knob pixel).
constexpr float minimumChange = 0.0005f;
// 0.05 per tick: the 20th tick lands, about 320 ms at 16 ms a tick.
constexpr float progressPerTick = 0.05f;
constexpr int tickMs = 16;
} // namespace

PresetStore::Morpher::~Morpher()
{
    finish();
}

void PresetStore::Morpher::finish()
{
    stopTimer();
    for (const auto& item : items)
    {
        item.parameter->setValueNotifyingHost (item.to);
        item.parameter->endChangeGesture();
    }
    items.clear();
}

void PresetStore::Morpher::timerCallback()
{
    progress += progressPerTick;
    if (progress >= 1.0f)
    {
        finish();
        return;
    }
    const float t = juce::jlimit (0.0f, 1.0f, progress);
    // Cubic ease-out: at progress 0.5 this gives 1 - 0.125 = 0.875, so the glide covers most of
    // its distance early and settles slowly.
    const float eased = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
    for (const auto& item : items)
        item.parameter->setValueNotifyingHost (item.from + (item.to - item.from) * eased);
}

void PresetStore::morph (std::function<void()> action)
{
    // Must come before the values are read: otherwise they would be mid-glide ones, and a
    // parameter could have its gesture begun twice.
    morpher->finish();
    if (Motion::reduced())
    {
        if (action)
            action();
        return;
    }

    struct Before
    {
        juce::RangedAudioParameter* parameter;
        float value;
    };
    std::vector<Before> before;
    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (!ranged->isDiscrete() && !ranged->isBoolean())
                before.push_back ({ ranged, ranged->getValue() });

    if (action)
        action();

    for (const auto& b : before)
    {
        // The action has already left the parameter on its target, so that is read before the old
        // value is put back.
        const float after = b.parameter->getValue();
        if (std::abs (after - b.value) < minimumChange)
            continue;
        b.parameter->beginChangeGesture();
        b.parameter->setValueNotifyingHost (b.value);
        morpher->items.push_back ({ b.parameter, b.value, after });
    }

    morpher->progress = 0.0f;
    if (!morpher->items.empty())
        morpher->startTimer (tickMs);
}
} // namespace tolvar::ui
