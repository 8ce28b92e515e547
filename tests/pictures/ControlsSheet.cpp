#include "Pictures.h"

#include "LfoScope.h"
#include "MenuView.h"
#include "PluginProcessor.h"
#include "ui/KnobView.h"
#include "ui/PageSwitch.h"
#include "ui/Panel.h"
#include "ui/PolaritySwitch.h"
#include "ui/Riso.h"
#include "ui/SegView.h"
#include "ui/SignatureView.h"
#include "ui/SmallButton.h"
#include "ui/TitleView.h"

#include <memory>
#include <vector>

// Every control of the editor in its states, on the editor's paper, at four
// times the design size, in the light and the dark palette.
namespace
{
using namespace tolvar::ui;

// Lets a control's animation land, by its own timer's steps.
void settle (juce::Timer& t)
{
    for (int i = 0; i < 60 && t.isTimerRunning(); ++i)
        t.timerCallback();
}

void paintSheet (OrvellaProcessor& processor, bool light, const juce::File& out, const juce::String& name)
{
    auto& tree = processor.apvts;
    auto& bank = processor.lfoBank;
    auto param = [&] (const char* id) -> juce::RangedAudioParameter& { return *tree.getParameter (id); };
    auto set = [&] (const char* id, float v)
    { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); };

    juce::TemporaryFile settings (".settings");
    Theme theme (settings.getFile());
    theme.light = light;
    theme.palette = theme.paletteFor (light);

    pictures::Board board (theme,
                           [] (juce::Graphics& g, juce::Component& b) { paintPanelShadows (g, b, b); });
    board.setSize (560, 560);
    std::vector<std::unique_ptr<juce::Component>> keep;
    auto add = [&] (auto* c, juce::Rectangle<int> bounds)
    {
        keep.emplace_back (c);
        board.addAndMakeVisible (c);
        c->setBounds (bounds);
        return c;
    };

    // Panels, titled with what lies in them; the LFO boxes cast their LFOs' shadows.
    add (new TitleView (theme, "orvella lumen"), { 12, 6, 200, 24 });
    add (new SignatureView (theme), { 440, 538, 100, 16 });
    add (new Panel (theme, "knobs: 0, 35, 100, hovered, lfo 1 to 4 (lfo 2 hovered), typing, long label"),
         { 12, 34, 536, 93 });
    add (new Panel (theme, "segments: each selected, a shown index, a disabled item"), { 12, 135, 536, 93 });
    add (new Panel (theme, "pages, polarity, menus (one hovered)"), { 12, 236, 264, 93 });
    add (new Panel (theme, "lfo 2"), { 284, 236, 264, 93 })->lfoBox = 1;
    add (new Panel (theme, "buttons: off/on, hovered, pressed"), { 12, 337, 264, 93 });
    add (new Panel (theme, "lfo 1"), { 284, 337, 264, 93 })->lfoBox = 0;
    add (new Panel (theme, ""), { 12, 438, 536, 93 });

    // Knobs: idle at three values, hovered, linked to each LFO, typing.
    const char* knobIds[] = { "metaTimbre", "metaAlgorithm", "dryWet", "fsShift", "dlSpeed",
                              "dlHead",     "dlFeedback",    "volume", "pitch",   "rvTime" };
    const char* knobLabels[] = { "timbre", "algorithm", "dry/wet", "shift", "speed",
                                 "head",   "feedback",  "volume",  "pitch", "a long label" };
    const float knobValues[] = { 0.0f, 35.0f, 100.0f, 62.0f, 30.0f, 55.0f, 70.0f, -6.0f, 60.0f, 45.0f };
    std::vector<KnobView*> knobs;
    for (int i = 0; i < 10; ++i)
    {
        set (knobIds[i], knobValues[i]);
        knobs.push_back (
            add (new KnobView (theme, param (knobIds[i]), knobLabels[i]), { 20 + 52 * i, 62, 44, 57 }));
    }
    for (int n = 1; n <= 4; ++n)
    {
        auto* k = knobs[static_cast<size_t> (3 + n)];
        k->linkedLfo = [n] { return n; };
        const float offset = n % 2 == 0 ? -0.18f : 0.22f;
        auto* parameter = tree.getParameter (knobIds[3 + n]);
        k->modulatedValue = [parameter, offset]
        { return juce::jlimit (0.0f, 1.0f, parameter->getValue() + offset); };
    }
    for (auto* k : { knobs[3], knobs[5] })
    {
        k->mouseDown (pictures::mouseEventAt (*k, { 22.0f, 29.0f }));
        settle (*k);
    }
    knobs[8]->beginTyping();
    settle (*knobs[8]);

    // Segmented switches: every segment of each shown selected (through the
    // shown-index hook), a shown index that differs from the value, a disabled item.
    auto seg =
        [&] (const char* id, const char* label, juce::StringArray items, int shown, juce::Rectangle<int> r)
    {
        auto* v = add (new SegView (theme, param (id), label, std::move (items)), r);
        if (shown >= 0)
            v->shownIndex = [shown] { return shown; };
        return v;
    };
    for (int i = 0; i < 3; ++i)
        seg ("dlType", "type", { "dual", "analog", "ping-pong" }, i, { 20 + 134 * i, 160, 126, 44 });
    for (int i = 0; i < 2; ++i)
    {
        seg ("source", "", { "osc", "sidechain" }, i, { 422, 162 + 20 * i, 76, 14 });
        seg ("limit", "", { "off", "on" }, i, { 506, 162 + 20 * i, 34, 14 });
    }
    set ("sfType", 0.0f);
    set ("rvType", 3.0f);
    seg ("sfType", "", { "lp", "hp", "bp", "notch" }, 2, { 20, 210, 120, 14 });
    seg ("rvType", "", { "cave", "reso", "tex", "modal" }, -1, { 148, 210, 120, 14 })->itemDisabled =
        [] (int i) { return i == 1; };

    // Page switches: a, b, a with b linked, b with a linked; polarity; menus.
    for (int i = 0; i < 4; ++i)
    {
        auto* pages = add (new PageSwitch (theme, 0, 2), { 20 + 38 * i, 264, 32, 14 });
        pages->currentPage = [i] { return i % 2; };
        pages->pageHasLinks = [i] (int page) { return i >= 2 && page != i % 2; };
    }
    for (int i = 0; i < 2; ++i)
        add (new PolaritySwitch (theme), { 180 + 44 * i, 264, 36, 14 })->uni = i == 0;
    set ("mode", 2.0f);
    add (new fenn::ui::MenuView (theme, param ("mode")), { 20, 292, 116, 16 });
    auto* menuHovered = add (new fenn::ui::MenuView (theme, param ("rvType")), { 144, 292, 76, 16 });
    menuHovered->mouseEnter (pictures::mouseEventAt (*menuHovered, { 10.0f, 8.0f }));

    // Small buttons: off, on; hovered off, on; pressed off, on; set left.
    const char* texts[] = { "sync", "assign", "clear", "swap", "limit", "save", "reset", "ghent" };
    for (int i = 0; i < 8; ++i)
    {
        const bool left = i >= 6;
        auto* b = add (new SmallButton (theme, texts[i]),
                       left ? juce::Rectangle<int> (20 + 72 * (i - 6), 392, 64, 16)
                            : juce::Rectangle<int> (20 + 42 * i, 366, 34, 14));
        b->on = i % 2 == 1;
        if (left)
            b->justification = juce::Justification::centredLeft;
        if (i == 2 || i == 3)
            b->mouseEnter (pictures::mouseEventAt (*b, { 10.0f, 7.0f }));
        if (i == 4 || i == 5)
        {
            b->mouseDown (pictures::mouseEventAt (*b, { 10.0f, 7.0f }));
            settle (*b);
        }
    }

    // Two LFO boxes as the editor lays them out: LFO 2 on page a with links on
    // page b; LFO 3 on page b of the left box, unipolar with a negative depth,
    // synced, with links on page a.
    std::vector<KnobView*> lfoKnobs;
    auto box = [&] (int lfo, int page, int top, bool uni, bool sync)
    {
        const int x0 = 272;
        const int b = (lfo - 1) % 2;
        auto* pages = add (new PageSwitch (theme, b, b + 2), { x0 + 50, top + 8, 32, 14 });
        pages->currentPage = [page] { return page; };
        pages->pageHasLinks = [page] (int p) { return p != page; };
        add (new PolaritySwitch (theme), { x0 + 126, top + 8, 36, 14 })->uni = uni;
        add (new SmallButton (theme, "sync"), { x0 + 166, top + 8, 30, 14 })->on = sync;
        add (new SmallButton (theme, "assign"), { x0 + 200, top + 8, 34, 14 })->on = !sync;
        add (new SmallButton (theme, "clear"), { x0 + 238, top + 8, 30, 14 });
        const char* suffixes[] = { "Shape", "Rate", "Depth" };
        for (int i = 0; i < 3; ++i)
            lfoKnobs.push_back (
                add (new KnobView (theme, param (tolvar::lfo::Bank::pid (lfo, suffixes[i]).toRawUTF8()),
                                   juce::String (suffixes[i]).toLowerCase()),
                     { x0 + 20 + 52 * i, top + 28, 44, 57 }));
        return add (new fenn::ui::LfoScope (theme, bank, lfo - 1), { x0 + 176, top + 28, 92, 44 });
    };

    // Scopes: each LFO at a shape of its own, LFO 3 unipolar with a negative
    // depth; the dots sit where the audio thread would put them.
    const float shapes[] = { 0.0f, 0.5f, 0.2f, 14.5f / 17.0f };
    set ("lfo3Uni", 1.0f);
    set ("lfo3Depth", -0.5f);
    std::vector<fenn::ui::LfoScope*> scopes;
    for (int i = 0; i < 4; ++i)
    {
        set (tolvar::lfo::Bank::pid (i + 1, "Shape").toRawUTF8(), shapes[i]);
        scopes.push_back (add (new fenn::ui::LfoScope (theme, bank, i), { 20 + 100 * i, 466, 92, 44 }));
    }
    add (new fenn::ui::LfoScope (theme, bank, 1), { 420, 466, 11, 15 });
    box (2, 0, 236, false, false);
    box (3, 1, 337, true, true);
    for (int i = 0; i < 4; ++i)
    {
        const auto index = static_cast<size_t> (i);
        bank.displayDepth[index] = i == 2 ? -0.5f : 0.5f;
        const float phase = 0.3f + 0.15f * static_cast<float> (i);
        bank.displayPhase[index] = phase;
        // The display value carries the unipolar offset; the curve shows it folded back.
        const float v = scopes[index]->curveValue (phase);
        bank.displayValue[index] = i == 2 ? -2.0f * v : v;
    }

    pictures::save (pictures::snapshot (board, 4.0f), out, name);

    // Release what was pressed so no gesture stays open on the processor.
    for (auto* k : { knobs[3], knobs[5] })
        k->mouseUp (pictures::mouseEventAt (*k, { 22.0f, 29.0f }));
    set ("lfo3Uni", 0.0f);
    set ("lfo3Depth", 0.5f);
}
} // namespace

ORVELLA_PICTURES (controls)
{
    OrvellaProcessor processor;
    paintSheet (processor, true, out, "controls-light");
    paintSheet (processor, false, out, "controls-dark");
}
