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

// The paper the controls lie on, as the editor's root draws it: paper, dots,
// the panels' shadows below, grain over everything.
struct Board : juce::Component
{
    explicit Board (Theme& t) : theme (t) {}

    void paint (juce::Graphics& g) override
    {
        g.fillAll (theme.palette.paper);
        riso::fillDots (g, getLocalBounds().toFloat(), theme.palette.dots);
        paintPanelShadows (g, *this, *this);
    }

    void paintOverChildren (juce::Graphics& g) override
    {
        riso::fillGrain (g, getLocalBounds().toFloat(), theme.palette.light);
    }

    Theme& theme;
};

juce::MouseEvent fakeEvent (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, at, now, 1, false);
}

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

    Board board (theme);
    board.setSize (560, 470);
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
    add (new SignatureView (theme), { 440, 446, 100, 16 });
    add (new Panel (theme, "knobs: 0, 35, 100, hovered, lfo 1 to 4 (lfo 2 hovered), typing, long label"),
         { 12, 34, 536, 93 });
    add (new Panel (theme, "segments"), { 12, 135, 264, 93 });
    add (new Panel (theme, "pages, polarity, menus (the second hovered)"), { 284, 135, 264, 93 });
    auto* box0 = add (new Panel (theme, "buttons"), { 12, 236, 264, 93 });
    auto* box1 = add (new Panel (theme, "lfo 2"), { 284, 236, 264, 93 });
    box0->lfoBox = 0;
    box1->lfoBox = 1;
    add (new Panel (theme, ""), { 12, 337, 536, 93 });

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
        k->mouseDown (fakeEvent (*k, { 22.0f, 29.0f }));
        settle (*k);
    }
    knobs[8]->beginTyping();
    settle (*knobs[8]);

    // Segmented switches: a labelled one, each segment selected somewhere, a
    // shown index that differs from the value, a disabled item.
    set ("dlType", 2.0f);
    set ("source", 1.0f);
    set ("sfType", 0.0f);
    set ("rvType", 3.0f);
    add (new SegView (theme, param ("dlType"), "type", { "dual", "analog", "ping-pong" }),
         { 20, 160, 126, 44 });
    add (new SegView (theme, param ("source"), "", { "osc", "sidechain" }), { 154, 174, 76, 14 });
    add (new SegView (theme, param ("limit"), "", { "off", "on" }), { 238, 174, 30, 14 });
    auto* shown =
        add (new SegView (theme, param ("sfType"), "", { "lp", "hp", "bp", "notch" }), { 20, 210, 120, 14 });
    shown->shownIndex = [] { return 2; };
    auto* disabled = add (new SegView (theme, param ("rvType"), "", { "cave", "reso", "tex", "modal" }),
                          { 148, 210, 120, 14 });
    disabled->itemDisabled = [] (int i) { return i == 1; };

    // Page switches: a, b, a with b linked, b with a linked; polarity; menus.
    for (int i = 0; i < 4; ++i)
    {
        auto* pages = add (new PageSwitch (theme, 0, 2), { 292 + 40 * i, 163, 32, 14 });
        pages->currentPage = [i] { return i % 2; };
        pages->pageHasLinks = [i] (int page) { return i >= 2 && page != i % 2; };
    }
    for (int i = 0; i < 2; ++i)
        add (new PolaritySwitch (theme), { 460 + 44 * i, 163, 36, 14 })->uni = i == 0;
    set ("mode", 2.0f);
    add (new fenn::ui::MenuView (theme, param ("mode")), { 292, 190, 116, 16 });
    auto* menuHovered = add (new fenn::ui::MenuView (theme, param ("rvType")), { 416, 190, 76, 16 });
    menuHovered->mouseEnter (fakeEvent (*menuHovered, { 10.0f, 8.0f }));

    // Small buttons: off, on; hovered off, on; pressed off, on; set left.
    const char* texts[] = { "sync", "assign", "clear", "swap", "limit", "save", "reset", "ghent" };
    for (int i = 0; i < 8; ++i)
    {
        const bool left = i >= 6;
        auto* b = add (new SmallButton (theme, texts[i]),
                       left ? juce::Rectangle<int> (20 + 72 * (i - 6), 290, 64, 16)
                            : juce::Rectangle<int> (20 + 42 * i, 264, 34, 14));
        b->on = i % 2 == 1;
        if (left)
            b->justification = juce::Justification::centredLeft;
        if (i == 2 || i == 3)
            b->mouseEnter (fakeEvent (*b, { 10.0f, 7.0f }));
        if (i == 4 || i == 5)
        {
            b->mouseDown (fakeEvent (*b, { 10.0f, 7.0f }));
            settle (*b);
        }
    }

    // The right LFO box as the editor lays it out (x0 = 272), showing LFO 2.
    const int x0 = 272;
    auto* pages = add (new PageSwitch (theme, 1, 3), { x0 + 50, 244, 32, 14 });
    pages->pageHasLinks = [] (int page) { return page == 1; };
    add (new PolaritySwitch (theme), { x0 + 126, 244, 36, 14 });
    add (new SmallButton (theme, "sync"), { x0 + 166, 244, 30, 14 });
    add (new SmallButton (theme, "assign"), { x0 + 200, 244, 34, 14 })->on = true;
    add (new SmallButton (theme, "clear"), { x0 + 238, 244, 30, 14 });
    const char* lfoKnobs[] = { "Shape", "Rate", "Depth" };
    for (int i = 0; i < 3; ++i)
        add (new KnobView (theme, param (tolvar::lfo::Bank::pid (2, lfoKnobs[i]).toRawUTF8()),
                           juce::String (lfoKnobs[i]).toLowerCase()),
             { x0 + 20 + 52 * i, 264, 44, 57 });

    // Scopes: each LFO at a shape of its own, LFO 3 unipolar with a negative
    // depth; the dots sit where the audio thread would put them.
    const float shapes[] = { 0.0f, 0.5f, 0.2f, 14.5f / 17.0f };
    set ("lfo3Uni", 1.0f);
    for (int i = 0; i < 4; ++i)
    {
        const auto index = static_cast<size_t> (i);
        set (tolvar::lfo::Bank::pid (i + 1, "Shape").toRawUTF8(), shapes[i]);
        auto* scope = add (new fenn::ui::LfoScope (theme, bank, i), { 20 + 100 * i, 350, 92, 44 });
        bank.displayDepth[index] = i == 2 ? -0.5f : 0.5f;
        const float phase = 0.3f + 0.15f * static_cast<float> (i);
        bank.displayPhase[index] = phase;
        // The display value carries the unipolar offset; the curve shows it folded back.
        const float raw = [&]
        {
            const float v = scope->curveValue (phase);
            return i == 2 ? -2.0f * v - 1.0f : v;
        }();
        bank.displayValue[index] = i == 2 ? raw + 1.0f : raw;
    }
    add (new fenn::ui::LfoScope (theme, bank, 1), { 420, 350, 11, 15 });

    pictures::save (pictures::snapshot (board, 4.0f), out, name);

    // Release what was pressed so no gesture stays open on the processor.
    for (auto* k : { knobs[3], knobs[5] })
        k->mouseUp (fakeEvent (*k, { 22.0f, 29.0f }));
    set ("lfo3Uni", 0.0f);
}
} // namespace

ORVELLA_PICTURES (controls)
{
    OrvellaProcessor processor;
    paintSheet (processor, true, out, "controls-light");
    paintSheet (processor, false, out, "controls-dark");
}
