/*
 * Checks how the store glides from one patch to the next: morph() runs a load, sets the continuous
 * parameters back to their old values and moves them to the loaded ones over 20 timer ticks.
 * Choices, switches and links change at once. The tests call the timer callback themselves, so
 * progress depends on the tick count and not on the clock. Targets come from a second fixture that
 * loads the same patch without a glide, and a listener counts gestures to show that those opened
 * are also closed.
 */
#include "patches/PresetMorph.h"
#include "lfo/Bank.h"
#include "support/ParameterTreeFixture.h"
#include "support/TempMakerFolder.h"
#include "ui/Motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using tolvar::ui::PresetStore;

namespace
{
// Every change gesture the parameters open and close, as a host sees them.
struct GestureLog : juce::AudioProcessorListener
{
    // Open gestures by parameter index; a count above one means that gestures were nested.
    std::map<int, int> open;
    int deepest = 0;
    bool closedUnopened = false;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        deepest = std::max (deepest, ++open[index]);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        // A count below zero means an end without a begin. The flag keeps this, since a later
        // begin would bring the count back to zero.
        closedUnopened |= --open[index] < 0;
    }
    int openCount (int index) const { return open.count (index) != 0 ? open.at (index) : 0; }
    int totalOpen() const
    {
        int n = 0;
        for (const auto& [i, c] : open)
            n += c;
        return n;
    }
};

// After a glide: every gesture closed, none nested and none closed unopened.
void expectEveryGestureClosedOnce (const GestureLog& gestures)
{
    EXPECT_EQ (gestures.totalOpen(), 0);
    EXPECT_EQ (gestures.deepest, 1);
    EXPECT_FALSE (gestures.closedUnopened);
}

// The store is held by pointer so that a test can destroy it in the middle of a glide while the
// parameters and the log live on.
struct MorphFixture : testing_support::ParameterTree
{
    testing_support::TempMakerFolder maker;
    tolvar::lfo::Bank bank{ apvts };
    std::unique_ptr<PresetStore> store = std::make_unique<PresetStore> ("orvella lumen", apvts);
    GestureLog gestures;

    MorphFixture()
    {
        store->shipped = PresetStore::shippedPatches();
        store->attachLinks (bank);
        processor.addListener (&gestures);
    }
    // Runs before the members are destroyed, so the log is detached while it still exists.
    // Destroying the store afterwards may still close gestures, and these must not reach a dead
    // listener.
    ~MorphFixture() { processor.removeListener (&gestures); }

    PresetStore::Morpher& morpher() { return *store->morpher; }
    // Zero-based: 1 is ghent and 2 is trieste. The load is passed as a function because the
    // morpher has to note the old values before it runs.
    void pick (int factoryIndex)
    {
        store->morph ([this, factoryIndex] { store->loadFactory (factoryIndex); });
    }
    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            morpher().timerCallback();
    }

    std::map<juce::String, float> values()
    {
        std::map<juce::String, float> v;
        for (auto* p : processor.getParameters())
            v[dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID()] = p->getValue();
        return v;
    }
    float normalised (const juce::String& id) { return parameter (id).getValue(); }
    int indexOf (const juce::String& id) { return parameter (id).getParameterIndex(); }

    // The normalised values a direct load (no glide) of a factory patch gives.
    static std::map<juce::String, float> loaded (int factoryIndex)
    {
        // A fixture of its own, so finding the target does not disturb the parameters or the
        // gesture log of the test.
        MorphFixture direct;
        direct.store->loadFactory (factoryIndex);
        return direct.values();
    }
};
} // namespace

TEST (PresetMorph, GlidesContinuousParametersInTwentyTicksAndLandsExactly)
{
    MorphFixture f;
    // Taken before the pick, because these values are both the starting points of the glide and
    // the measure for which parameters differ.
    const auto before = f.values();
    const auto target = MorphFixture::loaded (2); // trieste
    f.pick (2);

    // Choices, switches and the links take their new values at once ...
    EXPECT_EQ (f.normalised ("mode"), target.at ("mode"));
    EXPECT_EQ (f.normalised ("source"), target.at ("source"));
    EXPECT_EQ (f.bank.assignmentsToString(), juce::String ("dlHead:3 dlSpeed:1 fsBalance:3 fsShift:1"));
    EXPECT_EQ (f.store->current(), juce::String ("trieste"));
    // ... the continuous ones start where they were, each in one open gesture.
    ASSERT_TRUE (f.morpher().isTimerRunning());
    for (const auto& item : f.morpher().items)
    {
        const auto* p = dynamic_cast<juce::RangedAudioParameter*> (item.parameter);
        ASSERT_NE (p, nullptr);
        EXPECT_FALSE (p->isDiscrete() || p->isBoolean()) << p->getParameterID();
        EXPECT_EQ (p->getValue(), before.at (p->getParameterID()));
        EXPECT_EQ (item.to, target.at (p->getParameterID()));
        EXPECT_EQ (f.gestures.openCount (p->getParameterIndex()), 1);
    }
    // With one gesture per item, an equal total leaves none for parameters that do not glide.
    EXPECT_EQ (f.gestures.totalOpen(), static_cast<int> (f.morpher().items.size()));
    // Those that differ by at least 0.0005 glide; the rest were left alone.
    int differing = 0;
    // Counts the differences independently of the morpher, so an item it missed or added by
    // mistake shows up.
    for (auto* p : f.processor.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID();
        if (!p->isDiscrete() && !p->isBoolean() && std::abs (target.at (id) - before.at (id)) >= 0.0005f)
            ++differing;
    }
    EXPECT_EQ (static_cast<int> (f.morpher().items.size()), differing);
    EXPECT_GE (differing, 10);

    // Eased out along 1 - (1 - t)^3 for 19 ticks.
    const float from = before.at ("dlSpeed"), to = target.at ("dlSpeed");
    // At tick 10, t is 0.5 and 1 - 0.5^3 = 0.875 of the way is done; at tick 19 it is 1 - 0.05^3 =
    // 0.999875, close to the target but not on it.
    for (int k = 1; k <= 19; ++k)
    {
        f.tick();
        const float t = 0.05f * static_cast<float> (k);
        const float eased = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
        EXPECT_NEAR (f.normalised ("dlSpeed"), from + (to - from) * eased, 2.0e-6f) << "tick " << k;
        EXPECT_NE (f.normalised ("dlSpeed"), to) << "tick " << k;
        EXPECT_TRUE (f.morpher().isTimerRunning());
    }

    // The 20th lands every parameter exactly and closes every gesture.
    f.tick();
    EXPECT_FALSE (f.morpher().isTimerRunning());
    EXPECT_TRUE (f.morpher().items.empty());
    // Compared exactly, over all parameters: the last tick must set the target itself and not a
    // rounded result of the curve.
    EXPECT_EQ (f.values(), target);
    expectEveryGestureClosedOnce (f.gestures);
}

TEST (PresetMorph, PickingTheCurrentPatchAgainGlidesNothing)
{
    MorphFixture f;
    f.pick (2);
    f.tick (20);
    // The values already match the target, so no difference reaches 0.0005 and there is nothing to
    // glide.
    f.pick (2);
    EXPECT_TRUE (f.morpher().items.empty());
    EXPECT_FALSE (f.morpher().isTimerRunning());
    EXPECT_EQ (f.values(), MorphFixture::loaded (2));
}

TEST (PresetMorph, ASecondPickMidGlideFinishesTheFirstThenGlidesOn)
{
    MorphFixture f;
    const auto trieste = MorphFixture::loaded (2);
    const auto ghent = MorphFixture::loaded (1);
    f.pick (2);
    // At t = 0.3 the glide has covered 1 - 0.7^3 = 0.657 of the way, so the values are clearly
    // between the two patches.
    f.tick (6); // about 100 ms in

    std::map<juce::String, float> seenByTheSecondLoad;
    f.store->morph (
        [&]
        {
            // Read inside the load function, the one place where the state between the end of the
            // first glide and the second load can be seen.
            seenByTheSecondLoad = f.values();
            f.store->loadFactory (1);
        });
    EXPECT_EQ (seenByTheSecondLoad, trieste); // the first glide landed before the second load ran
    for (const auto& item : f.morpher().items)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (item.parameter)->getParameterID();
        // Starting from the landed first patch, not from the half-way values; a single open
        // gesture shows that the first glide closed its own.
        EXPECT_EQ (item.from, trieste.at (id)) << id;
        EXPECT_EQ (item.to, ghent.at (id)) << id;
        EXPECT_EQ (f.gestures.openCount (item.parameter->getParameterIndex()), 1) << id;
    }
    EXPECT_EQ (f.gestures.totalOpen(), static_cast<int> (f.morpher().items.size()));
    EXPECT_EQ (f.normalised ("mode"), ghent.at ("mode"));

    f.tick (20);
    EXPECT_EQ (f.values(), ghent);
    expectEveryGestureClosedOnce (f.gestures);
}

TEST (PresetMorph, ResetGlidesBackToTheDefaults)
{
    MorphFixture f;
    // Loaded without a glide, so the way back starts from the full patch.
    f.store->loadFactory (1);
    f.store->morph ([&] { f.store->loadInit(); });
    EXPECT_FALSE (f.morpher().items.empty());
    // The links are already cleared here, before the first tick.
    EXPECT_EQ (f.bank.assignmentsToString(), juce::String());
    f.tick (20);
    for (auto* p : f.processor.getParameters())
        EXPECT_EQ (p->getValue(), p->getDefaultValue());
    EXPECT_EQ (f.store->current(), juce::String ("init"));
}

// An editor closed mid-glide must not leave parameters half way or gestures open.
TEST (PresetMorph, AStoreDestroyedMidGlideLandsTheTargets)
{
    MorphFixture f;
    const auto target = MorphFixture::loaded (2);
    f.pick (2);
    f.tick (5);
    // With the store gone no further tick can come, so its destruction has to land the targets and
    // close the gestures.
    f.store.reset();
    EXPECT_EQ (f.values(), target);
    EXPECT_EQ (f.gestures.totalOpen(), 0);
}

TEST (PresetMorph, AFailedLoadGlidesNothing)
{
    MorphFixture f;
    const auto before = f.values();
    // The load changes no parameter, so comparing old and new values yields no items and no
    // gesture is opened.
    f.store->morph ([&] { f.store->load ("missing"); });
    EXPECT_TRUE (f.morpher().items.empty());
    EXPECT_EQ (f.values(), before);
    EXPECT_EQ (f.gestures.totalOpen(), 0);
}

TEST (PresetMorph, UnderReducedMotionEverythingJumps)
{
    // Declared before the fixture and therefore destroyed after it, so reduced motion covers the
    // fixture's whole life and is then taken back for later tests.
    struct ReducedMotion
    {
        ReducedMotion()
        {
            tolvar::ui::Motion::setSource ([] { return true; });
        }
        ~ReducedMotion() { tolvar::ui::Motion::setSource ({}); }
    } reduced;

    MorphFixture f;
    f.pick (2);
    // No tick is run: the values must be in place as soon as the pick returns.
    EXPECT_FALSE (f.morpher().isTimerRunning());
    EXPECT_TRUE (f.morpher().items.empty());
    EXPECT_EQ (f.values(), MorphFixture::loaded (2));
    EXPECT_EQ (f.gestures.totalOpen(), 0);
}
