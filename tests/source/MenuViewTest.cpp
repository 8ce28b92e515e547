/*
 * Drives a MenuView in a desktop window with simulated wheel, mouse and keys, then checks the mode
 * parameter's value and the gestures and changes the host recorded. The fixture builds a window
 * and a control for each test; a click opens the popup, and chooseWithKeys ends it with a choice
 * or a dismissal. Values are list positions counted from 0 at the top, so ten modes run from 0 to
 * 9.
 */
#include "MenuView.h"
#include "kit/ui/ControlFixture.h"
#include "ui/KitLookAndFeel.h"

using testing_support::ControlFixture;
using testing_support::DesktopWindow;

namespace
{
struct MenuTest : public ControlFixture
{
    void SetUp() override
    {
        ControlFixture::SetUp();
        // A skip in the base class returns from that function only, so this one has to stop by
        // itself. window and menu then stay null.
        if (IsSkipped())
            return;
        window = std::make_unique<DesktopWindow>();
        menu = std::make_unique<fenn::ui::MenuView> (theme, modeParameter);
        window->add (*menu, { 20, 20, 116, 16 });
    }

    void TearDown() override
    {
        // A popup left open by a failed test is closed here, and the pump lets that take effect
        // before the base class tears down.
        juce::PopupMenu::dismissAllActiveMenus();
        DesktopWindow::pump (20);
        ControlFixture::TearDown();
    }

    // The open menu takes the keys: it is modal, whichever window gets them.
    void chooseWithKeys (int downs, bool confirm)
    {
        for (int i = 0; i < downs; ++i)
            window->key (juce::KeyPress (juce::KeyPress::downKey));
        window->key (juce::KeyPress (confirm ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        // The popup reports its result through the message loop, so the parameter changes only
        // once messages have been pumped.
        DesktopWindow::pump (50);
    }

    juce::RangedAudioParameter& modeParameter = tree.parameter ("mode"); // ten modes
    // Members are destroyed in reverse order, so the window goes first, while the control it shows
    // still exists.
    std::unique_ptr<fenn::ui::MenuView> menu;
    std::unique_ptr<DesktopWindow> window;
};
} // namespace

TEST_F (MenuTest, WheelUpMovesTowardsTheTopOfTheListAndStopsAtTheEnds)
{
    struct Case
    {
        float start, deltaY, expected;
    };
    // A wheel event moves one whole item or none, whatever its size: 0.01 is too small to count,
    // while -0.3 moves from 5 to 6 just as -1 does. At 0 and 9 the value stays and no gesture
    // begins.
    const Case cases[] = {
        { 5, 1.0f, 4 }, { 5, -1.0f, 6 }, { 0, 1.0f, 0 }, { 9, -1.0f, 9 }, { 5, 0.01f, 5 }, { 5, -0.3f, 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.start << " by " << c.deltaY);
        // A fresh control each time, so no step is throttled by the one before.
        fenn::ui::MenuView fresh (theme, modeParameter);
        window->add (fresh, { 20, 60, 116, 16 });
        setFromHost ("mode", c.start);
        window->wheel (fresh, { 50, 8 }, c.deltaY);
        EXPECT_FLOAT_EQ (valueOf ("mode"), c.expected);
        EXPECT_EQ (host.of (modeParameter).begins, c.expected != c.start ? 1 : 0);
        EXPECT_TRUE (host.clean (modeParameter));
    }
}

TEST_F (MenuTest, WheelEventsWithin180MsMoveOneItemOnly)
{
    setFromHost ("mode", 5);
    window->wheel (*menu, { 50, 8 }, -1.0f);
    window->wheel (*menu, { 50, 8 }, -1.0f);
    EXPECT_FLOAT_EQ (valueOf ("mode"), 6);
    // Longer than the 180 ms limit, so the third event counts again: 5 to 6, one ignored, then 6
    // to 7.
    juce::Thread::sleep (200);
    window->wheel (*menu, { 50, 8 }, -1.0f);
    EXPECT_FLOAT_EQ (valueOf ("mode"), 7);
    EXPECT_TRUE (host.clean (modeParameter));
}

TEST_F (MenuTest, AClickOpensTheValuesAndAChoiceIsOneCompleteGesture)
{
    setFromHost ("mode", 0);
    window->click (*menu, { 50, 8 });
    auto* open = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (open, nullptr) << "a menu opened";
    // The popup is measured in scaled pixels, so the control's 116 is scaled too; the 1 taken off
    // allows for rounding.
    EXPECT_GE (open->getWidth(), juce::roundToInt (116 * window->scale) - 1)
        << "at least as wide as the control";

    chooseWithKeys (3, true); // the third item from the top: "delay"
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_FLOAT_EQ (valueOf ("mode"), 2);
    EXPECT_EQ (modeParameter.getCurrentValueAsText(), "delay");
    EXPECT_EQ (host.of (modeParameter).begins, 1);
    EXPECT_TRUE (host.clean (modeParameter));

    // Dismissed: nothing changes.
    window->pause();
    window->click (*menu, { 50, 8 });
    ASSERT_NE (juce::Component::getCurrentlyModalComponent(), nullptr);
    chooseWithKeys (1, false);
    EXPECT_FLOAT_EQ (valueOf ("mode"), 2);
    // Still the single change from the first choice; dismissing adds none.
    EXPECT_EQ (host.of (modeParameter).changes, 1);
}

TEST_F (MenuTest, AChoiceArrivingAfterTheControlWentChangesNothing)
{
    setFromHost ("mode", 0);
    window->click (*menu, { 50, 8 });
    ASSERT_NE (juce::Component::getCurrentlyModalComponent(), nullptr);
    // The control goes while its popup is open. The keys that follow would pick value 3, and that
    // result must not reach the deleted control or the parameter.
    menu.reset();
    chooseWithKeys (4, true);
    EXPECT_FLOAT_EQ (valueOf ("mode"), 0);
    EXPECT_EQ (host.of (modeParameter).changes, 0);
}

TEST_F (MenuTest, ReleasingOutsideOpensNothing)
{
    window->press (*menu, { 50, 8 });
    // The control is 16 high, so y = 40 lies below it.
    window->drag (*menu, { 50, 40 });
    window->release (*menu, { 50, 40 });
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F (MenuTest, TheMenuIsDrawnByTheLookAndFeelAboveTheControl)
{
    tolvar::ui::KitLookAndFeel look (theme);
    window->window.setLookAndFeel (&look);
    window->click (*menu, { 50, 8 });
    auto* open = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (open, nullptr);
    EXPECT_EQ (&open->getLookAndFeel(), &look);
    // The popup closes before look is detached, and look is detached before it goes out of scope,
    // so no component is left pointing at it.
    chooseWithKeys (0, false);
    window->window.setLookAndFeel (nullptr);
}
