/*
 * Presses, drags and releases a small button in a window while its three callbacks write their
 * names into one list, which shows both which of them ran and in what order. The press animation
 * is stepped by calling the timer callback by hand until the timer stops itself.
 */
#include "ui/SmallButton.h"
#include "ControlFixture.h"

using testing_support::ControlFixture;
using testing_support::DesktopWindow;
using testing_support::ReducedMotion;
using tolvar::ui::SmallButton;

namespace
{
struct ButtonTest : public ControlFixture
{
    void SetUp() override
    {
        ControlFixture::SetUp();
        if (IsSkipped())
            return;
        window = std::make_unique<DesktopWindow>();
        window->add (button, { 20, 20, 34, 14 });
        button.onPress = [this] { calls.push_back ("press"); };
        button.onRelease = [this] { calls.push_back ("release"); };
        button.onClick = [this] { calls.push_back ("click"); };
    }

    // Gives up after 100 ticks, so an animation that never settles fails the count instead of
    // hanging.
    int ticksUntilIdle()
    {
        int ticks = 0;
        while (button.isTimerRunning() && ticks < 100)
        {
            button.timerCallback();
            ++ticks;
        }
        return ticks;
    }

    SmallButton button{ theme, "assign" };
    std::vector<std::string> calls;
    std::unique_ptr<DesktopWindow> window;
};
} // namespace

TEST_F (ButtonTest, AClickIsAReleaseInsideButPressAndReleaseAreAlwaysReported)
{
    struct Case
    {
        juce::Point<float> releaseAt;
        std::vector<std::string> expected;
    };
    // The button is 34 by 14, so (33, 13) is its last whole unit inside. A click is reported after
    // the release, never before it.
    const Case cases[] = {
        { { 17, 7 }, { "press", "release", "click" } },
        { { 17, 20 }, { "press", "release" } }, // released below the button
        { { 40, 7 }, { "press", "release" } },  // released right of it
        { { 33, 13 }, { "press", "release", "click" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.releaseAt.x << ", " << c.releaseAt.y);
        calls.clear();
        window->press (button, { 17, 7 });
        window->drag (button, c.releaseAt);
        window->release (button, c.releaseAt);
        EXPECT_EQ (calls, c.expected);
        EXPECT_FALSE (button.on) << "the button never toggles itself";
        window->pause();
    }
}

TEST_F (ButtonTest, ThePressSinksInAndSpringsBackThenTheTimerStops)
{
    EXPECT_FALSE (button.isTimerRunning());
    window->press (button, { 17, 7 });
    // Four ticks take the press from 0 to its full depth of 1, and four more bring it back after
    // the release.
    EXPECT_EQ (ticksUntilIdle(), 4);
    EXPECT_FLOAT_EQ (button.getPressAmount(), 1.0f);
    window->release (button, { 17, 7 });
    EXPECT_EQ (ticksUntilIdle(), 4);
    EXPECT_FLOAT_EQ (button.getPressAmount(), 0.0f);
    EXPECT_FALSE (button.isTimerRunning());

    ReducedMotion motion (true);
    window->pause();
    window->press (button, { 17, 7 });
    // Reduced motion makes the same change in a single tick.
    EXPECT_EQ (ticksUntilIdle(), 1);
    EXPECT_FLOAT_EQ (button.getPressAmount(), 1.0f);
    // Ends the press, so no mouse button is still held when the fixture is torn down.
    window->release (button, { 17, 7 });
}
