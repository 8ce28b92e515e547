#include "LfoScope.h"
#include "kit/ui/ControlFixture.h"
#include "lfo/Frames.h"
#include "support/ParameterTreeFixture.h"

#include <cmath>

namespace
{
// The scope reads the bank only; the tests write the bank's display values the
// way the audio thread would.
struct ScopeTest : public ::testing::Test
{
    testing_support::ParameterTree tree;
    tolvar::lfo::Bank bank{ tree.apvts };
    juce::TemporaryFile settings{ ".settings" };
    tolvar::ui::Theme theme{ settings.getFile() };
    fenn::ui::LfoScope scope{ theme, bank, 0 };

    void display (int lfo, float value, float phase, float depth)
    {
        bank.displayValue[static_cast<size_t> (lfo)] = value;
        bank.displayPhase[static_cast<size_t> (lfo)] = phase;
        bank.displayDepth[static_cast<size_t> (lfo)] = depth;
    }
};
} // namespace

TEST_F (ScopeTest, ShowsOneCycleOfTheShapeMorphingBetweenFrames)
{
    using tolvar::lfo::frameValue;
    // Shape 0: one sine cycle from the zero line, rising.
    EXPECT_NEAR (scope.curveValue (0.0), 0.0f, 1e-6f);
    EXPECT_GT (scope.curveValue (0.1), 0.0f);
    EXPECT_NEAR (scope.curveValue (0.25), 1.0f, 1e-5f);
    EXPECT_NEAR (scope.curveValue (1.0), 0.0f, 1e-5f);

    // Shape 0.5 sits halfway between "8 steps" and "rise".
    tree.set ("lfo1Shape", 0.5f);
    for (double u : { 0.1, 0.37, 0.8 })
        EXPECT_NEAR (scope.curveValue (u), 0.5f * (frameValue (8, u, nullptr) + frameValue (9, u, nullptr)),
                     1e-5f)
            << u;

    // The top of the range is the stepped noise preview: 120 steps per cycle.
    tree.set ("lfo1Shape", 1.0f);
    int steps = 0;
    for (int k = 1; k < 1200; ++k)
        steps += scope.curveValue (k / 1200.0) != scope.curveValue ((k - 1) / 1200.0) ? 1 : 0;
    EXPECT_EQ (steps, 119);
}

TEST_F (ScopeTest, FollowsTheShapeKnobsOwnModulation)
{
    using tolvar::lfo::frameValue;
    bank.assignments["lfo1Shape"] = 2;
    bank.rebuild();
    display (1, 1.0f, 0.0f, 1.0f); // LFO 2 at its top pushes the shape up by half its travel
    for (double u : { 0.1, 0.6 })
        EXPECT_NEAR (scope.curveValue (u), 0.5f * (frameValue (8, u, nullptr) + frameValue (9, u, nullptr)),
                     1e-5f);
    display (1, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR (scope.curveValue (0.25), 1.0f, 1e-5f);
}

TEST_F (ScopeTest, AUnipolarCurveLiesOnTheSideItsDepthPoints)
{
    tree.set ("lfo1Uni", 1.0f);
    for (float depth : { 0.5f, -0.5f })
    {
        display (0, 1.0f, 0.0f, depth);
        for (int k = 0; k <= 96; ++k)
        {
            const float v = scope.curveValue (k / 96.0);
            if (depth > 0)
                EXPECT_GE (v, 0.0f);
            else
                EXPECT_LE (v, 0.0f);
        }
        EXPECT_NEAR (std::abs (scope.curveValue (0.25)), 1.0f, 1e-5f);
    }
}

TEST_F (ScopeTest, TheDotRidesTheCurveAtTheLfosPhase)
{
    const auto& pal = theme.palette;
    scope.setBounds (0, 0, 92, 44);
    // Phase 0.25, value 1: on the sine's crest, x = 5.5 + 81 / 4, y = 7.5.
    display (0, 1.0f, 0.25f, 0.5f);
    auto image = testing_support::paintOf (scope);
    const juce::Rectangle<float> crest{ 5.5f + 81.0f * 0.25f - 1.0f, 6.5f, 2.0f, 2.0f };
    EXPECT_GT (testing_support::pixelsNear (image, crest, 4, pal.lfo[0], 10), 20);
    // Unipolar: the display value carries +1, the dot still lands on the curve.
    tree.set ("lfo1Uni", 1.0f);
    display (0, 2.0f, 0.25f, 0.5f);
    image = testing_support::paintOf (scope);
    EXPECT_GT (testing_support::pixelsNear (image, crest, 4, pal.lfo[0], 10), 20);
}

TEST_F (ScopeTest, TinyComponentsDrawAFlatPlot)
{
    for (auto size : { juce::Point<int> (11, 15), juce::Point<int> (5, 5), juce::Point<int> (1, 1) })
    {
        scope.setSize (size.x, size.y);
        const auto image = testing_support::paintOf (scope);
        EXPECT_EQ (image.getWidth(), size.x * 4);
    }
}
