#pragma once

#include <array>
#include <map>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/KitLookAndFeel.h"
#include "ui/Theme.h"

class OrvellaProcessor;

namespace tolvar::ui
{
class KnobView;
class SegView;
class PageSwitch;
class PolaritySwitch;
class SmallButton;
class Panel;
class PresetStore;
class PresetBar;
class TitleView;
class SignatureView;
class PalettePanel;
class UpdateLink;
} // namespace tolvar::ui

namespace fenn::ui
{
class MenuView;
class LfoScope;
class Visualizer;
} // namespace fenn::ui

// The window content of one plug-in instance. Owns the theme, the look-and-feel
// and every control; places them on a 560 x 560 design surface (Root) that one
// scale transform fits to the window; binds them to the processor's parameters
// and LFO bank. Its 33 ms timer follows what changes without it (automation,
// state loads, the audio thread). Message thread only; what must outlive it
// (width, LFO pages, links) lives in the processor.
class OrvellaEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit OrvellaEditor (OrvellaProcessor&);
    ~OrvellaEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // The design surface: paper, dots and panel shadows under the controls, grain
    // over them. Its children are all the editor's controls.
    class Root : public juce::Component
    {
    public:
        explicit Root (tolvar::ui::Theme& t) : theme (t) {}
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;

    private:
        tolvar::ui::Theme& theme;
    };

private:
    friend struct OrvellaEditorProbe; // tests look inside

    using KnobView = tolvar::ui::KnobView;
    using SmallButton = tolvar::ui::SmallButton;

    KnobView* knob (const juce::String& id, const juce::String& label, const juce::String& tooltip);
    void updateLayout();
    void showPages();

    void buildHeader();
    void buildCarrierAndMode();
    void buildModeArea();
    void buildOutputAndLfos();
    void buildLfoBox (int box);

    void toggleLight();
    void togglePalette();
    int shownLfo (int box) const;
    juce::RangedAudioParameter* parameter (const juce::String& id) const;
    juce::RangedAudioParameter* lfoParameter (int lfoNumber, const char* suffix) const;
    float raw (const juce::String& id) const;
    void refreshDimming (int mode);
    void refreshLfoBoxes();
    void refreshRepaints();
    void refreshStatus (int mode);

    OrvellaProcessor& audioProcessor;
    tolvar::ui::Theme theme;
    tolvar::ui::KitLookAndFeel lookAndFeel;
    std::unique_ptr<tolvar::ui::PresetStore> presetStore;
    std::unique_ptr<tolvar::ui::PresetBar> presetBar;
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<tolvar::ui::UpdateLink> updateLink;
    std::unique_ptr<Root> root;
    std::unique_ptr<tolvar::ui::TitleView> titleView;
    std::unique_ptr<tolvar::ui::SignatureView> signatureView;
    std::unique_ptr<tolvar::ui::PalettePanel> palettePanel;
    std::unique_ptr<fenn::ui::Visualizer> visualizer;
    std::vector<std::unique_ptr<tolvar::ui::Panel>> panels;
    std::vector<std::unique_ptr<KnobView>> knobs;
    std::map<juce::String, KnobView*> knobsById;
    std::map<juce::String, std::unique_ptr<fenn::ui::MenuView>> menusById;
    std::unique_ptr<tolvar::ui::SegView> sourceSwitch;
    std::unique_ptr<fenn::ui::MenuView> oscShapeMenu;
    std::unique_ptr<SmallButton> swapButton;
    KnobView* pitchKnob = nullptr;
    KnobView* fineKnob = nullptr;
    std::unique_ptr<fenn::ui::MenuView> modeMenu;
    std::unique_ptr<SmallButton> limitButton;
    std::array<std::unique_ptr<SmallButton>, 2> syncButtons, assignButtons, clearButtons;
    std::array<std::unique_ptr<tolvar::ui::PageSwitch>, 2> pageSwitches;
    std::array<std::unique_ptr<tolvar::ui::PolaritySwitch>, 2> polaritySwitches;
    std::array<std::unique_ptr<fenn::ui::LfoScope>, 4> scopes;

    struct LfoKnobs
    {
        KnobView* shape = nullptr;
        KnobView* rate = nullptr;
        KnobView* depth = nullptr;
    };
    std::array<LfoKnobs, 4> lfoKnobs;

    int armedLfo = 0; // 0 none, else the LFO number whose assignment is armed
    int lastLinkVersion = -1;
    int lastMode = -1;  // mode last laid out
    bool ready = false; // the constructor has finished; resizes now store the width

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvellaEditor)
};
