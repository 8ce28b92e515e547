// One painted visualizer frame per figure at the largest window (1400 px, the
// design surface at 1400 / 560), with the meters lively, plus the heaviest
// settings of the figures that grow with a knob and a frame of a cross-fade.
// A frame must stay well inside the 33 ms between ticks.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "JuceRuntime.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "Visualizer.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

namespace
{
struct Setting
{
    const char* id;
    float value; // in the parameter's own units
};

struct Rig
{
    juce::TemporaryFile settingsFile { ".settings" };
    OrvellaProcessor processor;
    tolvar::ui::Theme theme { settingsFile.getFile() };
    fenn::ui::Visualizer visualizer { theme, processor };
    double now = 1000.0;

    Rig()
    {
        visualizer.stopTimer();
        visualizer.setSize (536, 286);
        visualizer.modeLine = juce::String::fromUTF8 ("meta \xc2\xb7 xfade \xe2\x86\x92 fold");
        visualizer.hintLine = juce::String::fromUTF8 ("carrier: osc sine \xc2\xb7 modulator: track");
    }

    void set (const char* id, float value)
    {
        if (auto* p = processor.apvts.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void ticks (int n, double stepMs = 33.0)
    {
        for (int i = 0; i < n; ++i)
        {
            processor.engine.meters[fenn::Engine::kMeterCarrier] = 0.55f;
            processor.engine.meters[fenn::Engine::kMeterModulator] = 0.4f;
            processor.engine.meters[fenn::Engine::kMeterLeft] = 0.45f;
            processor.engine.meters[fenn::Engine::kMeterRight] = 0.4f;
            visualizer.advance (now += stepMs);
        }
    }
};

void paintFrame (benchmark::State& state, int mode, std::vector<Setting> settings, int fadeFrom)
{
    ensureJuceRuntime();
    tolvar::ui::Motion::setSource ([] { return false; });
    auto rig = std::make_unique<Rig>();
    rig->set ("mode", static_cast<float> (fadeFrom >= 0 ? fadeFrom : mode));
    for (const auto& s : settings)
        rig->set (s.id, s.value);
    rig->ticks (30);
    if (fadeFrom >= 0)
    {
        rig->set ("mode", static_cast<float> (mode));
        rig->ticks (5); // 165 ms: both figures in their layers
    }

    constexpr float scale = 1400.0f / 560.0f;
    // What a window's peer hands the editor to paint into on Linux: ARGB where
    // the X server shares memory with 32-bit pixels (any local display), RGB
    // only without shared memory.
    juce::Image frame (juce::Image::ARGB, juce::roundToInt (536 * scale), juce::roundToInt (286 * scale), true);
    auto paint = [&] {
        juce::Graphics g (frame);
        g.addTransform (juce::AffineTransform::scale (scale));
        rig->visualizer.paint (g);
    };
    // The cached panel and the ink's buffers are made on the first paint; the
    // frames measured are those of a window that is already showing.
    paint();
    for (auto _ : state)
    {
        paint();
        benchmark::ClobberMemory();
    }
    tolvar::ui::Motion::setSource ({});
}

const bool registered = [] {
    for (int mode = 0; mode < fenn::params::numModes; ++mode)
        benchmark::RegisterBenchmark (("Visualizer/" + fenn::modeName (mode).replace (" ", "_")).toRawUTF8(), paintFrame,
                                      mode, std::vector<Setting> {}, -1)
            ->Unit (benchmark::kMillisecond);

    struct Heavy
    {
        const char* name;
        int mode;
        std::vector<Setting> settings;
    };
    for (const auto& h : { Heavy { "frequency_shifter/feedback_100", 1, { { "fsFeedback", 100 } } },
                           Heavy { "wavefolder/order_100", 4, { { "chOrder", 100 }, { "chGain", 100 } } },
                           Heavy { "reverbs/time_100", 9, { { "rvTime", 100 } } } })
        benchmark::RegisterBenchmark ((juce::String ("Visualizer/") + h.name).toRawUTF8(), paintFrame, h.mode,
                                      h.settings, -1)
            ->Unit (benchmark::kMillisecond);

    benchmark::RegisterBenchmark ("Visualizer/cross_fade/meta_to_wavefolder", paintFrame, 4,
                                  std::vector<Setting> { { "chOrder", 100 } }, 0)
        ->Unit (benchmark::kMillisecond);
    // A light pair, where laying both figures on as coverage has the least to win.
    benchmark::RegisterBenchmark ("Visualizer/cross_fade/meta_to_delay", paintFrame, 2, std::vector<Setting> {}, 0)
        ->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace
