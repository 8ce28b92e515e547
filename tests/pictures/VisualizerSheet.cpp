/*
 * Paints the visualizer without a window or audio. For each panel the parameters are set, the
 * component is advanced by hand on an invented clock, its text lines are filled in and a snapshot
 * is taken. One processor, theme and visualizer serve the whole sheet, so a picture starts from
 * the state the last one left; resetting the parameters and settling again is what separates them.
 * Panels of one mode are joined by row into a single image, while the large pictures are saved one
 * by one.
 */
#include "Pictures.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "Visualizer.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

#include <utility>
#include <vector>

// The visualizer of every mode at its default knobs and at two other settings,
// in both palettes, with the meters fed as audio would; a frame from the middle
// of a cross-fade; and one figure at the largest window scale.
namespace
{
using fenn::ui::Visualizer;

// Panel size at scale 1, and the space around and between panels. Three panels make a sheet 3 *
// 536 + 4 * 12 = 1656 wide and 286 + 2 * 12 = 310 high.
constexpr int visW = 536, visH = 286, gap = 12;

// One panel, given as its differences from the defaults: parameters that are not listed keep their
// default values.
struct Setting
{
    std::vector<std::pair<const char*, float>> values; // in the parameters' own units
    // Id of the parameter to show as hovered, or null for no hover.
    const char* hovered = nullptr;
    // Makes settle hold the meters at zero instead of at sounding levels.
    bool silent = false;
};

// Per mode: the defaults, then two settings that move the figure far apart.
const std::vector<Setting> settingsOf (int mode)
{
    // The ids and values have to suit the mode, since setParameter passes over an id that the
    // processor does not have and the panel would then show the default.
    switch (mode)
    {
        case 0: return { {}, { { { "metaAlgorithm", 0 }, { "metaTimbre", 0 } } }, { { { "metaAlgorithm", 92 }, { "metaTimbre", 100 } } } };
        case 1: return { {}, { { { "fsShift", 30 }, { "fsBalance", 90 }, { "fsFeedback", 100 } } },
                         { { { "fsShift", 50 }, { "fsBalance", 15 }, { "fsFeedback", 60 } }, nullptr, true } };
        case 2: return { {}, { { { "dlSpeed", 15 }, { "dlHead", 90 }, { "dlFeedback", 95 } } },
                         { { { "dlSpeed", 60 }, { "dlHead", 10 }, { "dlFeedback", 0 } }, "dlHead" } };
        case 3: return { {}, { { { "dpX", 15 }, { "dpY", 85 }, { "dpRate", 95 }, { "dpSize", 100 }, { "dpSpace", 0 } }, "dpSize" },
                         { { { "dpX", 80 }, { "dpY", 0 }, { "dpSize", 0 }, { "dpSpace", 3 } } } };
        case 4: return { {}, { { { "chOrder", 0 }, { "chGain", 0 } }, nullptr, true }, { { { "chOrder", 100 }, { "chGain", 100 } } } };
        case 5: return { {}, { { { "bcCrush", 0 }, { "bcCross", 0 } } }, { { { "bcCrush", 100 }, { "bcCross", 100 } } } };
        case 6: return { {}, { { { "sfCutoff", 25 }, { "sfRes", 95 }, { "sfType", 2 } } },
                         { { { "sfCutoff", 70 }, { "sfRes", 55 }, { "sfType", 3 } } } };
        case 7: return { {}, { { { "dfType", 3 }, { "dfCutoff1", 20 }, { "dfRes1", 90 }, { "dfCutoff2", 80 }, { "dfRes2", 70 } } },
                         { { { "dfType", 1 }, { "dfCutoff1", 55 }, { "dfRes2", 80 } }, "dfCutoff2" } };
        case 8: return { {}, { { { "enTone", 0 }, { "enAmount", 0 } } }, { { { "enTone", 100 }, { "enAmount", 100 } } } };
        case 9: return { {}, { { { "rvDiffusion", 0 }, { "rvTime", 0 }, { "rvAmount", 0 }, { "rvType", 0 } }, nullptr, true },
                         { { { "rvDiffusion", 100 }, { "rvTime", 100 }, { "rvAmount", 100 }, { "rvType", 3 } } } };
        // The loop below asks for modes 0 to 9 only; another number gives no panels.
        default: return {};
    }
}

void setParameter (OrvellaProcessor& processor, const char* id, float value)
{
    // Hosts and JUCE exchange values from 0 to 1, so a value in the parameter's own units is
    // converted first.
    if (auto* p = processor.apvts.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void resetParameters (OrvellaProcessor& processor)
{
    // Default values are already in the 0 to 1 form and need no conversion.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
}

juce::String choiceText (OrvellaProcessor& processor, const char* id)
{
    auto* p = processor.apvts.getParameter (id);
    // An unknown id gives an empty text rather than a null access.
    return p != nullptr ? p->getCurrentValueAsText() : juce::String();
}

// The status lines as the editor composes them for these settings.
void statusLines (Visualizer& v, OrvellaProcessor& processor, int mode)
{
    // Modes 0 and 1 show a modulated value, scaled from 0 to 1 up to a percentage. Other modes
    // show the text of their choice parameter, and one without such a parameter shows its name
    // alone.
    const auto& def = fenn::params::modeDef (mode);
    const auto separator = juce::String::fromUTF8 (" \xc2\xb7 ");
    juce::String line = fenn::modeName (mode);
    if (mode == 0)
        line << separator << fenn::params::algorithmText (100.0f * processor.lfoBank.modulatedNorm ("metaAlgorithm"));
    else if (mode == 1)
        line << separator << fenn::params::shiftText (100.0f * processor.lfoBank.modulatedNorm ("fsShift"));
    else if (def.choiceId != nullptr)
        line << separator << choiceText (processor, def.choiceId);
    v.modeLine = line;
    v.hintLine = mode == 0 || mode == 4 || mode == 5 ? juce::String (juce::CharPointer_UTF8 ("carrier: osc sine \xc2\xb7 modulator: track"))
                                                    : juce::String ("track, left and right");
}

// Drives the visualizer for a second of ticks with the meters held where audio
// would have put them, so the levels and the animation have settled.
void settle (Visualizer& v, OrvellaProcessor& processor, double& now, bool silent, int ticks = 30)
{
    const float carrier = silent ? 0.0f : 0.55f, modulator = silent ? 0.0f : 0.4f, out = silent ? 0.0f : 0.45f;
    for (int i = 0; i < ticks; ++i)
    {
        // Set before each advance, so that every tick starts from the same levels.
        processor.engine.meters[fenn::Engine::kMeterCarrier] = carrier;
        processor.engine.meters[fenn::Engine::kMeterModulator] = modulator;
        processor.engine.meters[fenn::Engine::kMeterLeft] = out;
        processor.engine.meters[fenn::Engine::kMeterRight] = 0.9f * out;
        // Thirty ticks of 33 make 990, the second named above. The clock is the caller's, so the
        // next settle carries on from here.
        now += 33.0;
        v.advance (now);
    }
}

// Panels are spaced by visW and not by their own width, so they must be snapshots at scale 1.
// Their left edges fall at 12, 560 and 1108.
juce::Image row (const std::vector<juce::Image>& panels, juce::Colour paper)
{
    const int n = static_cast<int> (panels.size());
    juce::Image sheet (juce::Image::RGB, n * visW + (n + 1) * gap, visH + 2 * gap, true);
    juce::Graphics g (sheet);
    g.fillAll (paper);
    for (int i = 0; i < n; ++i)
        g.drawImageAt (panels[static_cast<size_t> (i)], gap + i * (visW + gap), gap);
    return sheet;
}
} // namespace

ORVELLA_PICTURES (visualizer)
{
    // A fixed answer keeps the pictures from depending on the machine they are painted on. The
    // source is static and outlives this sheet, so an empty one is put back at the end.
    tolvar::ui::Motion::setSource ([] { return false; });
    juce::TemporaryFile settingsFile (".settings");
    OrvellaProcessor processor;
    tolvar::ui::Theme theme (settingsFile.getFile());
    Visualizer v (theme, processor);
    // With the timer stopped, ticks come from the calls to advance below, on this sheet's own
    // clock.
    v.stopTimer();
    v.setSize (visW, visH);
    // Shared by both palettes and never set back, so the visualizer always sees time move forward.
    double now = 1000.0;

    for (const bool light : { true, false })
    {
        // light and palette are separate fields and have to be changed together.
        theme.light = light;
        theme.palette = theme.paletteFor (light);
        const juce::String palette = light ? "light" : "dark";

        for (int mode = 0; mode < 10; ++mode)
        {
            std::vector<juce::Image> panels;
            for (const auto& setting : settingsOf (mode))
            {
                // Clears what the previous panel set; a setting lists only its own changes.
                resetParameters (processor);
                setParameter (processor, "mode", static_cast<float> (mode));
                for (const auto& [id, value] : setting.values)
                    setParameter (processor, id, value);
                // Both fields are written for every panel, otherwise a hover from the last setting
                // would stay on.
                v.hoveredId = setting.hovered != nullptr ? setting.hovered : "";
                v.hoverActive = setting.hovered != nullptr;
                settle (v, processor, now, setting.silent);
                // Reads the parameters, so it comes after they are set, and before the snapshot so
                // that the lines belong to this panel.
                statusLines (v, processor, mode);
                panels.push_back (pictures::snapshot (v));
            }
            pictures::save (row (panels, theme.palette.paper), out,
                            "visualizer-" + juce::String (mode) + "-" + fenn::modeName (mode).replace (" ", "-") + "-" + palette);
        }

        // Meta to delay, caught a quarter, a half and three quarters of the way.
        std::vector<juce::Image> fade;
        // Each picture runs its own fade from the start: settle in the default mode, switch to
        // mode 2, then take 4, 8 or 12 steps of 20 to reach 80, 160 or 240. If 80 is a quarter of
        // the way, the whole fade lasts 320.
        for (const double at : { 80.0, 160.0, 240.0 })
        {
            resetParameters (processor);
            v.hoveredId = "";
            v.hoverActive = false;
            settle (v, processor, now, false);
            setParameter (processor, "mode", 2);
            for (double elapsed = 0.0; elapsed < at; elapsed += 20.0)
                v.advance (now += 20.0);
            statusLines (v, processor, 2);
            fade.push_back (pictures::snapshot (v));
        }
        pictures::save (row (fade, theme.palette.paper), out, "visualizer-fade-" + palette);

        // The largest window: the visualizer at 1400 / 560 of its design size.
        resetParameters (processor);
        setParameter (processor, "mode", 2);
        settle (v, processor, now, false);
        statusLines (v, processor, 2);
        // The factor is 2.5, which gives 1340 by 715 pixels.
        pictures::save (pictures::snapshot (v, 1400.0f / 560.0f), out, "visualizer-large-" + palette);

        // Every figure at the largest window, with the heaviest settings and a
        // cross-fade into the heaviest figure: where the drawing is most expensive,
        // so where a faster way of drawing would first show.
        struct Large
        {
            juce::String name;
            int mode;
            std::vector<std::pair<const char*, float>> values;
            // Mode to settle in before switching to the final one; -1 means no cross-fade.
            int from = -1;
        };
        std::vector<Large> large;
        // First the ten modes at their defaults, then the special cases.
        for (int mode = 0; mode < 10; ++mode)
            large.push_back ({ juce::String (mode) + "-" + fenn::modeName (mode).replace (" ", "-"), mode, {} });
        large.push_back ({ "wavefolder-order-100", 4, { { "chOrder", 100 }, { "chGain", 100 } } });
        large.push_back ({ "reverbs-time-100", 9, { { "rvTime", 100 } } });
        large.push_back ({ "fade-meta-to-wavefolder-100", 4, { { "chOrder", 100 } }, 0 });
        for (const auto& l : large)
        {
            resetParameters (processor);
            v.hoveredId = "";
            v.hoverActive = false;
            // A fade settles in its starting mode with the final values already in place, so that
            // only the mode changes at the switch.
            setParameter (processor, "mode", static_cast<float> (l.from >= 0 ? l.from : l.mode));
            for (const auto& [id, value] : l.values)
                setParameter (processor, id, value);
            settle (v, processor, now, false);
            if (l.from >= 0)
            {
                setParameter (processor, "mode", static_cast<float> (l.mode));
                // Five ticks of 33 make 165, about the middle of a fade of 320.
                for (int i = 0; i < 5; ++i)
                    v.advance (now += 33.0);
            }
            statusLines (v, processor, l.mode);
            pictures::save (pictures::snapshot (v, 1400.0f / 560.0f), out, "visualizer-large-" + l.name + "-" + palette);
        }
    }
    tolvar::ui::Motion::setSource ({});
}
