/*
 * Drives two segment switches, one without and one with a label, by mouse and wheel in a window,
 * and checks the parameter behind them and the change gestures the host sees. Values set from the
 * host side reach the highlight when the switch is painted: painting starts the timer, and the
 * tests then call the timer callback by hand to follow the slide tick by tick.
 */
#include "ui/SegView.h"
#include "ControlFixture.h"

using testing_support::ControlFixture;
using testing_support::DesktopWindow;
using testing_support::ReducedMotion;
using tolvar::ui::SegView;

namespace
{
struct SegTest : public ControlFixture
{
    void SetUp() override
    {
        ControlFixture::SetUp();
        // A skip in the base class returns only from the base SetUp, so this one has to stop by
        // itself before it creates a window.
        if (IsSkipped())
            return;
        // A scale that maps design units to whole pixels, so w/2 is exactly w/2.
        window = std::make_unique<DesktopWindow> (200, 120, 2.0f);
        window->add (source, { 20, 20, 76, 14 });    // as the editor's carrier switch: no label
        window->add (delayType, { 20, 50, 90, 44 }); // labelled: the row is y 14..44
    }

    // The limit of 100 turns a slide that never lands into a wrong count instead of an endless
    // loop.
    int tickUntilLanded (SegView& view)
    {
        int ticks = 0;
        while (view.isTimerRunning() && ticks < 100)
        {
            view.timerCallback();
            ++ticks;
        }
        return ticks;
    }

    // The references come before the switches because members are initialised in this order and
    // the switches take them.
    juce::RangedAudioParameter& sourceParameter = tree.parameter ("source"); // osc, sidechain
    juce::RangedAudioParameter& typeParameter = tree.parameter ("dlType");   // dual, analog, ping-pong
    SegView source{ theme, sourceParameter, "", { "osc", "sidechain" } };
    SegView delayType{ theme, typeParameter, "type", { "dual", "analog", "ping-pong" } };
    // Declared last and so destroyed first, while the switches added to it still exist.
    std::unique_ptr<DesktopWindow> window;
};
} // namespace

TEST_F (SegTest, AReleaseInsideTheRowChoosesTheSegmentUnderIt)
{
    struct Case
    {
        const char* name;
        bool labelled;
        float start;
        juce::Point<float> pressAt, releaseAt;
        float expected;
    };
    // Without a label two segments share 76 units, so the border is at 38. With one, three
    // segments share 90: x = 45 is in the second, x = 75 in the third, and y = 5 is on the label
    // above the row.
    const Case cases[] = {
        { "release at w/2 selects the second item", false, 0, { 38, 7 }, { 38, 7 }, 1 },
        { "release on the first item", false, 1, { 10, 7 }, { 10, 7 }, 0 },
        { "the selected item again changes nothing", false, 1, { 60, 7 }, { 60, 7 }, 1 },
        { "a press-drag that ends outside the row selects nothing", false, 0, { 60, 7 }, { 60, 30 }, 0 },
        { "a press-drag that ends on another segment selects that one", false, 0, { 10, 7 }, { 60, 7 }, 1 },
        { "labelled: a click on the label selects nothing", true, 0, { 75, 5 }, { 75, 5 }, 0 },
        { "labelled: the third segment", true, 0, { 75, 30 }, { 75, 30 }, 2 },
        { "labelled: pressed on the label, released in the row", true, 0, { 45, 5 }, { 45, 30 }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& view = c.labelled ? delayType : source;
        auto& parameter = c.labelled ? typeParameter : sourceParameter;
        setFromHost (parameter.getParameterID(), c.start);
        window->press (view, c.pressAt);
        EXPECT_FLOAT_EQ (valueOf (parameter.getParameterID()), c.start) << "no reaction on press";
        window->drag (view, c.releaseAt);
        window->release (view, c.releaseAt);
        EXPECT_FLOAT_EQ (valueOf (parameter.getParameterID()), c.expected);
        // A release that changes the value opens exactly one gesture; one that leaves it alone
        // opens none.
        EXPECT_EQ (host.of (parameter).begins, c.expected != c.start ? 1 : 0);
        EXPECT_TRUE (host.clean (parameter));
        window->pause();
    }
}

TEST_F (SegTest, DisabledItemsCannotBeClickedAndTheWheelSkipsThem)
{
    delayType.itemDisabled = [] (int i) { return i == 1; };
    setFromHost ("dlType", 0);
    // x = 45 lies in the second segment, the disabled one. The wheel step from 0 then passes over
    // it and lands on 2.
    window->click (delayType, { 45, 30 });
    EXPECT_FLOAT_EQ (valueOf ("dlType"), 0);
    window->wheel (delayType, { 45, 30 }, 1.0f);
    EXPECT_FLOAT_EQ (valueOf ("dlType"), 2);
    EXPECT_TRUE (host.clean (typeParameter));
}

TEST_F (SegTest, WheelStepsAreThrottledAndStopAtTheEnds)
{
    setFromHost ("dlType", 0);
    struct Step
    {
        int waitMs;
        float deltaY;
        float expected;
    };
    const Step steps[] = {
        { 0, 1.0f, 1 },                       // up: the next item
        { 0, 1.0f, 1 },                       // at once again: dropped
        { 200, 1.0f, 2 },                     // later: taken
        { 200, 1.0f, 2 },                     // past the last item: no wrap-around
        { 200, 0.01f, 2 },                    // too small to count, and it uses up no time
        { 0, -1.0f, 1 },                      // down
        { 200, -0.5f, 0 }, { 200, -1.0f, 0 }, // past the first item
    };
    int changes = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << "wait " << s.waitMs << ", delta " << s.deltaY);
        const float before = valueOf ("dlType");
        // The throttle runs on real time, so the test has to sleep; a wait of 0 sends the wheel at
        // once.
        if (s.waitMs > 0)
            juce::Thread::sleep (s.waitMs);
        window->wheel (delayType, { 45, 30 }, s.deltaY);
        EXPECT_FLOAT_EQ (valueOf ("dlType"), s.expected);
        changes += before != s.expected ? 1 : 0;
    }
    // The value goes 0, 1, 2, 1, 0, which makes four gestures. Dropped steps and steps past either
    // end must not open one.
    EXPECT_EQ (host.of (typeParameter).begins, changes);
    EXPECT_TRUE (host.clean (typeParameter));
}

TEST_F (SegTest, TheHighlightSlidesToAValueSetElsewhereAndThenStops)
{
    auto image = testing_support::paintOf (source);
    EXPECT_FLOAT_EQ (source.highlightPosition(), 0.0f) << "the first picture shows the value without sliding";
    EXPECT_FALSE (source.isTimerRunning());

    setFromHost ("source", 1);
    // Setting the value alone moves nothing here; painting notices the new index and starts the
    // slide.
    image = testing_support::paintOf (source);
    EXPECT_TRUE (source.isTimerRunning());
    source.timerCallback();
    EXPECT_NEAR (source.highlightPosition(), 0.1143f, 1e-3f);
    // The 1 is the tick made by hand above. Even steps of 0.1143 reach 0.914 after eight ticks,
    // and the ninth stops at 1 instead of overshooting to 1.029.
    EXPECT_EQ (1 + tickUntilLanded (source), 9) << "about nine ticks per segment";
    EXPECT_FLOAT_EQ (source.highlightPosition(), 1.0f);
    EXPECT_FALSE (source.isTimerRunning());

    ReducedMotion motion (true);
    setFromHost ("source", 0);
    image = testing_support::paintOf (source);
    // With reduced motion the first tick goes the whole way.
    EXPECT_EQ (tickUntilLanded (source), 1);
    EXPECT_FLOAT_EQ (source.highlightPosition(), 0.0f);
    EXPECT_FALSE (source.isTimerRunning());
}

TEST_F (SegTest, AShownIndexHookOverridesTheParameter)
{
    int shown = -1;
    delayType.shownIndex = [&] { return shown; };
    setFromHost ("dlType", 2);
    // A negative index from the hook means no override, so the parameter's 2 counts.
    EXPECT_EQ (delayType.currentIndex(), 2);
    shown = 0;
    EXPECT_EQ (delayType.currentIndex(), 0);
    // The wheel starts from what is shown.
    window->wheel (delayType, { 45, 30 }, 1.0f);
    // One step up from the shown 0 gives 1; counted from the parameter's 2 it would have stayed at
    // the last item.
    EXPECT_FLOAT_EQ (valueOf ("dlType"), 1);
}
