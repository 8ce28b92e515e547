/*
 * Drives the editor without real input: tests set parameters or processor fields, or call the
 * components' callbacks directly, and look inside through a probe. Changes made on the processor's
 * side reach the components at the next tick(), so those tests write, tick and then read.
 * Callbacks act at once on the parameters, the links, the armed LFO or the theme, while the lit
 * state of the buttons follows with a tick. A fresh OrvellaProcessor is used where a test needs a
 * second instance or a state saved elsewhere.
 */
#include "EditorFixture.h"

#include "EditorLayout.h"

#include <vector>

namespace
{
using Ids = std::vector<juce::String>;

// Collects the visible knobs with their x position and sorts by it, so the result reads from left
// to right as on the screen. A comparison with an expected list therefore checks the order as well
// as the choice of knobs.
Ids visibleModeKnobs (OrvellaEditorProbe p)
{
    std::vector<std::pair<int, juce::String>> shown;
    for (auto& [id, k] : p.modeKnobs())
        if (k->isVisible())
            shown.emplace_back (k->getX(), id);
    std::sort (shown.begin(), shown.end());
    Ids ids;
    for (auto& [x, id] : shown)
        ids.push_back (id);
    return ids;
}

// Keeps the order of the container; the tables here expect one visible menu at most, so no sorting
// by position is needed.
Ids visibleTypeMenus (OrvellaEditorProbe p)
{
    Ids ids;
    for (auto& [id, m] : p.typeMenus())
        if (m->isVisible())
            ids.push_back (id);
    return ids;
}

// A threshold and not an exact alpha, so the tests hold if the strength of the dimming changes a
// little.
bool dimmed (const juce::Component& c)
{
    return c.getAlpha() < 0.5f;
}

const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
} // namespace

TEST_F (EditorFixture, OpensAtTheStoredWidthWithinItsLimits)
{
    const struct
    {
        // A stored width inside 420 to 1400 is kept; 300 is raised to 420 and 2000 lowered to
        // 1400.
        int stored, opens;
    } cases[] = { { 784, 784 }, { 300, 420 }, { 2000, 1400 }, { 1000, 1000 } };
    for (const auto& c : cases)
    {
        OrvellaProcessor p;
        // Set before the editor is built, because the opening size is what is under test.
        p.editorWidth = c.stored;
        OrvellaEditor e (p);
        EXPECT_EQ (e.getWidth(), c.opens) << c.stored;
        EXPECT_EQ (e.getHeight(), c.opens) << c.stored;
        EXPECT_EQ (p.editorWidth.load(), c.opens) << "the width in use is what the state keeps";
        OrvellaEditorProbe probe{ e };
        // The scale comes from the clamped width: 784 / 560 = 1.4, and a stored 300 gives 420 /
        // 560 = 0.75.
        EXPECT_FLOAT_EQ (probe.root().getTransform().mat00, static_cast<float> (c.opens) / 560.0f);
    }
}

TEST_F (EditorFixture, EachModeShowsItsKnobsAndMenuWithinOneTickOfAutomation)
{
    // Starts with mode 4 because the editor opens in mode 0: a first row for mode 0 would pass
    // without any switch. Mode 0 comes second, so it is tested as a real change too.
    const struct
    {
        int mode;
        Ids knobs;
        Ids menu;
    } rows[] = {
        { 4, { "chOrder", "chGain", "carrierLevel", "modLevel" }, {} },
        { 0, { "metaAlgorithm", "metaTimbre", "carrierLevel", "modLevel" }, {} },
        { 1, { "fsShift", "fsBalance", "fsFeedback" }, {} },
        { 2, { "dlSpeed", "dlHead", "dlFeedback" }, { "dlType" } },
        { 3, { "dpX", "dpY", "dpRate", "dpSize" }, { "dpSpace" } },
        { 5, { "bcCrush", "bcCross", "carrierLevel", "modLevel" }, {} },
        { 6, { "sfCutoff", "sfRes", "driveL", "driveR" }, { "sfType" } },
        { 7, { "dfCutoff1", "dfRes1", "dfCutoff2", "dfRes2" }, { "dfType" } },
        { 8, { "enTone", "enAmount", "driveL", "driveR" }, {} },
        { 9, { "rvDiffusion", "rvTime", "rvAmount", "rvFilter" }, { "rvType" } },
    };
    open();
    auto p = probe();
    EXPECT_EQ (visibleModeKnobs (p), (Ids{ "metaAlgorithm", "metaTimbre", "carrierLevel", "modLevel" }));
    // The rows name 38 knobs. carrierLevel and modLevel occur in three modes and driveL and driveR
    // in two, which makes 6 repeats: 38 - 6 = 32.
    EXPECT_EQ (p.modeKnobs().size(), 32u) << "one knob per mode parameter, shared ones once";
    EXPECT_EQ (p.typeMenus().size(), 5u);
    for (const auto& row : rows)
    {
        automate ("mode", static_cast<float> (row.mode));
        tick();
        EXPECT_EQ (visibleModeKnobs (p), row.knobs) << "mode " << row.mode;
        EXPECT_EQ (visibleTypeMenus (p), row.menu) << "mode " << row.mode;
        // Slots are 52 apart and knobs 44 wide, leaving a gap of 8; the fourth knob starts at 220
        // + 3 * 52 = 376. A shared knob has to move to the slot its current mode gives it.
        for (size_t i = 0; i < row.knobs.size(); ++i)
            EXPECT_EQ (p.modeKnobs().at (row.knobs[i])->getBounds(),
                       juce::Rectangle<int> (220 + 52 * static_cast<int> (i), 364, 44, 57))
                << row.knobs[i];
    }
    // Index 2 is the third knob of mode 0, which is carrierLevel in the table above.
    EXPECT_EQ (p.modeKnobs().at ("carrierLevel")->getTooltip(), fenn::params::modeDef (0).knobs[2].hint);
}

TEST_F (EditorFixture, ARestoredStateWithOtherPagesSwitchesTheBoxesWithinOneTick)
{
    open();
    tick();
    auto p = probe();
    // Both boxes must start on their first page, or the switch below would prove nothing.
    ASSERT_TRUE (p.scope (1).isVisible() && p.scope (2).isVisible());

    // A second processor produces the state, so the pages reach the one under test only through
    // the restore, and the editor can learn of them only by its tick.
    OrvellaProcessor saved;
    saved.lfoPage[0] = 1;
    saved.lfoPage[1] = 1;
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    tick();

    for (int lfo = 1; lfo <= 4; ++lfo)
    {
        // The left box holds LFOs 1 and 3 and the right one 2 and 4, so with both on page 1 the
        // visible ones are 3 and 4.
        const bool shown = lfo >= 3;
        EXPECT_EQ (p.scope (lfo).isVisible(), shown) << "lfo " << lfo;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (p.lfoKnob (lfo, k).isVisible(), shown) << "lfo " << lfo << " knob " << k;
    }
}

TEST_F (EditorFixture, DimmingAndHintFollowTheRouting)
{
    // The rows pair each routing with its hint and its dimmed controls. Pitch needs a pitched
    // oscillator as carrier, so white noise dims it while the shape menu stays lit; a sidechain or
    // track carrier dims both. Mode 2 has no carrier at all and dims everything. The note about a
    // missing sidechain appears only where the routing uses one: the first two rows are
    // unconnected as well, yet stay silent.
    const struct
    {
        int mode, source, shape;
        bool swap, connected;
        const char* hint;
        bool sourceDim, pitchDim, shapeDim;
    } cases[] = {
        { 2, 1, 0, false, false, "track, left and right", true, true, true },
        { 0, 0, 0, false, false, "carrier: osc sine \xc2\xb7 modulator: track", false, false, false },
        { 0, 0, 3, false, true, "carrier: osc white noise \xc2\xb7 modulator: track", false, true, false },
        { 5, 1, 0, false, false,
          "carrier: sidechain \xc2\xb7 modulator: track \xc2\xb7 no sidechain connected", false, true, true },
        { 0, 0, 0, true, false,
          "carrier: osc sine \xc2\xb7 modulator: sidechain \xc2\xb7 no sidechain connected", false, false,
          false },
        { 4, 1, 0, true, true, "carrier: track \xc2\xb7 modulator: sidechain", false, true, true },
    };
    open();
    auto p = probe();
    for (const auto& c : cases)
    {
        automate ("mode", static_cast<float> (c.mode));
        automate ("source", static_cast<float> (c.source));
        automate ("oscShape", static_cast<float> (c.shape));
        automate ("swap", c.swap ? 1.0f : 0.0f);
        processor.sidechainConnected = c.connected;
        tick();
        // The separator dot is two bytes of UTF-8, which juce::String's plain char constructor
        // does not decode, hence fromUTF8.
        EXPECT_EQ (p.visualizer().hintLine, juce::String::fromUTF8 (c.hint)) << "mode " << c.mode;
        EXPECT_EQ (dimmed (p.sourceSwitch()), c.sourceDim) << "mode " << c.mode;
        EXPECT_EQ (dimmed (p.swapButton()), c.sourceDim) << "mode " << c.mode;
        EXPECT_EQ (dimmed (p.pitchKnob()), c.pitchDim) << "mode " << c.mode;
        EXPECT_EQ (dimmed (p.fineKnob()), c.pitchDim) << "mode " << c.mode;
        EXPECT_EQ (dimmed (p.oscShapeMenu()), c.shapeDim) << "mode " << c.mode;
        EXPECT_EQ (p.swapButton().on, c.swap);
    }
}

TEST_F (EditorFixture, ModeLineShowsTheModulatedSettingOfTheMode)
{
    open();
    auto p = probe();
    // Each row sets the mode first and then the one parameter its line should show. Mode 8 has no
    // such setting: the line stays "ensemble" although enTone is changed.
    const struct
    {
        int mode;
        const char* id;
        float value;
        const char* line;
    } cases[] = {
        { 0, "metaAlgorithm", 12.5f, "meta \xc2\xb7 fold" },
        { 1, "fsShift", 50.0f, "frequency shifter \xc2\xb7 0 hz" },
        { 7, "dfType", 1.0f, "dual filter \xc2\xb7 lp / bp" },
        { 2, "dlType", 0.0f, "delay \xc2\xb7 dual" },
        { 8, "enTone", 10.0f, "ensemble" },
    };
    for (const auto& c : cases)
    {
        automate ("mode", static_cast<float> (c.mode));
        automate (c.id, c.value);
        tick();
        EXPECT_EQ (p.visualizer().modeLine, juce::String::fromUTF8 (c.line));
    }

    // The line follows the LFO's movement of the knob, not only the knob.
    automate ("mode", 0.0f);
    automate ("metaAlgorithm", 12.5f);
    processor.lfoBank.assignments["metaAlgorithm"] = 1;
    // The map was edited directly, past the bank's own link functions, so the bank is rebuilt by
    // hand before the editor reads it.
    processor.lfoBank.rebuild();
    // The display arrays count from 0, so slot 0 belongs to LFO 1, while link numbers count from
    // 1. The knob stands at 12.5, or 0.125 of its travel, and full value at full depth adds half
    // the travel: 0.125 + 0.5 = 0.625.
    processor.lfoBank.displayValue[0] = 1.0f;
    processor.lfoBank.displayDepth[0] = 1.0f; // +0.5: 0.625, the comparator
    tick();
    EXPECT_EQ (p.visualizer().modeLine, juce::String::fromUTF8 ("meta \xc2\xb7 comp"));
}

TEST_F (EditorFixture, TheAssignButtonArmsTheShownLfoAndKnobPressesToggleItsLinks)
{
    open();
    auto p = probe();
    auto& bank = processor.lfoBank;
    auto& algorithm = *p.modeKnobs().at ("metaAlgorithm");

    // The return value tells whether the press was used up by assigning; false leaves it to the
    // knob.
    EXPECT_FALSE (algorithm.onAssignClick()) << "nothing armed: the press is an ordinary one";

    // The page is changed on the processor, so a tick is needed before the button of the box
    // stands for LFO 3.
    processor.lfoPage[0] = 1; // the left box shows LFO 3
    tick();
    p.assignButton (0).onClick();
    EXPECT_EQ (p.armedLfo(), 3);
    tick();
    EXPECT_TRUE (p.assignButton (0).on);
    // The text names the box and the page letter, so LFO 3, the left box on page b, reads "1b".
    EXPECT_EQ (p.visualizer().hintLine, "click knobs to assign them to lfo 1b");

    // Taken before the press; the check only asks for an increase, so the number of steps is left
    // open.
    const int version = bank.linkVersion.load();
    EXPECT_TRUE (algorithm.onAssignClick());
    EXPECT_EQ (bank.assignmentsToString(), "metaAlgorithm:3");
    EXPECT_GT (bank.linkVersion.load(), version) << "a link change is published";
    EXPECT_EQ (algorithm.linkedLfo(), 3);
    EXPECT_TRUE (algorithm.onAssignClick());
    EXPECT_EQ (bank.assignmentsToString(), "") << "a second press removes the link";

    // Puts the link to LFO 3 back, so that there is one to replace.
    EXPECT_TRUE (algorithm.onAssignClick());
    p.assignButton (1).onClick(); // the right box on page a: LFO 2 replaces the link
    EXPECT_EQ (p.armedLfo(), 2);
    EXPECT_TRUE (algorithm.onAssignClick());
    // One entry, not two: a parameter has a single link, and the press for LFO 2 took over the one
    // to LFO 3.
    EXPECT_EQ (bank.assignmentsToString(), "metaAlgorithm:2");

    p.assignButton (1).onClick();
    EXPECT_EQ (p.armedLfo(), 0) << "clicking the armed box's button again disarms";
    tick();
    // armedLfo() changed with the click itself, but the lit button and the hint are refreshed by
    // the tick.
    EXPECT_FALSE (p.assignButton (1).on);
    EXPECT_EQ (p.visualizer().hintLine,
               juce::String::fromUTF8 ("carrier: osc sine \xc2\xb7 modulator: track"));
}

TEST_F (EditorFixture, ChangingThePageOfTheArmedBoxDisarmsIt)
{
    open();
    auto p = probe();
    auto& left = p.pageSwitch (0);

    p.assignButton (0).onClick(); // LFO 1
    // Selecting a page through the switch writes it to the processor and swaps the visible scopes
    // in the same call, so no tick stands between this and the checks.
    left.selectPage (1);
    EXPECT_EQ (p.armedLfo(), 0);
    EXPECT_EQ (processor.lfoPage[0].load(), 1);
    EXPECT_TRUE (p.scope (3).isVisible());
    EXPECT_FALSE (p.scope (1).isVisible());
    EXPECT_EQ (left.currentPage(), 1);

    p.assignButton (0).onClick(); // LFO 3
    // Pressing the shown page still counts as leaving the assignment, even though the page stays
    // the same.
    left.selectPage (1);          // the page it already shows
    EXPECT_EQ (p.armedLfo(), 0);
    EXPECT_EQ (processor.lfoPage[0].load(), 1);

    // Arming belongs to one box: a page change on the left must not disarm LFO 2 on the right.
    p.assignButton (1).onClick(); // LFO 2, the other box
    left.selectPage (0);
    EXPECT_EQ (p.armedLfo(), 2);
}

TEST_F (EditorFixture, ClearRemovesOnlyTheLinksOfTheShownLfo)
{
    // Links are written as parameter:LFO, separated by spaces. LFO 3 gets two of them, so clearing
    // has to remove more than one and still spare LFOs 1 and 2.
    processor.lfoBank.assignmentsFromString ("dlHead:3 dlSpeed:1 fsBalance:3 fsShift:2");
    processor.lfoPage[0] = 1;
    open();
    auto p = probe();
    // Page 1 of the left box is LFO 3 and page 0 is LFO 1, both linked; page 1 of the right box is
    // LFO 4, which has no link.
    EXPECT_TRUE (p.pageSwitch (0).pageHasLinks (1));
    EXPECT_TRUE (p.pageSwitch (0).pageHasLinks (0));
    EXPECT_FALSE (p.pageSwitch (1).pageHasLinks (1));

    p.clearButton (0).onClick();
    EXPECT_EQ (processor.lfoBank.assignmentsToString(), "dlSpeed:1 fsShift:2");
    EXPECT_FALSE (p.pageSwitch (0).pageHasLinks (1));
}

TEST_F (EditorFixture, SwitchesActOnTheLfoTheBoxShows)
{
    // Counts gesture begins and ends, since a host needs a change wrapped in such a pair to record
    // it as the user's.
    struct Gestures : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
        int begun = 0, ended = 0;
    } gestures;
    // The listener is a local of this test, so it has to be removed again before the test returns;
    // the processor would otherwise keep a pointer to a dead object.
    processor.addListener (&gestures);
    open();
    auto p = probe();

    p.syncButton (1).onClick();
    EXPECT_EQ (raw ("lfo2Sync"), 1.0f);
    // A click is one complete gesture: exactly one begin and one end.
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    tick();
    EXPECT_TRUE (p.syncButton (1).on);
    // With sync on, the rate knob shows the name of a note division in place of a rate.
    EXPECT_EQ (p.lfoKnob (2, 1).valueText(), tolvar::lfo::kDivisionNames[6]) << "rate 0.45 synced: 1/4";

    p.polaritySwitch (0).onChange (true);
    EXPECT_EQ (raw ("lfo1Uni"), 1.0f);
    tick();
    EXPECT_TRUE (p.polaritySwitch (0).uni);

    // From here the same two buttons stand for LFOs 3 and 4, whose settings are untouched, so both
    // must show as off after the tick.
    p.pageSwitch (0).selectPage (1);
    p.pageSwitch (1).selectPage (1);
    tick();
    EXPECT_FALSE (p.polaritySwitch (0).uni) << "LFO 3 is bipolar";
    EXPECT_FALSE (p.syncButton (1).on) << "LFO 4 runs free";
    p.syncButton (1).onClick();
    p.polaritySwitch (0).onChange (true);
    EXPECT_EQ (raw ("lfo4Sync"), 1.0f);
    EXPECT_EQ (raw ("lfo3Uni"), 1.0f);
    EXPECT_EQ (raw ("lfo2Sync"), 1.0f) << "the hidden LFO keeps its setting";

    p.swapButton().onClick();
    p.limitButton().onClick();
    EXPECT_EQ (raw ("swap"), 1.0f);
    // The limiter starts switched on, so its first click turns it off while the same click on swap
    // turns that on.
    EXPECT_EQ (raw ("limit"), 0.0f);
    tick();
    EXPECT_TRUE (p.swapButton().on);
    EXPECT_FALSE (p.limitButton().on);
    processor.removeListener (&gestures);
}

TEST_F (EditorFixture, HoveringAKnobTellsTheVisualizer)
{
    open();
    auto p = probe();
    auto& viz = p.visualizer();
    p.modeKnobs().at ("metaTimbre")->onHover (true);
    EXPECT_EQ (viz.hoveredId, "metaTimbre");
    EXPECT_TRUE (viz.hoverActive);
    // On a move between neighbours the new knob's enter can come before the old one's exit, so an
    // exit counts only when it comes from the knob now hovered.
    p.modeKnobs().at ("metaAlgorithm")->onHover (false); // a late exit of another knob
    EXPECT_TRUE (viz.hoverActive);
    p.modeKnobs().at ("metaTimbre")->onHover (false);
    EXPECT_FALSE (viz.hoverActive);
}

TEST_F (EditorFixture, TheTitleSwitchesLightAndDarkForEveryLaterInstance)
{
    open();
    auto p = probe();
    ASSERT_TRUE (p.theme().light) << "no settings file: light";
    // Taken before the click, as the reference for both instances below.
    const auto dark = p.theme().paletteFor (false);

    p.title().onClick();
    EXPECT_FALSE (p.theme().light);
    EXPECT_EQ (p.theme().palette.paper, dark.paper);
    const auto file = p.theme().settings->getFile();
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr) << file.getFullPathName();
    auto* entry = xml->getChildByAttribute ("name", "light");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getStringAttribute ("val"), "0");
    EXPECT_TRUE (file.isAChildOf (config)) << "the settings live in the maker's folder of XDG_CONFIG_HOME";

    {
        // Built while the first editor is still open, so the choice has to be in the shared
        // settings already and not written only when an editor closes.
        OrvellaProcessor other;
        OrvellaEditor later (other);
        OrvellaEditorProbe q{ later };
        EXPECT_FALSE (q.theme().light);
        EXPECT_EQ (q.theme().palette.paper, dark.paper);
    }

    p.title().onClick();
    EXPECT_TRUE (p.theme().light);
    // Read again, because the earlier xml still holds the contents from the first click.
    xml = juce::parseXML (file);
    EXPECT_EQ (xml->getChildByAttribute ("name", "light")->getStringAttribute ("val"), "1");
}
