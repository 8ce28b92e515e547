/*
 * Holds what the desktop editor tests share: a processor, an editor that tests open and close at
 * will, a probe into the editor's private controls, and a thread that keeps audio running beside
 * them. SetUp points XDG_CONFIG_HOME at a new temporary folder before a test opens its editor, and
 * TearDown destroys the editor before deleting that folder. An AudioThread only refers to the
 * processor, so it has to be stopped before the processor goes.
 */
#pragma once

#include <gtest/gtest.h>

#include "LfoScope.h"
#include "MenuView.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Visualizer.h"
#include "patches/PresetBar.h"
#include "patches/PresetMorph.h"
#include "ui/KnobView.h"
#include "ui/PageSwitch.h"
#include "ui/PalettePanel.h"
#include "ui/PolaritySwitch.h"
#include "ui/SegView.h"
#include "ui/SignatureView.h"
#include "ui/SmallButton.h"
#include "ui/TitleView.h"
#include "updates/UpdateLink.h"

#include <atomic>
#include <cmath>
#include <thread>

// What the tests look at inside an editor; a friend of OrvellaEditor.
struct OrvellaEditorProbe
{
    // A reference, so a probe is good only while this editor lives. After editor.reset() a test
    // has to take a new one.
    OrvellaEditor& e;

    tolvar::ui::Theme& theme() { return e.theme; }
    juce::Component& root() { return *e.root; }
    tolvar::ui::TitleView& title() { return *e.titleView; }
    tolvar::ui::SignatureView& signature() { return *e.signatureView; }
    tolvar::ui::PalettePanel& palettePanel() { return *e.palettePanel; }
    tolvar::ui::UpdateLink& updateLink() { return *e.updateLink; }
    tolvar::ui::PresetBar& presetBar() { return *e.presetBar; }
    tolvar::ui::PresetStore& presetStore() { return *e.presetStore; }
    fenn::ui::Visualizer& visualizer() { return *e.visualizer; }
    const std::map<juce::String, tolvar::ui::KnobView*>& modeKnobs() { return e.knobsById; }
    const std::map<juce::String, std::unique_ptr<fenn::ui::MenuView>>& typeMenus() { return e.menusById; }
    fenn::ui::MenuView& modeMenu() { return *e.modeMenu; }
    tolvar::ui::SegView& sourceSwitch() { return *e.sourceSwitch; }
    fenn::ui::MenuView& oscShapeMenu() { return *e.oscShapeMenu; }
    tolvar::ui::SmallButton& swapButton() { return *e.swapButton; }
    tolvar::ui::SmallButton& limitButton() { return *e.limitButton; }
    tolvar::ui::KnobView& pitchKnob() { return *e.pitchKnob; }
    tolvar::ui::KnobView& fineKnob() { return *e.fineKnob; }
    tolvar::ui::SmallButton& syncButton (int box) { return *e.syncButtons[static_cast<size_t> (box)]; }
    tolvar::ui::SmallButton& assignButton (int box) { return *e.assignButtons[static_cast<size_t> (box)]; }
    tolvar::ui::SmallButton& clearButton (int box) { return *e.clearButtons[static_cast<size_t> (box)]; }
    tolvar::ui::PageSwitch& pageSwitch (int box) { return *e.pageSwitches[static_cast<size_t> (box)]; }
    tolvar::ui::PolaritySwitch& polaritySwitch (int box)
    {
        return *e.polaritySwitches[static_cast<size_t> (box)];
    }
    // LFOs are numbered from 1 here, unlike the boxes above, which count from 0: scope (1) is
    // scopes[0].
    fenn::ui::LfoScope& scope (int lfo) { return *e.scopes[static_cast<size_t> (lfo - 1)]; }
    // which is 0 for shape, 1 for rate and anything else for depth, so lfoKnob (2, 1) is the rate
    // knob of lfoKnobs[1].
    tolvar::ui::KnobView& lfoKnob (int lfo, int which)
    {
        const auto& k = e.lfoKnobs[static_cast<size_t> (lfo - 1)];
        return which == 0 ? *k.shape : which == 1 ? *k.rate : *k.depth;
    }
    int armedLfo() const { return e.armedLfo; }
};

// A processor running blocks of audio on a thread of its own, as a host's
// audio thread does, while the test works with its editor.
class AudioThread
{
public:
    explicit AudioThread (OrvellaProcessor& p) : processor (p)
    {
        // Preparing comes before the thread starts, so run() never processes an unprepared
        // processor. Starting the thread in the body also means every member, running included, is
        // initialised by then.
        processor.prepareToPlay (48000.0, 256);
        worker = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    // Returns once the block in progress and its pause are over. A second call, such as the
    // destructor's after an explicit stop, finds nothing to join.
    void stop()
    {
        running = false;
        if (worker.joinable())
            worker.join();
    }

    // Atomic because the test reads these while the worker is still writing them. The count
    // includes the first block.
    std::atomic<long> blocks{ 0 };
    std::atomic<long> allocationsAfterFirstBlock{ 0 };
    std::atomic<double> longestBlockMs{ 0.0 };

private:
    void run();

    OrvellaProcessor& processor;
    std::atomic<bool> running{ true };
    std::thread worker;
};

// A processor, an editor on it and a private settings folder for the shared
// palette file, so nothing touches the user's own.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("orvella-editor-test", "", false);
        config.createDirectory();
        setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        editor.reset();
        config.deleteRecursively();
    }

    // The new editor is built before reset destroys an earlier one, so a test that needs the old
    // one gone first calls editor.reset() itself.
    OrvellaEditor& open()
    {
        editor.reset (new OrvellaEditor (processor));
        return *editor;
    }

    OrvellaEditorProbe probe() { return { *editor }; }

    // Runs the editor's timer callback directly, without waiting for the message loop to do it.
    void tick() { editor->timerCallback(); }

    // Sets a parameter in its own units as the host's automation does: the value,
    // then the listeners, without a gesture.
    void automate (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        // A failed assertion returns from this helper only; the calling test carries on.
        ASSERT_NE (p, nullptr) << id;
        p->setValue (p->convertTo0to1 (value));
        p->sendValueChangedMessageToListeners (p->getValue());
    }

    // The value in the parameter's own units, not 0 to 1. The id must exist, as the pointer is
    // dereferenced unchecked.
    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    juce::File settingsFile() const
    {
        return config.getChildFile ("tolvar.music").getChildFile ("family.settings");
    }

    juce::File config;
    // Declared before the editor, so it is destroyed after it.
    OrvellaProcessor processor;
    std::unique_ptr<OrvellaEditor> editor;
};
