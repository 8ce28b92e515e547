/*
 * Plays press, drag and release gestures from a table against two clickable views on one simulated
 * window and compares the clicks their callbacks count with each row.
 */
#include "ui/TitleView.h"
#include "ControlFixture.h"
#include "ui/SignatureView.h"

using testing_support::ControlFixture;
using testing_support::DesktopWindow;

// The title and the signature share one rule: a release inside is a click.
TEST_F (ControlFixture, TitleAndSignatureClickOnAReleaseInsideOnly)
{
    DesktopWindow window (560, 120, 1.0f);
    tolvar::ui::TitleView title (theme, "orvella lumen");
    tolvar::ui::SignatureView signature (theme);
    window.add (title, { 12, 10, 320, 24 });
    window.add (signature, { 440, 80, 100, 16 });
    int clicks = 0;
    title.onClick = [&] { ++clicks; };
    signature.onClick = [&] { ++clicks; };

    struct Case
    {
        juce::Component* view;
        // Both points are relative to the view, not the window: y 40 lies below the title, which
        // is 24 high, and y -4 lies above the signature.
        juce::Point<float> pressAt, releaseAt;
        int expected;
    };
    const Case cases[] = {
        { &title, { 40, 12 }, { 40, 12 }, 1 },
        { &title, { 40, 12 }, { 40, 40 }, 0 }, // started on the title, released outside
        { &title, { 40, 12 }, { 300, 20 }, 1 },
        { &signature, { 50, 8 }, { 50, 8 }, 1 },
        { &signature, { 50, 8 }, { 50, -4 }, 0 },
    };
    for (const auto& c : cases)
    {
        // Both callbacks feed the one counter, so it starts from zero for each gesture.
        clicks = 0;
        window.press (*c.view, c.pressAt);
        EXPECT_EQ (clicks, 0) << "nothing on press";
        window.drag (*c.view, c.releaseAt);
        window.release (*c.view, c.releaseAt);
        EXPECT_EQ (clicks, c.expected);
        window.pause();
    }
}
