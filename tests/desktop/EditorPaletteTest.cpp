/*
 * Works the palette panel and the update link in a real editor window while audio runs, then
 * compares the panel's fields, the theme, the settings file and the painted pixels. A typed colour
 * reaches the theme at once but the file only through the save button, and the tests check both
 * sides of that. The update tests choose where the version check goes through an environment
 * variable, which has to be set before the editor opens; the link test instead plants a cache
 * file.
 */
#include "DesktopSupport.h"
#include "EditorFixture.h"

#include "kit/updates/VersionServer.h"
#include "updates/VersionList.h"

#include <cstdlib>

// The palette editor and the update link where the editor puts them, in the
// window of a running processor, worked with the X server's pointer and keys.
class EditorPalette : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        audio = std::make_unique<AudioThread> (processor);
    }
    void TearDown() override
    {
        // Audio stops first, so no block is running while the base class destroys the editor.
        audio->stop();
        EditorFixture::TearDown();
        // The opener is static and may still refer to a list local to the finished test, so it is
        // cleared before another test can reach it.
        tolvar::ui::UpdateLink::setOpener ({});
    }

    void show()
    {
        open();
        editor->setSize (784, 784);
        desktop::showOnDesktop (*editor, { 40, 40 });
    }
    // Clicks into a field, selects all and types with the real keyboard.
    void retype (juce::TextEditor& field, const juce::String& text)
    {
        desktop::click (desktop::centreOf (field));
        desktop::pump (60);
        desktop::xdo ("key ctrl+a");
        // The selection made just before is replaced by what is typed. The text passes through
        // xdo, which splits at spaces, so this suits single words such as ff8800.
        desktop::xdo ("type --delay 15 " + text);
        desktop::pump (100);
    }
    // The paper as the window shows it in the corner above the title, averaged
    // over its dots and grain.
    juce::Colour paperOnScreen()
    {
        // Painted from the component at scale 1, not read from the X server: 14 by 12 gives 168
        // pixels to average.
        const auto image = editor->createComponentSnapshot ({ 0, 0, 14, 12 }, true, 1.0f);
        int r = 0, g = 0, b = 0, n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x, ++n)
            {
                const auto c = image.getPixelAt (x, y);
                r += c.getRed(), g += c.getGreen(), b += c.getBlue();
            }
        // Integer division rounds down: a red sum of 39600 over 168 pixels gives 235.
        return juce::Colour (static_cast<juce::uint8> (r / n), static_cast<juce::uint8> (g / n),
                             static_cast<juce::uint8> (b / n));
    }
    // Each channel must be within the tolerance by itself. Between ece5d6 and ff8800 red differs
    // by only 19, but green differs by 93, so the two are not near.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance &&
               std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
               std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    std::unique_ptr<AudioThread> audio;
};

TEST_F (EditorPalette, TheSignatureOpensThePanelAndTypedColoursShowAtOnce)
{
    show();
    auto p = probe();
    auto& panel = p.palettePanel();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (12, 42, 536, 185));
    EXPECT_EQ (p.signature().getTooltip(), "click to edit the colours");
    EXPECT_EQ (p.signature().getTitle(), "tolvar.music, open the palette");

    // Another instance saved a colour meanwhile: opening reloads the file first.
    {
        // A second theme on the same file stands in for the other instance. The scope ends it
        // before the panel is opened.
        tolvar::ui::Theme other (settingsFile());
        other.settings->setValue ("riso.light.panel", "fafafa");
        other.settings->save();
    }
    desktop::click (desktop::centreOf (p.signature()));
    ASSERT_TRUE (desktop::waitFor ([&] { return panel.isVisible(); }));
    // This field shows the light panel colour, the key written above.
    EXPECT_EQ (panel.field (true, 1).getText(), "fafafa");

    retype (panel.field (true, 0), "ff8800");
    // The edit is in the settings held in memory; the file is checked separately below.
    EXPECT_EQ (p.theme().settings->getValue ("riso.light.paper"), "ff8800");
    EXPECT_TRUE (near (paperOnScreen(), juce::Colour (0xffff8800))) << paperOnScreen().toDisplayString (true);
    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("ff8800")) << "not saved yet";

    // Closed and opened again without saving: the edit is dropped, everywhere.
    desktop::click (desktop::centreOf (panel.closeButton()));
    ASSERT_TRUE (desktop::waitFor ([&] { return !panel.isVisible(); }));
    desktop::click (desktop::centreOf (p.signature()));
    ASSERT_TRUE (desktop::waitFor ([&] { return panel.isVisible(); }));
    // Only the panel colour was ever saved, so the paper falls back to its default.
    EXPECT_EQ (panel.field (true, 0).getText(), "ece5d6");
    EXPECT_TRUE (near (paperOnScreen(), juce::Colour (0xffece5d6))) << paperOnScreen().toDisplayString (true);

    // The signature closes it too.
    desktop::click (desktop::centreOf (p.signature()));
    EXPECT_TRUE (desktop::waitFor ([&] { return !panel.isVisible(); }));
}

TEST_F (EditorPalette, ASavedPaletteShowsInAnEditorOpenedAfterwards)
{
    show();
    auto p = probe();
    desktop::click (desktop::centreOf (p.signature()));
    ASSERT_TRUE (desktop::waitFor ([&] { return p.palettePanel().isVisible(); }));
    retype (p.palettePanel().field (true, 0), "d8e8f0");
    // The first argument picks the palette, true for light, so this edits the dark one while the
    // light one is showing.
    retype (p.palettePanel().field (false, 5), "ff0000");
    desktop::click (desktop::centreOf (p.palettePanel().saveButton()));
    desktop::pump (100);

    // The probe p refers to the editor destroyed here, so the lines below call probe() afresh.
    editor.reset();
    show();
    EXPECT_EQ (probe().theme().palette.paper.getARGB(), 0xffd8e8f0u);
    EXPECT_TRUE (near (paperOnScreen(), juce::Colour (0xffd8e8f0)));

    // The switch to dark refills the panel and shows the dark palette's teal.
    desktop::click (desktop::centreOf (probe().title()));
    ASSERT_TRUE (desktop::waitFor ([&] { return !probe().theme().light; }));
    EXPECT_EQ (probe().theme().palette.teal.getARGB(), 0xffff0000u);
    EXPECT_EQ (probe().palettePanel().field (false, 5).getText(), "ff0000");

    // Reset brings every default back, in this editor and on disk.
    desktop::click (desktop::centreOf (probe().signature()));
    ASSERT_TRUE (desktop::waitFor ([&] { return probe().palettePanel().isVisible(); }));
    desktop::click (desktop::centreOf (probe().palettePanel().resetButton()));
    desktop::pump (100);
    EXPECT_EQ (probe().theme().palette.teal.getARGB(), 0xff3ec4b6u);
    // The colour keys share this prefix, so finding none means that no saved colour is left.
    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("riso."));
}

TEST_F (EditorPalette, TheUpdateLinkSitsLeftOfTheSignatureAndOpensTheDownloadsPage)
{
    // A cache of today naming a newer version; the check itself is off.
    const auto cache = config.getChildFile ("tolvar.music").getChildFile ("updates.json");
    // SetUp creates only the config folder itself, not this one inside it.
    cache.getParentDirectory().createDirectory();
    cache.replaceWithText (tolvar::updates::cacheText (
        tolvar::updates::today(), tolvar::updates::parseObject ("{\"orvella\": \"1.1.0\"}")));
    juce::StringArray opened;
    // Records the address instead of opening a browser.
    tolvar::ui::UpdateLink::setOpener ([&] (const juce::URL& u) { opened.add (u.toString (true)); });
    show();
    auto& link = probe().updateLink();
    EXPECT_TRUE (link.isVisible());
    // The positions below are relative to the parent, so they mean something only if the parent is
    // the root.
    EXPECT_EQ (link.getParentComponent(), &probe().root());
    EXPECT_EQ (link.getRight(), 478);
    EXPECT_EQ (link.getY(), 535);
    EXPECT_LT (link.getRight(), probe().signature().getX() + 40) << "beside the signature's text";
    desktop::click (desktop::centreOf (link));
    ASSERT_TRUE (desktop::waitFor ([&] { return !opened.isEmpty(); }));
    EXPECT_EQ (opened, juce::StringArray{ tolvar::Updates::downloadsPage });

    // Without a newer version the link stays away.
    editor.reset();
    cache.deleteFile();
    show();
    // An absence cannot be waited for, so the loop runs for a fixed time in which a late link
    // could still appear.
    desktop::pump (1200);
    EXPECT_FALSE (probe().updateLink().isVisible());
}

// The check against a server on this machine, through whole editors.
class EditorUpdates : public EditorPalette
{
protected:
    // The no_proxy setting keeps requests to the local server from going through a proxy named in
    // the environment.
    void SetUp() override
    {
        EditorPalette::SetUp();
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    }
    // The base class closes the editor first; then the check is switched off again for tests that
    // follow in the same process.
    void TearDown() override
    {
        EditorPalette::TearDown();
        ::setenv ("TOLVAR_UPDATES_URL", "off", 1);
    }
    void pointAt (const std::string& path) { ::setenv ("TOLVAR_UPDATES_URL", server.url (path).c_str(), 1); }

    // Destroyed before the base class's members, by which time TearDown has closed the fixture's
    // editor.
    testing_support::VersionServer server;
};

TEST_F (EditorUpdates, TwoOpenEditorsShareOneRequest)
{
    testing_support::VersionServer::Reply newer;
    newer.body = "{\"orvella\": \"1.4.0\"}";
    server.serve ("/v.json", newer);
    pointAt ("/v.json");
    show();
    EXPECT_TRUE (desktop::waitFor ([&] { return probe().updateLink().isVisible(); }, 3000));

    OrvellaProcessor second;
    std::unique_ptr<juce::AudioProcessorEditor> other (second.createEditor());
    // There is no waitFor here: the message loop has not run since this editor was created, so the
    // link must be visible from construction.
    EXPECT_TRUE (OrvellaEditorProbe{ *dynamic_cast<OrvellaEditor*> (other.get()) }.updateLink().isVisible())
        << "known at once from the shared instance";
    other.reset();
    EXPECT_EQ (server.requests(), 1);
}

TEST_F (EditorUpdates, AnEditorClosesAtOnceWhileTheServerNeverAnswers)
{
    testing_support::VersionServer::Reply silent;
    silent.hang = true;
    server.serve ("/silent", silent);
    pointAt ("/silent");
    show();
    // Closing before the request has arrived would prove nothing, so the test waits until the
    // server is holding it.
    ASSERT_TRUE (desktop::waitFor ([&] { return server.requests() == 1; }));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2500.0);
}
