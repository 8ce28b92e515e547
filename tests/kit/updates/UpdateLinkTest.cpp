/*
 * Tests a link that shows itself when a newer version is known, on a simulated window and against
 * a local version server. Each test first settles what can be known, by a cache file or a served
 * list, then makes the link and looks at its visibility, requests, clicks or pixels. The order
 * matters because the link consults the cache as it is made. The server's address and the opener
 * are global to the process, so they are set before each test and cleared after it.
 */
#include "updates/UpdateLink.h"
#include "updates/VersionList.h"

#include "VersionServer.h"
#include "desktop/DesktopSupport.h"
#include "kit/ui/ControlFixture.h"
#include "support/TempMakerFolder.h"

#include <cstdlib>

using testing_support::ControlFixture;
using testing_support::DesktopWindow;
using testing_support::TempMakerFolder;
using testing_support::VersionServer;
using tolvar::Updates;
using tolvar::ui::UpdateLink;

namespace
{
// The link on an editor-sized surface, with the check pointed at a server on
// this machine and a maker's folder of the test's own. Nothing is ever opened
// in a real browser: the opener only records.
struct LinkTest : public ControlFixture
{
    void SetUp() override
    {
        ControlFixture::SetUp();
        // A skip in the base's set-up returns from that function alone, so it has to be asked for
        // here before a window is made. TearDown still runs after a skip and must cope with a link
        // that was never created.
        if (IsSkipped())
            return;
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv ("TOLVAR_UPDATES_URL", server.url ("/versions.json").c_str(), 1);
        // Static and holding a pointer to this fixture, so TearDown has to replace it before the
        // fixture is gone.
        UpdateLink::setOpener ([this] (const juce::URL& u) { opened.add (u.toString (true)); });
        window = std::make_unique<DesktopWindow> (560, 560, 1.0f);
    }
    void TearDown() override
    {
        // The link goes first, while the window, the theme and the address it was made with still
        // exist.
        link.reset();
        UpdateLink::setOpener ({});
        ::unsetenv ("TOLVAR_UPDATES_URL");
        ControlFixture::TearDown();
    }

    // Writes a cache dated today, which counts as a finished check: a link made afterwards takes
    // its answer from it and sends nothing. The folder may not exist yet, hence the
    // createDirectory.
    void cacheNaming (const juce::String& version)
    {
        Updates::cacheFile().getParentDirectory().createDirectory();
        Updates::cacheFile().replaceWithText (tolvar::updates::cacheText (
            tolvar::updates::today(), tolvar::updates::parseObject ("{\"orvella\": \"" + version + "\"}")));
    }
    void makeLink()
    {
        link = std::make_unique<UpdateLink> (theme);
        // Adds the link with the visibility it has chosen for itself; addAndMakeVisible would
        // force it on and disturb what the tests look at.
        window->surface.addChildComponent (*link);
        link->placeBeside (560, 535, 16);
    }
    static VersionServer::Reply list (const juce::String& version)
    {
        VersionServer::Reply r;
        r.body = ("{\"orvella\": \"" + version + "\"}").toStdString();
        return r;
    }

    // Members are destroyed from the last to the first, so the link goes before the window it sits
    // on, and the server and the folder outlast both.
    TempMakerFolder maker;
    VersionServer server;
    std::unique_ptr<DesktopWindow> window;
    std::unique_ptr<UpdateLink> link;
    juce::StringArray opened;
};
} // namespace

TEST_F (LinkTest, ACacheOfTodayNamingANewerVersionShowsTheLinkAtOnceWithoutARequest)
{
    cacheNaming ("1.0.1");
    makeLink();
    EXPECT_TRUE (link->isVisible());
    // Leaves time for a request that starts late, so that the zero below means none was sent.
    DesktopWindow::pump (100);
    EXPECT_EQ (server.requests(), 0);

    // Where the editor puts it: the text ends at 478, the box 8 wider than the text.
    const int w = juce::roundToInt (theme.font (8.47f).getStringWidthFloat ("update available"));
    // With a text 60 wide the box would start at 410 and be 68 wide, which ends at 478. The spare
    // 8 lie to the left of the text.
    EXPECT_EQ (link->getBounds(), juce::Rectangle<int> (470 - w, 535, w + 8, 16));
    EXPECT_EQ (link->getTitle(), "update available");
    EXPECT_EQ (link->getTooltip(), "a new version is in your downloads at tolvar.music");
}

TEST_F (LinkTest, AFetchedNewerVersionShowsTheLinkWithinASecondAnEqualOneNever)
{
    for (const auto& [version, shows] : { std::pair<const char*, bool>{ "9.0.0", true }, { "1.0.0", false } })
    {
        SCOPED_TRACE (version);
        // Without this the list stored in the first round would still be today's, and the second
        // round would send no request.
        Updates::cacheFile().deleteFile();
        server.serve ("/versions.json", list (version));
        const int before = server.requests();
        makeLink();
        EXPECT_FALSE (link->isVisible());
        // Holding a pointer here keeps the instance alive while it is polled. It is let go at the
        // end of the round, after the link, so the next round gets a new instance that checks
        // again.
        juce::SharedResourcePointer<Updates> shared; // the link's own instance
        ASSERT_TRUE (desktop::waitFor ([&] { return !shared->fetching(); }, 5000));
        EXPECT_EQ (server.requests(), before + 1);
        const auto fetched = juce::Time::getMillisecondCounterHiRes();
        // For the equal version this waits out the full 1500 ms, longer than the second in which a
        // link would have appeared.
        const bool appeared = desktop::waitFor ([&] { return link->isVisible(); }, 1500);
        EXPECT_EQ (appeared, shows);
        if (shows)
            EXPECT_LE (juce::Time::getMillisecondCounterHiRes() - fetched, 1100.0);
        link.reset();
    }
}

TEST_F (LinkTest, ShowingTheLinkFromOutsideHidesItUnlessANewerVersionIsKnown)
{
    // Equal to the own version, so there is a cached answer but nothing newer in it.
    cacheNaming ("1.0.0");
    makeLink();
    link->setVisible (true);
    EXPECT_FALSE (link->isVisible());
    link.reset();

    cacheNaming ("1.2.0");
    makeLink();
    link->setVisible (false);
    // Called directly so that the test does not have to wait for the timer.
    link->timerCallback();
    EXPECT_TRUE (link->isVisible()) << "the next check shows it again";
}

TEST_F (LinkTest, AClickOpensTheDownloadsPageAndAReleaseOutsideNothing)
{
    cacheNaming ("2.0.0");
    makeLink();
    window->press (*link, { 20, 8 });
    // The link is 16 high, so y 30 is below it and the release lands outside.
    window->drag (*link, { 20, 30 });
    window->release (*link, { 20, 30 });
    EXPECT_TRUE (opened.isEmpty());
    window->pause();
    window->click (*link, { 20, 8 });
    // Comparing the whole list also shows that one click opens one page.
    EXPECT_EQ (opened, juce::StringArray{ Updates::downloadsPage });
}

TEST_F (LinkTest, HoverUnderlinesTheTextDarkerInTheLightThemeLighterInTheDark)
{
    cacheNaming ("2.0.0");
    makeLink();
    const float scale = 4.0f;
    const auto font = theme.font (8.47f);
    const float w = static_cast<float> (link->getWidth()), t = font.getStringWidthFloat ("update available");
    // The text ends at the box's right edge, so it begins at w - t. Its middle is at 8, half the
    // box's height, and the line lies half a font height below that, one unit thick.
    const juce::Rectangle<float> underline (w - t, 8.0f + font.getHeight() / 2.0f, t, 1.0f);

    for (const bool light : { true, false })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        // The fixture's theme is changed in place under the existing link, so the link has to look
        // up its colour when it paints rather than keep one from construction.
        theme.light = light;
        theme.palette = theme.paletteFor (light);
        const auto focus = theme.palette.focus;
        const auto hoveredColour = focus.withMultipliedBrightness (light ? 0.8f : 1.2f);
        // Checks the test's own reference colour: darker than the plain one in the light theme,
        // not darker in the dark one.
        EXPECT_EQ (light, hoveredColour.getBrightness() < focus.getBrightness());

        window->move (*link, { -30, 8 });
        ASSERT_FALSE (link->isHovered());
        const auto plain = testing_support::paintOf (*link, scale);
        EXPECT_EQ (testing_support::pixelsNear (plain, underline, scale, focus, 12), 0);
        // Shows that the text was drawn in the plain colour, without which the zero above would
        // also hold for an empty picture.
        EXPECT_GT (testing_support::pixelsNear (plain, link->getLocalBounds().toFloat(), scale, focus, 12),
                   40);

        window->move (*link, { 30, 8 });
        ASSERT_TRUE (link->isHovered());
        const auto hovered = testing_support::paintOf (*link, scale);
        // At scale 4 a text 60 wide covers 240 pixels in a row, so more than 216 must match:
        // nearly one full row, which stray glyph edges would not give.
        EXPECT_GT (testing_support::pixelsNear (hovered, underline, scale, hoveredColour, 12),
                   t * scale * 0.9f);
        // Nothing in the plain colour may remain anywhere in the box, so the text changes colour
        // together with the line.
        EXPECT_EQ (testing_support::pixelsNear (hovered, link->getLocalBounds().toFloat(), scale, focus, 6),
                   0);
    }
}
