#include "dsp/Glide.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int chunk = 64;
constexpr float fadeStep = 64.0f / 144.0f; // 3 ms at 48 kHz

// A glide with one knob and one switch, taken past its first-chunk reset.
struct GlideFixture
{
    std::atomic<float> knob { 0.0f };
    std::atomic<float> mode { 0.0f };
    tolvar::dsp::Glide glide;

    explicit GlideFixture (int hold = 62)
    {
        glide.addContinuous (&knob);
        glide.addSwitch (&mode);
        glide.setHoldSamples (hold);
        glide.advance (chunk, rate);
    }

    struct Step
    {
        float gain;
        float previous;
        float mode;
    };

    std::vector<Step> run (int chunks)
    {
        std::vector<Step> steps;
        for (int i = 0; i < chunks; ++i)
        {
            glide.advance (chunk, rate);
            steps.push_back ({ glide.switchGain(), glide.previousSwitchGain(), glide.valueOf (&mode) });
        }
        return steps;
    }
};
} // namespace

TEST (Glide, KnobFollowsItsTargetIn20msAndSnaps)
{
    GlideFixture f;
    f.knob = 100.0f;
    for (int i = 0; i < 15; ++i)
        f.glide.advance (chunk, rate);
    EXPECT_NEAR (f.glide.valueOf (&f.knob), 63.2f, 0.05f);

    // It glides until within the snap distance, then lands exactly on the target.
    constexpr float snap = 0.0001f + 0.0000001f;
    float beforeSnap = 0.0f, fromSnap = f.glide.valueOf (&f.knob);
    int chunks = 15;
    while (f.glide.valueOf (&f.knob) != 100.0f && chunks < 2000)
    {
        beforeSnap = fromSnap;
        fromSnap = f.glide.valueOf (&f.knob);
        f.glide.advance (chunk, rate);
        ++chunks;
    }
    EXPECT_EQ (f.glide.valueOf (&f.knob), 100.0f);
    EXPECT_LT (100.0f - fromSnap, snap);
    EXPECT_GT (100.0f - fromSnap, 0.0f);
    EXPECT_GE (100.0f - beforeSnap, snap);
    EXPECT_LT (chunks, 2000);
}

// A watched glide skips its reads only while at rest: an announced change
// wakes it, and once awake it glides and fades to the end with no further
// announcements; a new host rate still resets it.
TEST (Glide, WatchedGlideWakesOnAnnouncedChangesAndRunsToRest)
{
    GlideFixture f;
    std::atomic<unsigned> changes { 0 };
    f.glide.watch (&changes);
    f.run (2);
    ASSERT_TRUE (f.glide.isResting());

    f.knob = 100.0f;
    f.mode = 2.0f;
    changes.fetch_add (1);
    int chunks = 0;
    do
        f.glide.advance (chunk, rate);
    while (! f.glide.isResting() && ++chunks < 5000);
    EXPECT_EQ (f.glide.valueOf (&f.knob), 100.0f);
    EXPECT_EQ (f.glide.valueOf (&f.mode), 2.0f);
    EXPECT_EQ (f.glide.switchGain(), 1.0f);
    EXPECT_GT (chunks, 10);

    f.knob = 50.0f;
    f.glide.advance (chunk, 44100.0); // a new rate takes the values as they stand
    EXPECT_EQ (f.glide.valueOf (&f.knob), 50.0f);
}

TEST (Glide, SwitchFadesOutHoldsAndFadesBackIn)
{
    GlideFixture f;
    f.mode = 3.0f;
    const auto steps = f.run (8);

    const float expectedGain[] = { 1 - fadeStep, 1 - 2 * fadeStep, 0, 0, fadeStep, 2 * fadeStep, 1, 1 };
    const float expectedMode[] = { 0, 0, 0, 3, 3, 3, 3, 3 };
    for (size_t i = 0; i < steps.size(); ++i)
    {
        EXPECT_NEAR (steps[i].gain, expectedGain[i], 1.0e-5f) << "chunk " << i + 1;
        EXPECT_NEAR (steps[i].previous, i == 0 ? 1.0f : expectedGain[i - 1], 1.0e-5f) << "chunk " << i + 1;
        EXPECT_EQ (steps[i].mode, expectedMode[i]) << "chunk " << i + 1;
    }
    EXPECT_EQ (f.glide.switchState(), tolvar::dsp::Glide::idle);
}

TEST (Glide, FadeCycleTakesTheLastValueAndIgnoresChangesUntilIdle)
{
    {
        // Two changes during the fade-out: only the last is taken.
        GlideFixture f;
        f.mode = 3.0f;
        f.run (1);
        f.mode = 5.0f;
        EXPECT_EQ (f.run (3).back().mode, 5.0f);
    }
    {
        // Going back to the held value does not cancel a running fade.
        GlideFixture f;
        f.mode = 3.0f;
        f.run (1);
        f.mode = 0.0f;
        const auto steps = f.run (3);
        EXPECT_EQ (steps[1].gain, 0.0f);
        EXPECT_EQ (steps[2].mode, 0.0f);
    }
    {
        // A change while fading in waits for the cycle to end, then starts a new one.
        GlideFixture f;
        f.mode = 3.0f;
        f.run (5); // taken, fading in
        f.mode = 4.0f;
        const auto steps = f.run (10);
        EXPECT_NEAR (steps[0].gain, 2 * fadeStep, 1.0e-5f);
        EXPECT_EQ (steps[1].gain, 1.0f);
        EXPECT_EQ (steps[1].mode, 3.0f);
        EXPECT_NEAR (steps[2].gain, 1 - fadeStep, 1.0e-5f);
        EXPECT_EQ (steps[5].mode, 4.0f);
    }
}

TEST (Glide, ZeroHoldFadesInRightAfterTakingTheNewValue)
{
    GlideFixture f (0);
    f.mode = 2.0f;
    const auto steps = f.run (4);
    EXPECT_EQ (steps[2].gain, 0.0f);
    EXPECT_EQ (steps[3].mode, 2.0f);
    EXPECT_NEAR (steps[3].gain, fadeStep, 1.0e-5f);
}

TEST (Glide, HostRateChangeResetsValuesAndCancelsTheFade)
{
    GlideFixture f;
    f.knob = 50.0f;
    f.mode = 1.0f;
    f.run (2);
    ASSERT_LT (f.glide.switchGain(), 1.0f);

    f.glide.advance (chunk, 44100.0);
    EXPECT_EQ (f.glide.switchGain(), 1.0f);
    EXPECT_EQ (f.glide.previousSwitchGain(), 1.0f);
    EXPECT_EQ (f.glide.switchState(), tolvar::dsp::Glide::idle);
    EXPECT_EQ (f.glide.valueOf (&f.knob), 50.0f);
    EXPECT_EQ (f.glide.valueOf (&f.mode), 1.0f);

    // A non-positive rate falls back to 48 kHz instead of dividing by zero.
    f.knob = 0.0f;
    f.glide.advance (chunk, 0.0);
    f.knob = 100.0f;
    for (int i = 0; i < 15; ++i)
        f.glide.advance (chunk, 0.0);
    EXPECT_NEAR (f.glide.valueOf (&f.knob), 63.2f, 0.05f);
}

TEST (Glide, RegistrationRules)
{
    std::atomic<float> a { 1.0f }, b { 2.0f }, unregistered { 7.0f };
    tolvar::dsp::Glide glide;
    glide.addContinuous (&a);
    glide.addSwitch (&a);     // moves from knob to switch
    glide.addContinuous (&a); // a switch stays a switch
    glide.addContinuous (&b);
    glide.addSwitch (nullptr);
    glide.addContinuous (nullptr);
    glide.advance (chunk, rate);

    a = 5.0f;
    b = 4.0f;
    glide.advance (chunk, rate);
    EXPECT_EQ (glide.valueOf (&a), 1.0f);       // held while fading out
    EXPECT_GT (glide.valueOf (&b), 2.0f);       // gliding
    EXPECT_LT (glide.valueOf (&b), 4.0f);
    EXPECT_EQ (glide.valueOf (&unregistered), 7.0f);
    EXPECT_EQ (glide.valueOf (nullptr), 0.0f);

    // A kept slot reads what valueOf reads, chunk after chunk, until the next
    // registration, which the counter announces.
    const tolvar::dsp::Glide::Slot slots[] = { glide.slotOf (&a), glide.slotOf (&b), glide.slotOf (&unregistered),
                                                glide.slotOf (nullptr) };
    const std::atomic<float>* sources[] = { &a, &b, &unregistered, nullptr };
    for (int chunks = 0; chunks < 3; ++chunks)
    {
        unregistered = 7.0f + static_cast<float> (chunks);
        glide.advance (chunk, rate);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (slots[i].read(), glide.valueOf (sources[i])) << i;
    }
    const unsigned before = glide.registrations();
    std::atomic<float> later { 3.0f };
    glide.addContinuous (&later);
    EXPECT_NE (glide.registrations(), before);
}

TEST (Glide, ManyItemsAreFoundAndAdvanceAllocatesNothing)
{
    std::vector<std::atomic<float>> values (60);
    tolvar::dsp::Glide glide;
    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i] = static_cast<float> (i);
        if (i % 7 == 0)
            glide.addSwitch (&values[i]);
        else
            glide.addContinuous (&values[i]);
    }
    glide.advance (chunk, rate);

    testing_support::AllocationCounter counter;
    for (int n = 0; n < 50; ++n)
    {
        values[static_cast<size_t> (n % 60)] = static_cast<float> (n * 3);
        glide.advance (n % 64 + 1, rate);
        for (auto& v : values)
            (void) glide.valueOf (&v);
    }
    EXPECT_EQ (counter.count(), 0u);

    for (int n = 0; n < 400; ++n)
        glide.advance (chunk, rate);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (glide.valueOf (&values[i]), values[i].load()) << i;
}
