#include "Pictures.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ui/KnobView.h"
#include "ui/Theme.h"
#include "ui/TitleView.h"

#include <cmath>

// The whole editor as the user sees it: at the smallest, the default and the
// largest size in both palettes, and at the default size once per mode. The
// processor has played a little audio and two knobs are linked to LFOs, so the
// meters, the visualizer and the modulation arcs show what they do in use.
namespace
{
void play (OrvellaProcessor& p, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    static double phase = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float v = 0.4f * static_cast<float> (std::sin (phase) + 0.3 * std::sin (2.7 * phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, 0.8f * v);
        }
        p.processBlock (buffer, midi);
    }
}

// Lets the editor's and the controls' timers run while audio keeps coming.
void settle (OrvellaProcessor& p, int milliseconds)
{
    for (int t = 0; t < milliseconds; t += 20)
    {
        play (p, 4);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

void setParameter (OrvellaProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

struct Session
{
    explicit Session (int width)
    {
        processor.editorWidth = width;
        processor.prepareToPlay (48000.0, 256);
        processor.lfoBank.assignments["metaAlgorithm"] = 1;
        processor.lfoBank.assignments["carrierLevel"] = 2;
        processor.lfoBank.assignments["rvTime"] = 1;
        processor.lfoBank.rebuild();
        play (processor, 40);
        editor.reset (dynamic_cast<OrvellaEditor*> (processor.createEditor()));
    }

    ~Session() { editor.reset(); }

    // The title's click, as the user switches the palette.
    void switchPalette() { pictures::find<tolvar::ui::TitleView> (*editor)->onClick(); }

    OrvellaProcessor processor;
    std::unique_ptr<OrvellaEditor> editor;
};

// The palette the shared settings file holds now, as a new editor would read it.
bool sharedLight()
{
    tolvar::ui::Theme theme;
    return theme.light;
}
} // namespace

ORVELLA_PICTURES (editor)
{
    for (const bool dark : { false, true })
    {
        for (const int width : { 560, 784, 1400 })
        {
            Session s (width);
            if (sharedLight() == dark)
                s.switchPalette();
            settle (s.processor, 400);
            pictures::save (pictures::snapshot (*s.editor), out,
                            "editor-" + juce::String (width) + (dark ? "-dark" : "-light"));
        }
    }
}

ORVELLA_PICTURES (editor_modes)
{
    Session s (784);
    if (!sharedLight())
        s.switchPalette();
    for (int m = 0; m < fenn::params::numModes; ++m)
    {
        setParameter (s.processor, "mode", static_cast<float> (m));
        settle (s.processor, 450); // past the visualizer's cross-fade
        pictures::save (pictures::snapshot (*s.editor), out,
                        "editor-mode-" + juce::String (m) + "-" +
                            fenn::modeName (m).replaceCharacter (' ', '-'));
    }
}

// The LFO boxes with a typing field open on each knob: each opens with the text
// the knob shows (a frame name, a division while synced, hertz, a plain depth).
ORVELLA_PICTURES (editor_lfo_typing)
{
    for (const bool dark : { false, true })
    {
        Session s (784);
        if (sharedLight() == dark)
            s.switchPalette();
        setParameter (s.processor, "lfo1Shape", 6.0f / 17.0f);
        setParameter (s.processor, "lfo1Sync", 1.0f);
        setParameter (s.processor, "lfo2Depth", -0.4f);
        settle (s.processor, 300);
        std::function<void (juce::Component&)> openAll = [&] (juce::Component& c)
        {
            if (auto* knob = dynamic_cast<tolvar::ui::KnobView*> (&c))
                if (knob->isVisible() && knob->getTooltip().containsIgnoreCase ("lfo"))
                    knob->beginTyping();
            for (auto* child : c.getChildren())
                openAll (*child);
        };
        openAll (*s.editor);
        const auto whole = pictures::snapshot (*s.editor);
        const float k = static_cast<float> (whole.getWidth()) / 560.0f;
        pictures::save (whole.getClippedImage (juce::Rectangle<float> (0.0f, 430.0f, 560.0f, 110.0f)
                                                   .transformedBy (juce::AffineTransform::scale (k))
                                                   .toNearestInt()),
                        out, juce::String ("editor-lfo-typing-") + (dark ? "dark" : "light"));
    }
}
