/*
 * Builds the plug-in's window and keeps it in step with the processor. The controls sit on one
 * root component at fixed design coordinates, and resizing only changes the root's scale. Controls
 * write to parameters or to the LFO bank; a timer reads the state back, so button lights, dimming,
 * visible pages and status text follow the host as well as clicks. Links between LFOs and knobs
 * live in the bank, while armedLfo says which LFO the next knob click links. Root has to exist
 * before the build steps, and the mode knobs before the first updateLayout.
 */
#include "PluginEditor.h"

#include "EditorLayout.h"
#include "EditorTexts.h"
#include "LfoScope.h"
#include "MenuView.h"
#include "ParameterHelp.h"
#include "PluginProcessor.h"
#include "Visualizer.h"
#include "lfo/Bank.h"
#include "patches/PresetBar.h"
#include "ui/KnobView.h"
#include "ui/PageSwitch.h"
#include "ui/PalettePanel.h"
#include "ui/Panel.h"
#include "ui/PolaritySwitch.h"
#include "ui/Riso.h"
#include "ui/SegView.h"
#include "ui/SignatureView.h"
#include "ui/SmallButton.h"
#include "ui/TitleView.h"
#include "ui/WindowHelpers.h"
#include "updates/UpdateLink.h"

#include <cmath>

namespace layout = fenn::ui::layout;
namespace text = fenn::ui::layout::text;
using tolvar::lfo::Bank;

namespace
{
// Rounds halves away from zero, as the processor reads switches.
int rounded (float v) noexcept
{
    return static_cast<int> (std::round (v));
}

// Flips a switch parameter as one host gesture.
void toggleParameter (juce::RangedAudioParameter* p)
{
    if (p == nullptr)
        return;
    // The gesture calls mark where a touch begins and ends, which hosts use when they record
    // automation. The button's light is not set here; the timer picks it up from the parameter.
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
    p->endChangeGesture();
}

// Alpha and lit flags change only when they differ, so an idle editor repaints nothing.
void setDimmed (juce::Component& c, bool dimmed)
{
    const float alpha = dimmed ? layout::dimmedAlpha : 1.0f;
    // JUCE keeps a component's alpha in 8 bits, so the value read back can differ slightly from
    // the one set, by less than 0.004. An exact comparison could then see a difference on each
    // tick and repaint without end.
    if (std::abs (c.getAlpha() - alpha) > 0.01f)
        c.setAlpha (alpha);
}

void setLit (tolvar::ui::SmallButton& b, bool lit)
{
    if (b.on != lit)
    {
        b.on = lit;
        b.repaint();
    }
}
} // namespace

//==============================================================================
void OrvellaEditor::Root::paint (juce::Graphics& g)
{
    const auto& palette = theme.palette;
    // A parent is painted before its children, so the paper, dots and panel shadows end up beneath
    // the controls. fillAll has to come first, as it would cover whatever was drawn before it.
    g.fillAll (palette.paper);
    tolvar::ui::riso::fillDots (g, getLocalBounds().toFloat(), palette.dots, 2.4f, 0.5f);
    tolvar::ui::paintPanelShadows (g, *this, *this);
}

// The grain lies over every control, as the paper's texture shows through ink.
void OrvellaEditor::Root::paintOverChildren (juce::Graphics& g)
{
    tolvar::ui::riso::fillGrain (g, getLocalBounds().toFloat(), theme.palette.light);
}

//==============================================================================
OrvellaEditor::OrvellaEditor (OrvellaProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p), lookAndFeel (theme),
      tooltipWindow (this, layout::tooltipDelayMs)
{
    // The bar is constructed from the store, so the store comes first. The bar and the update link
    // must both exist before buildHeader, which dereferences them.
    presetStore = std::make_unique<tolvar::ui::PresetStore> (text::pluginName, audioProcessor.apvts);
    presetStore->shipped = tolvar::ui::PresetStore::shippedPatches();
    presetBar = std::make_unique<tolvar::ui::PresetBar> (theme, *presetStore);
    tooltipWindow.setName ("tooltip");
    updateLink = std::make_unique<tolvar::ui::UpdateLink> (theme);
    setLookAndFeel (&lookAndFeel);
    tooltipWindow.setLookAndFeel (&lookAndFeel);
    presetStore->attachLinks (audioProcessor.lfoBank);

    // The build steps add their controls to root and resized dereferences it, so it has to exist
    // before them and before setSize.
    root = std::make_unique<Root> (theme);
    addAndMakeVisible (*root);

    buildHeader();
    buildCarrierAndMode();
    buildModeArea();
    buildOutputAndLfos();
    showPages();

    setResizable (true, true);
    setResizeLimits (layout::minWidth, layout::minWidth, layout::maxWidth, layout::maxWidth);
    getConstrainer()->setFixedAspectRatio (1.0);
    // The width stored in the processor is limited to the allowed range. Until ready is set,
    // resized does not write its width back, so a size passed through during construction cannot
    // replace the stored one before it is read here.
    const int width = juce::jlimit (layout::minWidth, layout::maxWidth, audioProcessor.editorWidth.load());
    setSize (width, width);
    tolvar::ui::keepOnScreen (*this);

    ready = true;
    // setSize ran while ready was still false, so the resulting width is stored by hand.
    // updateLayout then places the current mode's knobs without waiting for the first tick.
    audioProcessor.editorWidth.store (getWidth());
    updateLayout();
    startTimer (layout::refreshMs);
}

OrvellaEditor::~OrvellaEditor()
{
    // The timer stops first, so no callback reaches an editor that is being taken apart. The
    // look-and-feel is a member, and JUCE expects that no component still uses one when it is
    // deleted, hence the two resets.
    stopTimer();
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    // The members go in reverse order: the controls before root, root before the theme.
}

void OrvellaEditor::buildHeader()
{
    titleView = std::make_unique<tolvar::ui::TitleView> (theme, text::pluginName);
    titleView->setBounds (layout::title.at());
    titleView->setTooltip (text::titleTip);
    titleView->setTitle (text::titleAccessible);
    titleView->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    titleView->onClick = [this] { toggleLight(); };
    root->addAndMakeVisible (*titleView);

    presetBar->showReset = true;
    presetBar->resetButton.setVisible (true);
    presetBar->setBounds (layout::presetBar.at());
    root->addAndMakeVisible (*presetBar);

    visualizer = std::make_unique<fenn::ui::Visualizer> (theme, audioProcessor);
    visualizer->setBounds (layout::visualizer.at());
    root->addAndMakeVisible (*visualizer);

    signatureView = std::make_unique<tolvar::ui::SignatureView> (theme);
    signatureView->setBounds (layout::signature.at());
    signatureView->setTooltip (text::signatureTip);
    signatureView->setTitle (text::signatureAccessible);
    signatureView->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    signatureView->onClick = [this] { togglePalette(); };
    root->addAndMakeVisible (*signatureView);

    // Hidden until a newer version is known; it shows itself.
    root->addChildComponent (*updateLink);
    updateLink->placeBeside (layout::designSize, layout::signature.y, layout::signature.h);

    palettePanel = std::make_unique<tolvar::ui::PalettePanel> (theme);
    palettePanel->setBounds (layout::palettePanel.at());
    palettePanel->onChange = [this]
    {
        lookAndFeel.refresh();
        root->repaint();
    };
    palettePanel->onClose = [this] { palettePanel->setVisible (false); };
    root->addChildComponent (*palettePanel);

    // Later children are drawn on top of earlier ones, so the panels are added here, before the
    // knobs and switches that lie on them. root only refers to its children; the panels vector
    // owns these.
    for (const auto& row : layout::panels)
    {
        auto panel = std::make_unique<tolvar::ui::Panel> (theme, row.title);
        panel->setBounds (row.x, row.y, row.w, layout::panelHeight);
        panel->lfoBox = row.lfoBox;
        root->addAndMakeVisible (*panel);
        panels.push_back (std::move (panel));
    }
}

void OrvellaEditor::buildCarrierAndMode()
{
    // The pointer returned by knob() owns nothing, since the view belongs to the knobs vector. It
    // is kept so that refreshDimming can reach this knob.
    pitchKnob = knob ("pitch", "pitch", text::pitchTip);
    pitchKnob->setBounds (layout::pitchKnob.at());
    fineKnob = knob ("fine", "fine", text::fineTip);
    fineKnob->setBounds (layout::fineKnob.at());

    // The labels have to follow the order of the parameter's choices: index 0 is the oscillator,
    // which refreshDimming tests for.
    sourceSwitch = std::make_unique<tolvar::ui::SegView> (theme, *parameter ("source"), juce::String(),
                                                          juce::StringArray{ "osc", "sidechain" });
    sourceSwitch->setBounds (layout::sourceSwitch.at());
    sourceSwitch->setTooltip (text::sourceTip);
    root->addAndMakeVisible (*sourceSwitch);

    oscShapeMenu = std::make_unique<fenn::ui::MenuView> (theme, *parameter ("oscShape"));
    oscShapeMenu->setBounds (layout::oscShapeMenu.at());
    oscShapeMenu->setTooltip (text::oscShapeTip);
    root->addAndMakeVisible (*oscShapeMenu);

    swapButton = std::make_unique<SmallButton> (theme, "swap");
    swapButton->setBounds (layout::swapButton.at());
    swapButton->setTooltip (text::swapTip);
    swapButton->onClick = [this] { toggleParameter (parameter ("swap")); };
    root->addAndMakeVisible (*swapButton);

    modeMenu = std::make_unique<fenn::ui::MenuView> (theme, *parameter ("mode"));
    modeMenu->setBounds (layout::modeMenu.at());
    modeMenu->setTooltip (text::modeTip);
    root->addAndMakeVisible (*modeMenu);
}

void OrvellaEditor::buildModeArea()
{
    // One menu for each mode with a type choice, all in the same place and added hidden.
    // updateLayout shows the one whose id the current row names.
    for (int m = 0; m < fenn::params::numModes; ++m)
    {
        const auto& def = fenn::params::modeDef (m);
        if (def.choiceId == nullptr)
            continue;
        auto menu = std::make_unique<fenn::ui::MenuView> (theme, *parameter (def.choiceId));
        menu->setBounds (layout::typeMenu.at());
        menu->setTooltip (def.choiceHint);
        root->addChildComponent (*menu);
        menusById[def.choiceId] = std::move (menu);
    }

    // A knob shared by several modes is one knob, labelled as its first mode names it.
    for (int m = 0; m < fenn::params::numModes; ++m)
    {
        const auto& def = fenn::params::modeDef (m);
        for (int i = 0; i < def.knobCount; ++i)
        {
            const auto& k = def.knobs[i];
            // knob() adds the view visible and without bounds; updateLayout hides these knobs and
            // then places the ones in use. The carrier knob is made in the meta row and found
            // again in the wavefolder and bit crusher rows.
            if (knobsById.count (k.id) == 0)
                knobsById[k.id] = knob (k.id, k.label, k.hint);
        }
    }
}

void OrvellaEditor::buildOutputAndLfos()
{
    limitButton = std::make_unique<SmallButton> (theme, "limit");
    limitButton->setBounds (layout::limitButton.at());
    limitButton->setTooltip (text::limitTip);
    limitButton->onClick = [this] { toggleParameter (parameter ("limit")); };
    root->addAndMakeVisible (*limitButton);

    knob ("dryWet", "dry/wet", text::dryWetTip)->setBounds (layout::dryWetKnob.at());
    knob ("volume", "volume", text::volumeTip)->setBounds (layout::volumeKnob.at());

    // Each LFO gets its own knobs and scope up front, and changing the page only switches what is
    // visible. The value-text lambdas outlive this pass of the loop, so they hold copies of the id
    // strings.
    for (int n = 1; n <= Bank::maxLfos; ++n)
    {
        const int x0 = layout::lfoX (n);
        auto& k = lfoKnobs[static_cast<size_t> (n - 1)];

        const auto shapeId = Bank::pid (n, "Shape");
        k.shape = knob (shapeId, "shape", fenn::params::lfoKnobHelp (n, "Shape"));
        k.shape->setBounds (layout::lfoShapeKnob.at (x0));
        k.shape->valueText = [this, shapeId] { return fenn::ui::lfoShapeText (raw (shapeId)); };
        k.shape->valueFromText = [] (const juce::String& t) { return fenn::ui::lfoShapeFromText (t); };

        const auto rateId = Bank::pid (n, "Rate"), syncId = Bank::pid (n, "Sync");
        k.rate = knob (rateId, "rate", fenn::params::lfoKnobHelp (n, "Rate"));
        k.rate->setBounds (layout::lfoRateKnob.at (x0));
        // The sync switch is read each time the text is made or parsed, so the same knob value
        // reads as a rate or as a note division according to the switch at that moment.
        k.rate->valueText = [this, rateId, syncId]
        { return fenn::ui::lfoRateText (raw (rateId), raw (syncId) > 0.5f); };
        k.rate->valueFromText = [this, syncId] (const juce::String& t)
        { return fenn::ui::lfoRateFromText (t, raw (syncId) > 0.5f); };

        const auto depthId = Bank::pid (n, "Depth");
        k.depth = knob (depthId, "depth", fenn::params::lfoKnobHelp (n, "Depth"));
        k.depth->setBounds (layout::lfoDepthKnob.at (x0));
        k.depth->valueText = [this, depthId] { return fenn::ui::lfoDepthText (raw (depthId)); };
        k.depth->valueFromText = [] (const juce::String& t) { return fenn::ui::lfoDepthFromText (t); };

        auto& scope = scopes[static_cast<size_t> (n - 1)];
        scope = std::make_unique<fenn::ui::LfoScope> (theme, audioProcessor.lfoBank, n - 1);
        scope->setBounds (layout::lfoScope.at (x0));
        root->addAndMakeVisible (*scope);
    }

    buildLfoBox (0);
    buildLfoBox (1);
}

void OrvellaEditor::buildLfoBox (int b)
{
    const auto box = static_cast<size_t> (b);
    const int x0 = layout::boxX (b);

    auto& pages = pageSwitches[box];
    pages = std::make_unique<tolvar::ui::PageSwitch> (theme, b, b + 2);
    pages->setBounds (layout::pageSwitch.at (x0));
    pages->setTooltip (text::pageTip);
    pages->currentPage = [this, box] { return audioProcessor.lfoPage[box].load(); };
    pages->pageHasLinks = [this, b] (int page)
    {
        // Box 0 holds LFOs 1 and 3, box 1 holds 2 and 4: box 1 with page 1 gives 1 + 2 + 1 = 4.
        // The page asked about need not be the one on show, so shownLfo would not do here.
        const int lfo = b + 2 * page + 1;
        for (const auto& [id, n] : audioProcessor.lfoBank.assignments)
            if (n == lfo)
                return true;
        return false;
    };
    pages->selectPage = [this, b, box] (int page)
    {
        // An armed LFO that is about to disappear from view is disarmed. This has to come before
        // the store, because shownLfo reads lfoPage and would afterwards name the LFO of the new
        // page.
        if (armedLfo == shownLfo (b))
            armedLfo = 0;
        audioProcessor.lfoPage[box].store (page);
        showPages();
    };
    root->addAndMakeVisible (*pages);

    auto& sync = syncButtons[box];
    sync = std::make_unique<SmallButton> (theme, "sync");
    sync->setBounds (layout::syncButton.at (x0));
    sync->setTooltip (text::syncTip);
    // One button serves both pages of the box, so the LFO is worked out at the click and not when
    // the button is built.
    sync->onClick = [this, b] { toggleParameter (lfoParameter (shownLfo (b), "Sync")); };
    root->addAndMakeVisible (*sync);

    auto& assign = assignButtons[box];
    assign = std::make_unique<SmallButton> (theme, "assign");
    assign->setBounds (layout::assignButton.at (x0));
    assign->setTooltip (text::assignTip);
    assign->onClick = [this, b]
    {
        const int lfo = shownLfo (b);
        // A second click disarms. There is a single armedLfo for both boxes, so arming an LFO in
        // one box also disarms one in the other.
        armedLfo = armedLfo == lfo ? 0 : lfo;
    };
    root->addAndMakeVisible (*assign);

    auto& clear = clearButtons[box];
    clear = std::make_unique<SmallButton> (theme, "clear");
    clear->setBounds (layout::clearButton.at (x0));
    clear->setTooltip (text::clearTip);
    clear->onClick = [this, b]
    {
        const int lfo = shownLfo (b);
        auto& links = audioProcessor.lfoBank.assignments;
        // erase returns the iterator after the removed link, so the loop only steps forward itself
        // when it keeps an entry. The bank is rebuilt once, after the last removal.
        for (auto it = links.begin(); it != links.end();)
            it = it->second == lfo ? links.erase (it) : std::next (it);
        audioProcessor.lfoBank.rebuild();
    };
    root->addAndMakeVisible (*clear);

    auto& polarity = polaritySwitches[box];
    polarity = std::make_unique<tolvar::ui::PolaritySwitch> (theme);
    polarity->setBounds (layout::polaritySwitch.at (x0));
    polarity->setTooltip (text::polarityTip);
    polarity->onChange = [this, b] (bool uni)
    {
        if (auto* p = lfoParameter (shownLfo (b), "Uni"))
            p->setValueNotifyingHost (uni ? 1.0f : 0.0f);
    };
    root->addAndMakeVisible (*polarity);
}

//==============================================================================
OrvellaEditor::KnobView* OrvellaEditor::knob (const juce::String& id, const juce::String& label,
                                              const juce::String& tooltip)
{
    auto* param = parameter (id);
    jassert (param != nullptr); // every id the editor names is a parameter
    auto view = std::make_unique<KnobView> (theme, *param, label);
    view->setTooltip (tooltip);

    auto& bank = audioProcessor.lfoBank;
    // 0 means the knob has no link, and LFO numbers start at 1; refreshRepaints relies on this.
    // The bank belongs to the processor, which outlives its editor, so holding a reference to it
    // is enough.
    view->linkedLfo = [&bank, id]
    {
        const auto it = bank.assignments.find (id);
        return it != bank.assignments.end() ? it->second : 0;
    };
    view->modulatedValue = [&bank, id] { return bank.modulatedNorm (id); };
    view->onAssignClick = [this, &bank, id]
    {
        // The result says whether the click was used for linking: false when no LFO is armed, true
        // otherwise.
        if (armedLfo == 0)
            return false;
        if (parameter (id) == nullptr)
            return true;
        // Clicking a knob already linked to the armed LFO removes the link. A link to another LFO
        // is replaced, because the map holds one LFO per parameter id. armedLfo is left set, so
        // several knobs can be linked in a row.
        const auto it = bank.assignments.find (id);
        if (it != bank.assignments.end() && it->second == armedLfo)
            bank.assignments.erase (it);
        else
            bank.assignments[id] = armedLfo;
        bank.rebuild();
        return true;
    };
    view->onHover = [this, id] (bool hovered)
    {
        if (visualizer == nullptr)
            return;
        // When the pointer moves from one knob to the next, the old knob's leave may arrive after
        // the new knob's enter. Only the knob whose id is still recorded may end the hover, so a
        // late leave cannot cancel the new one.
        if (hovered)
        {
            visualizer->hoveredId = id;
            visualizer->hoverActive = true;
        }
        else if (visualizer->hoveredId == id)
        {
            visualizer->hoverActive = false;
        }
    };

    root->addAndMakeVisible (*view);
    // Moving the owner into the vector does not move the view itself, so the pointer returned
    // stays valid while the vector grows.
    knobs.push_back (std::move (view));
    return knobs.back().get();
}

void OrvellaEditor::updateLayout()
{
    const int m = rounded (raw ("mode"));
    // This runs on each timer tick, so an unchanged mode returns at once. lastMode keeps the value
    // as read; only the table look-up uses the clamped one.
    if (m == lastMode)
        return;
    lastMode = m;
    const auto& def = fenn::params::modeDef (juce::jlimit (0, fenn::params::numModes - 1, m));

    // Hiding all the mode knobs first saves tracking which ones the previous mode showed. The at()
    // in the next loop throws for an id without a knob, so buildModeArea has to have made one for
    // each id in the table.
    for (auto& [id, view] : knobsById)
        view->setVisible (false);
    for (int i = 0; i < def.knobCount; ++i)
    {
        auto* view = knobsById.at (def.knobs[i].id);
        view->setBounds (layout::modeKnob (i).at());
        view->setVisible (true);
    }
    for (auto& [id, menu] : menusById)
        menu->setVisible (def.choiceId != nullptr && id == def.choiceId);
    root->repaint();
}

void OrvellaEditor::showPages()
{
    const int page0 = audioProcessor.lfoPage[0].load(), page1 = audioProcessor.lfoPage[1].load();
    for (int n = 1; n <= Bank::maxLfos; ++n)
    {
        // Odd LFOs belong to box 0 and even ones to box 1; 1 and 2 are on page 0, the others on
        // page 1. With box 0 on page 1 and box 1 on page 0, LFOs 3 and 2 are visible.
        const int page = n % 2 == 1 ? page0 : page1;
        const bool visible = page == (n <= 2 ? 0 : 1);
        const auto i = static_cast<size_t> (n - 1);
        lfoKnobs[i].shape->setVisible (visible);
        lfoKnobs[i].rate->setVisible (visible);
        lfoKnobs[i].depth->setVisible (visible);
        scopes[i]->setVisible (visible);
    }
    for (auto& s : pageSwitches)
        s->repaint();
}

//==============================================================================
void OrvellaEditor::paint (juce::Graphics&) {}

void OrvellaEditor::resized()
{
    // root keeps its design size and the transform scales it, mouse positions included, so the
    // layout needs no recalculation. The width alone gives the scale because the constrainer holds
    // the window square.
    root->setBounds (0, 0, layout::designSize, layout::designSize);
    const float s = static_cast<float> (getWidth()) / static_cast<float> (layout::designSize);
    root->setTransform (juce::AffineTransform::scale (s));
    if (ready)
        audioProcessor.editorWidth.store (getWidth());
}

void OrvellaEditor::toggleLight()
{
    theme.toggleLight(); // reloads the shared file, flips and saves "light", takes the new palette
    lookAndFeel.refresh();
    palettePanel->fill();
    root->repaint();
}

void OrvellaEditor::togglePalette()
{
    if (palettePanel->isVisible())
    {
        palettePanel->setVisible (false);
        return;
    }
    // Edits left unsaved last time are dropped and what another instance saved
    // meanwhile is picked up; the editor's palette follows, so it shows what the
    // fields say.
    theme.reload();
    theme.palette = theme.paletteFor (theme.light);
    lookAndFeel.refresh();
    palettePanel->fill();
    // The panel was added before most of the controls and would otherwise open beneath them. The
    // false leaves keyboard focus where it is.
    palettePanel->toFront (false);
    palettePanel->setVisible (true);
    root->repaint();
}

//==============================================================================
void OrvellaEditor::timerCallback()
{
    // State is polled rather than listened for, so a change from the host, a preset or a click
    // takes the same path and shows at the next tick. The helpers compare before they act, which
    // keeps an idle tick cheap.
    updateLayout();
    const int m = rounded (raw ("mode"));
    refreshDimming (m);
    setLit (*swapButton, raw ("swap") > 0.5f);
    setLit (*limitButton, raw ("limit") > 0.5f);
    refreshLfoBoxes();
    refreshRepaints();
    refreshStatus (m);
}

void OrvellaEditor::refreshDimming (int m)
{
    const bool carrier = fenn::ui::usesCarrier (m);
    const bool oscActive = carrier && rounded (raw ("source")) == 0;
    // Shapes 3 and 4 are white and pink noise, which have no pitch, so the pitch and fine knobs
    // are dimmed for them. The shape menu itself stays lit while the oscillator is in use.
    const bool noiseShape = rounded (raw ("oscShape")) > 2;

    setDimmed (*sourceSwitch, !carrier);
    setDimmed (*swapButton, !carrier);
    setDimmed (*pitchKnob, !oscActive || noiseShape);
    setDimmed (*fineKnob, !oscActive || noiseShape);
    setDimmed (*oscShapeMenu, !oscActive);
}

void OrvellaEditor::refreshLfoBoxes()
{
    for (int b = 0; b < 2; ++b)
    {
        const auto box = static_cast<size_t> (b);
        const int n = shownLfo (b);
        // The page can change without the editor, e.g. when the host restores a state.
        if (!scopes[static_cast<size_t> (n - 1)]->isVisible())
            showPages();

        setLit (*syncButtons[box], raw (Bank::pid (n, "Sync")) > 0.5f);

        auto& polarity = *polaritySwitches[box];
        const bool uni = lfoParameter (n, "Uni") != nullptr && raw (Bank::pid (n, "Uni")) > 0.5f;
        // The field is set directly and onChange is not called, so showing the parameter's value
        // does not write it back to the host.
        if (polarity.uni != uni)
        {
            polarity.uni = uni;
            polarity.repaint();
        }

        setLit (*assignButtons[box], armedLfo == n);
    }
}

void OrvellaEditor::refreshRepaints()
{
    const int version = audioProcessor.lfoBank.linkVersion.load();
    // A knob that has just lost its link reports 0 from linkedLfo, so the test for linked knobs
    // alone would leave its old mark on screen. A new link version therefore repaints all the
    // knobs and page switches once.
    const bool changed = version != lastLinkVersion;
    lastLinkVersion = version;

    // Linked knobs move with their LFO; the rest repaint through their attachments.
    for (auto& view : knobs)
        if (changed || (view->isVisible() && view->linkedLfo() >= 1))
            view->repaint();
    for (auto& scope : scopes)
        if (scope->isVisible())
            scope->repaint();
    if (changed)
        for (auto& s : pageSwitches)
            s->repaint();
}

void OrvellaEditor::refreshStatus (int m)
{
    fenn::ui::StatusInputs in;
    in.mode = m;
    in.source = rounded (raw ("source"));
    in.swap = raw ("swap") > 0.5f;
    in.sidechainConnected = audioProcessor.sidechainConnected.load();
    in.armedLfo = armedLfo;
    in.oscShapeText = parameter ("oscShape")->getCurrentValueAsText();

    auto& bank = audioProcessor.lfoBank;
    // The text follows the value with the LFO's movement included, not the knob's own setting.
    // modulatedNorm is on a 0..1 scale and the text functions expect 0..100, hence the factor.
    // Modes without a type choice, such as the wavefolder, leave detailText as it was initialised.
    if (m == 0)
        in.detailText = fenn::params::algorithmText (100.0f * bank.modulatedNorm ("metaAlgorithm"));
    else if (m == 1)
        in.detailText = fenn::params::shiftText (100.0f * bank.modulatedNorm ("fsShift"));
    else if (m >= 2 && m <= 9)
        if (const char* choice = fenn::params::modeDef (m).choiceId)
            in.detailText = parameter (choice)->getCurrentValueAsText();

    visualizer->modeLine = fenn::ui::modeLine (in);
    visualizer->hintLine = fenn::ui::hintLine (in);
}

//==============================================================================
int OrvellaEditor::shownLfo (int box) const
{
    // Pages and boxes count from 0, LFOs from 1: box 0 on page 1 shows LFO 0 + 2 + 1 = 3.
    // buildLfoBox and showPages use the same numbering and have to change together with this.
    return box + 2 * audioProcessor.lfoPage[static_cast<size_t> (box)].load() + 1;
}

juce::RangedAudioParameter* OrvellaEditor::parameter (const juce::String& id) const
{
    return audioProcessor.apvts.getParameter (id);
}

juce::RangedAudioParameter* OrvellaEditor::lfoParameter (int lfoNumber, const char* suffix) const
{
    return parameter (Bank::pid (lfoNumber, suffix));
}

float OrvellaEditor::raw (const juce::String& id) const
{
    // The raw value is in the parameter's own units, not 0..1: mode 3 reads as 3.0, and a switch
    // as 0 or 1. An unknown id reads as 0, so callers that must tell the two apart check
    // parameter() first.
    const auto* value = audioProcessor.apvts.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}
