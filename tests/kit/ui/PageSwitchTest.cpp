/*
 * Checks a two-page switch through the hooks its owner supplies: it asks currentPage which page to
 * show and reports a choice to selectPage. Clicks are made in a desktop window, colours are
 * counted in a painted image, and the sliding highlight is stepped by calling the timer callback
 * by hand.
 */
#include "ui/PageSwitch.h"
#include "ControlFixture.h"

using testing_support::ControlFixture;
using testing_support::DesktopWindow;
using tolvar::ui::PageSwitch;

namespace
{
struct PageTest : public ControlFixture
{
    void SetUp() override
    {
        ControlFixture::SetUp();
        if (IsSkipped())
            return;
        window = std::make_unique<DesktopWindow> (200, 120, 2.0f);
        window->add (pages, { 50, 45, 32, 14 });
        // Reads the fixture's page, so a test changes page by assigning to it. The selectPage hook
        // below only records, which leaves page 0 shown through all the release cases.
        pages.currentPage = [this] { return page; };
        pages.selectPage = [this] (int p) { selected.push_back (p); };
    }

    int page = 0;
    std::vector<int> selected;
    PageSwitch pages{ theme, 0, 2 }; // the left box: LFO 1 on page a, LFO 3 on page b
    std::unique_ptr<DesktopWindow> window;
};
} // namespace

TEST_F (PageTest, AReleaseInsideSelectsTheHalfUnderItEvenWhenAlreadyShown)
{
    struct Case
    {
        juce::Point<float> pressAt, releaseAt;
        std::vector<int> expected;
    };
    // The switch is 32 x 14, so x = 15.5 still belongs to the first half and 16 to the second. A
    // release at y = 20 is below it and selects nothing, although the press was inside.
    const Case cases[] = {
        { { 8, 7 }, { 8, 7 }, { 0 } },   // the page already shown: still reported (it disarms)
        { { 16, 7 }, { 16, 7 }, { 1 } }, // x = w/2 is page b
        { { 15.5f, 7 }, { 15.5f, 7 }, { 0 } }, { { 24, 7 }, { 24, 20 }, {} }, // released outside
        { { 24, 7 }, { 8, 7 }, { 0 } },                                       // the release decides
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.pressAt.x << " -> " << c.releaseAt.x << ", " << c.releaseAt.y);
        selected.clear();
        window->press (pages, c.pressAt);
        EXPECT_TRUE (selected.empty()) << "no reaction on press";
        window->drag (pages, c.releaseAt);
        window->release (pages, c.releaseAt);
        EXPECT_EQ (selected, c.expected);
        window->pause();
    }
}

TEST_F (PageTest, AnUnselectedPageWithLinksShowsItsLetterInItsLfosInk)
{
    const auto& pal = theme.palette;
    const juce::Rectangle<float> letterB{ 20, 4, 8, 7 };
    bool linked = true;
    pages.pageHasLinks = [&] (int p) { return p == 1 && linked; };

    auto image = testing_support::paintOf (pages);
    // The inks count from 0, as the switch's own arguments 0 and 2 do, so index 2 is LFO 3.
    EXPECT_GT (testing_support::pixelsNear (image, letterB, 4, pal.lfoInk[2], 12), 20) << "b in LFO 3's ink";

    linked = false;
    image = testing_support::paintOf (pages);
    EXPECT_EQ (testing_support::pixelsNear (image, letterB, 4, pal.lfoInk[2], 12), 0);
    EXPECT_GT (testing_support::pixelsNear (image, letterB, 4, pal.off, 12), 20) << "b turns off";

    // A page colour hook wins over the LFO's ink.
    linked = true;
    pages.pageColour = [] (int) { return juce::Colour (0xff20c040); };
    image = testing_support::paintOf (pages);
    EXPECT_GT (testing_support::pixelsNear (image, letterB, 4, juce::Colour (0xff20c040), 12), 20);
}

TEST_F (PageTest, TheHighlightSlidesWhenThePageChangesAndTheTimerStops)
{
    testing_support::paintOf (pages);
    EXPECT_FALSE (pages.isTimerRunning());
    page = 1;
    // Painting is what notices the new page and starts the timer. The paint above is needed first,
    // to settle the highlight on page 0 so that it has somewhere to slide from.
    testing_support::paintOf (pages);
    int ticks = 0;
    while (pages.isTimerRunning() && ticks < 100)
    {
        pages.timerCallback();
        ++ticks;
    }
    EXPECT_EQ (ticks, 9);
    EXPECT_FLOAT_EQ (pages.highlightPosition(), 1.0f);
}
