/*
 * Works the plugin editor from outside: pointer and keyboard input goes through the X server, and
 * the outcome is read from the processor's parameters, its saved state, the settings file or the
 * pixels on the screen. The fixture puts an open editor on the desktop before a test body runs.
 * Since real input and repaints take effect with a delay, tests send an event, poll with
 * desktop::waitFor until its effect shows, and then check the rest. Positions are given in a
 * component's own units and converted to screen points at the moment of use, so they follow the
 * current window place and scale.
 */
#include "DesktopSupport.h"
#include "EditorFixture.h"

#include "EditorLayout.h"
#include "EditorTexts.h"
#include "support/DesktopInput.h"

// The editor of a running processor as a window on the X server, worked with
// real pointer events; the results are read back from the processor.
class EditorWindow : public EditorFixture
{
protected:
    // The order counts: the base fixture comes first, then the audio thread built on the
    // processor, and the editor is dereferenced only after open().
    void SetUp() override
    {
        EditorFixture::SetUp();
        audio = std::make_unique<AudioThread> (processor);
        open();
        desktop::showOnDesktop (*editor, { 40, 40 });
    }

    // The thread works on the processor, so it is stopped before the base fixture takes its parts
    // down.
    void TearDown() override
    {
        audio->stop();
        EditorFixture::TearDown();
    }

    // A point of the design surface on the screen.
    juce::Point<int> at (float x, float y) { return desktop::onScreen (probe().root(), { x, y }); }
    // The dial of a knob: 30 units across, centred 29 units from its top.
    juce::Point<int> dialOf (const juce::Component& knob)
    {
        return desktop::onScreen (knob, { knob.getWidth() / 2.0f, 29.0f });
    }

    // Goes through the whole save path, so a link is looked for in what a host would store and not
    // in the live bank. "<no state>" keeps an unreadable state from passing as "no links", which
    // is an empty string.
    juce::String savedLinks()
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        auto xml = OrvellaProcessor::xmlFromState (state.getData(), static_cast<int> (state.getSize()));
        return xml != nullptr ? xml->getStringAttribute ("lfoLinks") : "<no state>";
    }

    std::unique_ptr<AudioThread> audio;
};

TEST_F (EditorWindow, DraggingAModeKnobUpRaisesItsParameter)
{
    auto& timbre = *probe().modeKnobs().at ("metaTimbre");
    ASSERT_FLOAT_EQ (raw ("metaTimbre"), 50.0f);
    const auto from = dialOf (timbre);
    // 40 design units up; the knob moves 0.006 of its travel per unit.
    desktop::drag (from, at (timbre.getBounds().getCentreX(), timbre.getY() + 29.0f - 40.0f));
    // 40 units times 0.006 is 0.24 of the travel, or 24 on this knob's scale: 50 + 24 = 74. The
    // tolerance of 1.5 allows for 2.5 units of pointer rounding.
    EXPECT_NEAR (raw ("metaTimbre"), 74.0f, 1.5f);
}

TEST_F (EditorWindow, PickingAModeFromTheMenuRelayoutsTheModeArea)
{
    auto p = probe();
    desktop::click (desktop::centreOf (p.modeMenu()));
    juce::Component* menu = nullptr;
    ASSERT_TRUE (desktop::waitFor (
        [&]
        {
            // The menu is a window of its own, recognised by having one child per mode.
            for (auto* w : desktop::otherWindows (*editor))
                if (w->getNumChildComponents() == fenn::params::numModes)
                    menu = w;
            return menu != nullptr;
        }))
        << "the mode menu did not open";
    desktop::pump (150);                                      // the menu fades in
    // Children count from zero in mode order, so child 2 sets the parameter to 2.
    desktop::click (desktop::centreOf (*menu->getChildComponent (2))); // "delay"

    ASSERT_TRUE (desktop::waitFor ([&] { return raw ("mode") == 2.0f; })) << "mode is " << raw ("mode");
    // The knobs follow the parameter with a delay, so the layout is waited for separately.
    ASSERT_TRUE (desktop::waitFor ([&] { return p.modeKnobs().at ("dlSpeed")->isVisible(); }));
    EXPECT_FALSE (p.modeKnobs().at ("metaAlgorithm")->isVisible());
    EXPECT_FALSE (p.modeKnobs().at ("modLevel")->isVisible());
    EXPECT_TRUE (p.typeMenus().at ("dlType")->isVisible());
    // Third slot of the mode area: 220 + 2 * 52 = 324.
    EXPECT_EQ (p.modeKnobs().at ("dlFeedback")->getX(), 220 + 2 * 52);
}

TEST_F (EditorWindow, AnArmedLfoLinksTheClickedKnobAndClearRemovesIt)
{
    auto p = probe();
    auto& timbre = *p.modeKnobs().at ("metaTimbre");

    desktop::click (desktop::centreOf (p.assignButton (0)));
    // LFOs count from 1 here while boxes count from 0; 0 means that none is armed.
    ASSERT_TRUE (desktop::waitFor ([&] { return p.armedLfo() == 1; }));
    desktop::click (dialOf (timbre));
    ASSERT_TRUE (desktop::waitFor ([&] { return savedLinks() == "metaTimbre:1"; })) << savedLinks();
    EXPECT_FLOAT_EQ (raw ("metaTimbre"), 50.0f) << "an assigning press does not move the knob";

    desktop::click (desktop::centreOf (p.assignButton (0)));
    ASSERT_TRUE (desktop::waitFor ([&] { return p.armedLfo() == 0; }));
    desktop::click (desktop::centreOf (p.clearButton (0)));
    ASSERT_TRUE (desktop::waitFor ([&] { return savedLinks().isEmpty(); })) << savedLinks();
}

TEST_F (EditorWindow, TheTitleSwitchesThePaletteOnScreenAndInTheSharedFile)
{
    auto p = probe();
    // Reads one pixel from a fresh picture of the screen, so it sees what the X server shows and
    // not what the editor believes it painted.
    auto screenAt = [&] (juce::Point<int> pos)
    {
        const auto shot = config.getChildFile ("screen.png");
        desktop::pump (100);
        desktop::screenshot (shot);
        const auto image = juce::ImageFileFormat::loadFrom (shot);
        return image.isValid() ? image.getPixelAt (pos.x, pos.y) : juce::Colours::transparentBlack;
    };
    const auto margin = at (5.0f, 300.0f); // bare paper left of the visualizer
    EXPECT_GT (screenAt (margin).getBrightness(), 0.7f);

    desktop::click (desktop::centreOf (p.title()));
    ASSERT_TRUE (desktop::waitFor ([&] { return !p.theme().light; }));
    // A loaded machine may take a while to repaint: wait for it, not a fixed time.
    float brightness = 1.0f;
    // The assignment inside the condition keeps the last measurement, so after a timeout the check
    // below reports the real brightness.
    desktop::waitFor ([&] { return (brightness = screenAt (margin).getBrightness()) < 0.25f; }, 8000);
    EXPECT_LT (brightness, 0.25f) << "the window repainted dark";
    // Parsed from disk, since the file is what other instances share.
    auto xml = juce::parseXML (p.theme().settings->getFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("name", "light")->getStringAttribute ("val"), "0");
}

TEST_F (EditorWindow, TheCornerResizerKeepsTheWindowSquareWithinItsLimits)
{
    auto dragCornerTo = [&] (juce::Point<int> target)
    {
        // Computed anew for each drag, because the previous one moved the corner. The press lands
        // 5 pixels inside it, so a size that grows by the drag distance ends about 5 beyond the
        // target; the tolerance of 6 below covers that.
        const auto corner =
            desktop::onScreen (*editor, { editor->getWidth() - 5.0f, editor->getHeight() - 5.0f });
        desktop::drag (corner, target, 12);
        desktop::pump (100);
    };
    const auto origin = editor->getScreenPosition();
    const struct
    {
        juce::Point<int> target;
        // -1 stands for no particular size; the square shape and the limits are still checked.
        int expected;
    } drags[] = {
        { origin + juce::Point<int> (1000, 1000), 1000 }, // along the diagonal
        { origin + juce::Point<int> (1900, 1500), 1400 }, // past the largest size
        { origin + juce::Point<int> (100, 120), 420 },    // past the smallest
        { origin + juce::Point<int> (700, 560), -1 },     // off the diagonal: still square
    };
    for (const auto& d : drags)
    {
        dragCornerTo (d.target);
        const int w = editor->getWidth();
        EXPECT_EQ (editor->getHeight(), w);
        if (d.expected > 0)
            EXPECT_NEAR (w, d.expected, 6);
        EXPECT_GE (w, 420);
        EXPECT_LE (w, 1400);
        EXPECT_EQ (processor.editorWidth.load(), w) << "the state keeps the width";
        EXPECT_EQ (editor->getPeer()->getBounds().getWidth(), w) << "the window itself follows";
        // The surface is 560 units wide at scale 1, so a 1400 pixel window gives 2.5 and a 420
        // pixel one 0.75.
        EXPECT_FLOAT_EQ (probe().root().getTransform().mat00, static_cast<float> (w) / 560.0f);
    }
}

TEST_F (EditorWindow, TypingIntoAnLfoDepthKnobReadsTheNumberItShows)
{
    auto& knob = probe().lfoKnob (1, 2);
    auto& depth = *processor.apvts.getParameter ("lfo1Depth");
    testing_support::HostWatch host (processor);
    // The rows depend on their order: "abc" is rejected, so it must leave the -0.4 of the row
    // before and report no change.
    const struct
    {
        const char* typed;
        float expected;
        int changes;
    } cases[] = { { "-40", -0.4f, 1 }, { "abc", -0.4f, 0 }, { "25", 0.25f, 1 } };
    juce::String shown = "50"; // the default depth, 0.5
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        host.reset();
        // A double-click on the value strip under the dial opens the field.
        desktop::moveTo (desktop::onScreen (knob, { knob.getWidth() / 2.0f, 52.0f }));
        desktop::xdo ("click --repeat 2 --delay 80 1");
        // Keys go to whatever holds the focus, so typing has to wait until the field has it.
        ASSERT_TRUE (desktop::waitFor (
            [&] { return knob.isTyping() && knob.typingEditor()->hasKeyboardFocus (false); }));
        EXPECT_EQ (knob.typingEditor()->getText(), shown) << "the field opens with the knob's own text";

        // The "--" ends the options of xdotool; without it "-40" would be read as one.
        desktop::xdo (juce::String ("type --delay 15 -- ") + c.typed); // replaces the selected text
        desktop::xdo ("key Return");
        ASSERT_TRUE (desktop::waitFor ([&] { return !knob.isTyping(); }));
        EXPECT_NEAR (raw ("lfo1Depth"), c.expected, 1e-5f);
        EXPECT_EQ (host.of (depth).changes, c.changes);
        EXPECT_TRUE (host.clean (depth)) << "the typed value arrives inside a gesture";
        // The next row expects its field to open with this text.
        shown = fenn::ui::lfoDepthText (c.expected);
        desktop::pump (600); // the next presses start a new double-click
    }
}
