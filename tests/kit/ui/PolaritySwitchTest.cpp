/*
 * Presses and releases the switch in a window and records what it asks its owner for. Every row
 * sets the shown half, then compares the requests right after the press and again after the
 * release, so a request that comes late or twice fails.
 */
#include "ui/PolaritySwitch.h"
#include "ControlFixture.h"

#include <optional>

using testing_support::ControlFixture;
using testing_support::DesktopWindow;
using tolvar::ui::PolaritySwitch;

TEST_F (ControlFixture, PolaritySwitchAsksForTheOtherHalfOnPressAndNeverForTheSelectedOne)
{
    DesktopWindow window (200, 120, 2.0f);
    PolaritySwitch polarity (theme);
    // A width of 36 puts the border between the halves at x = 18: 17 still belongs to "uni", 18
    // already to "bi".
    window.add (polarity, { 126, 45, 36, 14 });
    std::vector<bool> asked;
    polarity.onChange = [&] (bool uni) { asked.push_back (uni); };

    struct Case
    {
        bool uni;
        float x;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        { false, 6, { true } },                          // "bi" shown, press on "uni"
        { false, 30, {} },                               // press on the selected half
        { true, 6, {} },        { true, 18, { false } }, // x = w/2 is "bi"
        { true, 17.4f, {} },                             // the press's x is a whole unit: 17
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.uni ? "uni" : "bi") << " at " << c.x);
        asked.clear();
        // No request changes this member, so every row has to set its own start.
        polarity.uni = c.uni;
        window.press (polarity, { c.x, 7 });
        EXPECT_EQ (asked, c.expected) << "on the press";
        window.release (polarity, { c.x, 7 });
        EXPECT_EQ (asked, c.expected) << "nothing more on release";
        EXPECT_EQ (polarity.uni, c.uni) << "the owner sets it, not the switch";
        window.pause();
    }
}
