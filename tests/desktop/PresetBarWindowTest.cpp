#include "DesktopSupport.h"

#include "lfo/Bank.h"
#include "patches/PresetBar.h"
#include "patches/PresetMorph.h"
#include "support/ParameterTreeFixture.h"
#include "support/TempMakerFolder.h"
#include "ui/Motion.h"
#include "ui/Riso.h"

#include <gtest/gtest.h>

#include <set>

// The patch bar in a real window, driven by the X server's own pointer and
// keyboard (xdotool): the patch menu, a pick that glides, a save and a save over
// an existing patch. With ORVELLA_SHOTS set to a folder, screenshots of the menu
// and of the save card are written there to be looked at.
namespace
{
using namespace tolvar::ui;

// The editor's design surface in miniature: paper, dots and grain, scaled 1.4.
struct Surface : juce::Component
{
    explicit Surface (Theme& t) : theme (t) {}
    void paint (juce::Graphics& g) override
    {
        g.fillAll (theme.palette.paper);
        riso::fillDots (g, getLocalBounds().toFloat(), theme.palette.dots);
    }
    void paintOverChildren (juce::Graphics& g) override
    {
        riso::fillGrain (g, getLocalBounds().toFloat(), theme.palette.light);
    }
    Theme& theme;
};

struct PatchWindow : public ::testing::TestWithParam<bool>
{
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display: run under tests/support/with-xvfb.sh";
        Motion::setSource ([] { return false; });
        theme.light = GetParam();
        theme.palette = theme.paletteFor (theme.light);

        store.shipped = PresetStore::shippedPatches();
        store.attachLinks (bank);
        bar.showReset = true;
        bar.resetButton.setVisible (true);

        window.setSize (784, 300);
        surface.setBounds (0, 0, 560, 214);
        surface.setTransform (juce::AffineTransform::scale (1.4f));
        window.addAndMakeVisible (surface);
        surface.addAndMakeVisible (bar);
        bar.setBounds (348, 15, 200, 16);
        desktop::showOnDesktop (window, { 60, 60 });
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        desktop::pump (100);
        Motion::setSource ({});
    }

    // The open popup menu's item with this text, found through the item's
    // accessible title.
    juce::Component* menuItem (const juce::String& text)
    {
        return desktop::titledInOtherWindows (window, text);
    }

    void shot (const juce::String& name)
    {
        ASSERT_TRUE (desktop::shot (name + (GetParam() ? "-light" : "-dark"), { 60, 60, 784, 300 }));
    }

    static void key (const juce::String& name)
    {
        desktop::xdo ("key " + name);
        desktop::pump (60);
    }

    float plain (const juce::String& id)
    {
        return tree.parameter (id).convertFrom0to1 (tree.parameter (id).getValue());
    }

    testing_support::TempMakerFolder maker;
    testing_support::ParameterTree tree;
    tolvar::lfo::Bank bank{ tree.apvts };
    juce::TemporaryFile settings{ ".settings" };
    Theme theme{ settings.getFile() };
    PresetStore store{ "orvella lumen", tree.apvts };
    juce::Component window;
    Surface surface{ theme };
    PresetBar bar{ theme, store };
};
} // namespace

TEST_P (PatchWindow, PickSaveAndReplaceWithTheRealPointerAndKeyboard)
{
    ASSERT_TRUE (store.save ("live/warm pad"));
    store.loadInit();

    // The menu opens under the name button and lists the factory patches.
    desktop::click (desktop::centreOf (bar.nameButton));
    ASSERT_TRUE (desktop::waitFor ([&] { return menuItem ("trieste") != nullptr; })) << "no patch menu";
    // A menu takes no click in its first moments (a press that opened it may
    // still be released), and a hand takes that long to get there anyway.
    desktop::pump (400);
    desktop::moveTo (desktop::centreOf (*menuItem ("trieste")));
    shot ("patch-menu");

    // Picking "trieste" glides dlSpeed from 90 to 94 in steps, then lands exactly.
    desktop::click (desktop::centreOf (*menuItem ("trieste")));
    ASSERT_TRUE (desktop::waitFor ([&] { return store.current() == "trieste"; }));
    EXPECT_FLOAT_EQ (plain ("mode"), 2.0f); // the choice switched at once
    std::set<float> seen;
    ASSERT_TRUE (desktop::waitFor (
        [&]
        {
            seen.insert (plain ("dlSpeed"));
            return !store.morpher->isTimerRunning();
        }));
    EXPECT_GE (seen.size(), 3u) << "no steps in between";
    EXPECT_NEAR (plain ("dlSpeed"), 94.0f, 1.0e-4f);
    desktop::waitFor ([&] { return bar.nameButton.getText() == "trieste"; });
    EXPECT_EQ (bar.nameButton.getText(), juce::String ("trieste"));

    // Save under a new name: the card opens empty (a factory patch is current).
    desktop::click (desktop::centreOf (bar.saveButton));
    ASSERT_NE (bar.saveWindow, nullptr);
    auto& card = *bar.saveWindow;
    ASSERT_TRUE (desktop::waitFor ([&] { return card.isShowing() && card.field().hasKeyboardFocus (true); }));
    EXPECT_EQ (card.field().getText(), juce::String());
    desktop::type ("night drive");
    desktop::waitFor ([&] { return card.field().getText() == "night drive"; });
    EXPECT_EQ (card.field().getText(), juce::String ("night drive"));
    shot ("save-card");
    key ("Return");
    ASSERT_TRUE (desktop::waitFor ([&] { return !card.isVisible(); }));
    EXPECT_TRUE (store.fileFor ("night drive").existsAsFile());
    EXPECT_EQ (store.current(), juce::String ("night drive"));

    // Save again under an existing name: the replace question appears.
    desktop::click (desktop::centreOf (bar.saveButton));
    ASSERT_TRUE (desktop::waitFor ([&] { return card.isShowing() && card.field().hasKeyboardFocus (true); }));
    EXPECT_EQ (card.field().getText(), juce::String ("night drive"));
    const auto before = store.fileFor ("live/warm pad").loadFileAsString();
    desktop::type ("live/warm pad"); // replaces the selected prefill
    key ("Return");
    ASSERT_TRUE (desktop::waitFor ([&] { return card.isConfirming(); })) << card.field().getText();
    EXPECT_EQ (card.confirmer().getText(), juce::String ("replace"));
    EXPECT_EQ (store.fileFor ("live/warm pad").loadFileAsString(), before);
    shot ("replace-card");

    // A keystroke returns to "save"; the next return asks again, the one after replaces.
    key ("BackSpace");
    ASSERT_TRUE (desktop::waitFor ([&] { return !card.isConfirming(); }));
    EXPECT_EQ (card.confirmer().getText(), juce::String ("save"));
    desktop::type ("d");
    key ("Return");
    ASSERT_TRUE (desktop::waitFor ([&] { return card.isConfirming(); }));
    desktop::click (desktop::centreOf (card.confirmer()));
    ASSERT_TRUE (desktop::waitFor ([&] { return !card.isVisible(); }));
    EXPECT_NE (store.fileFor ("live/warm pad").loadFileAsString(), before);
    EXPECT_EQ (store.current(), juce::String ("live/warm pad"));
    desktop::waitFor ([&] { return bar.nameButton.getText() == "warm pad"; });
    EXPECT_EQ (bar.nameButton.getText(), juce::String ("warm pad"));
}

INSTANTIATE_TEST_SUITE_P (Palettes, PatchWindow, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& info)
                          { return info.param ? "light" : "dark"; });
