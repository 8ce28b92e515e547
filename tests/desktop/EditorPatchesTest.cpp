/*
 * Checks that picking, saving and resetting patches through the bar carries through to the
 * processor's parameters, the LFO assignments, the store's current name and the editor's layout,
 * and that closing the editor completes a running glide. Parameters are still moving while the
 * morpher's timer runs, so the first test waits for it to stop before comparing values.
 */
#include "DesktopSupport.h"
#include "EditorFixture.h"

#include "ui/Motion.h"

// The patch bar where the editor puts it, in the window of a running processor,
// worked with the X server's own pointer and keyboard. With ORVELLA_SHOTS set to
// a folder, the editor is screenshotted there with the patch menu open and with
// the save card, in the light and the dark palette.
class EditorPatches : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        tolvar::ui::Motion::setSource ([] { return false; });
        audio = std::make_unique<AudioThread> (processor);
        open();
        editor->setSize (784, 784);
        desktop::showOnDesktop (*editor, { 40, 40 });
    }

    void TearDown() override
    {
        // Menus are dismissed, and the loop given time to close them, while the editor they belong
        // to still exists.
        juce::PopupMenu::dismissAllActiveMenus();
        desktop::pump (100);
        audio->stop();
        EditorFixture::TearDown();
        // The source is static, so the one set in SetUp is removed for later tests.
        tolvar::ui::Motion::setSource ({});
    }

    // Null until the menu is open, which lets tests poll it with waitFor.
    juce::Component* menuItem (const juce::String& text)
    {
        return desktop::titledInOtherWindows (*editor, text);
    }

    // The crop repeats the window position and size from SetUp; change them together.
    static void shot (const juce::String& name) { desktop::shot (name, { 40, 40, 784, 784 }); }

    std::unique_ptr<AudioThread> audio;
};

TEST_F (EditorPatches, PickAPatchFromTheBarThenSaveIt)
{
    auto p = probe();
    auto& bar = p.presetBar();
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (348, 15, 200, 16));
    EXPECT_TRUE (bar.resetButton.isVisible());
    EXPECT_EQ (bar.nameButton.getText(), juce::String ("init"));

    // The reset at the end of each pass returns to init, so the dark pass starts from the same
    // patch as the light one.
    for (const bool light : { true, false })
    {
        const auto palette = light ? juce::String ("light") : juce::String ("dark");
        if (p.theme().light != light)
        {
            desktop::click (desktop::centreOf (p.title()));
            ASSERT_TRUE (desktop::waitFor ([&] { return p.theme().light == light; }));
        }

        desktop::click (desktop::centreOf (bar.nameButton));
        ASSERT_TRUE (desktop::waitFor ([&] { return menuItem ("trieste") != nullptr; })) << "no patch menu";
        desktop::pump (400);
        // Rests the pointer on the item so that the screenshot shows the menu with it under the
        // pointer.
        desktop::moveTo (desktop::centreOf (*menuItem ("trieste")));
        shot ("editor-patch-menu-" + palette);
        desktop::click (desktop::centreOf (*menuItem ("trieste")));
        ASSERT_TRUE (desktop::waitFor ([&] { return p.presetStore().current() == "trieste"; }));
        // The store already names the new patch while the glide is under way, so the name alone
        // does not mean the values have arrived.
        ASSERT_TRUE (desktop::waitFor ([&] { return !p.presetStore().morpher->isTimerRunning(); }));
        EXPECT_EQ (raw ("mode"), 2.0f);
        EXPECT_NEAR (raw ("dlSpeed"), 94.0f, 1.0e-4f);
        EXPECT_EQ (processor.lfoBank.assignmentsToString(),
                   juce::String ("dlHead:3 dlSpeed:1 fsBalance:3 fsShift:1"));
        ASSERT_TRUE (desktop::waitFor ([&] { return bar.nameButton.getText() == "trieste"; }));
        // The editor relayouts for the patch's mode.
        ASSERT_TRUE (desktop::waitFor ([&] { return p.modeKnobs().at ("dlSpeed")->isVisible(); }));

        desktop::click (desktop::centreOf (bar.saveButton));
        ASSERT_NE (bar.saveWindow, nullptr);
        auto& card = *bar.saveWindow;
        // Typed keys go to whatever has the focus, so the field must have it before any are sent.
        ASSERT_TRUE (
            desktop::waitFor ([&] { return card.isShowing() && card.field().hasKeyboardFocus (true); }));
        EXPECT_EQ (card.getBounds(), p.root().getLocalBounds());
        desktop::type ("tape " + palette);
        shot ("editor-save-card-" + palette);
        desktop::xdo ("key Return");
        ASSERT_TRUE (desktop::waitFor ([&] { return !card.isVisible(); }));
        // The palette is part of the name, so the two passes save separate files.
        EXPECT_TRUE (p.presetStore().fileFor ("tape " + palette).existsAsFile());
        ASSERT_TRUE (desktop::waitFor ([&] { return bar.nameButton.getText() == "tape " + palette; }));

        // Reset glides everything back.
        desktop::click (desktop::centreOf (bar.resetButton));
        ASSERT_TRUE (desktop::waitFor (
            [&]
            { return p.presetStore().current() == "init" && !p.presetStore().morpher->isTimerRunning(); }));
        EXPECT_EQ (raw ("mode"), 0.0f);
        EXPECT_NEAR (raw ("dlSpeed"), 90.0f, 1.0e-4f);
    }
}

// Closing the editor mid-glide lands the patch: nothing stays half way.
TEST_F (EditorPatches, ClosingTheEditorMidGlideLandsThePatch)
{
    auto p = probe();
    p.presetBar().pick (3, {});
    // Makes sure that a glide really is under way, or the test would prove nothing.
    ASSERT_TRUE (p.presetStore().morpher->isTimerRunning());
    // The message loop does not run between pick and here, so no timer tick can have moved the
    // values: destroying the editor has to land them.
    editor.reset();
    EXPECT_NEAR (raw ("dlSpeed"), 94.0f, 1.0e-4f);
    EXPECT_NEAR (raw ("driveL"), 88.4f, 1.0e-4f);
}
