/*
 * Times drawing primitives by repeating one call on an image and graphics context set up before
 * the timed loop, so allocation stays out of the figures. The plain stroke and the plain fill are
 * baselines: read the rough stroke against the first and the grain and dot fills against the
 * second. The rough outline is also timed without painting, which separates the cost of building
 * the path from that of stroking it.
 */
#include "JuceRuntime.h"

#include "ui/Palette.h"
#include "ui/Riso.h"

#include <benchmark/benchmark.h>

// What one repaint of the editor costs in the look's primitives: rough outlines
// against plain strokes of the same path, and the grain and dot fills of the whole
// 560 x 560 surface, which are image fills of cached tiles.
namespace
{
using namespace tolvar::ui;

// The edges lie on half pixels (left 12.5, right 12.5 + 535 = 547.5), so a one-pixel stroke
// centred on them fills whole pixels.
juce::Path panelOutline()
{
    juce::Path p;
    p.addRoundedRectangle (12.5f, 36.5f, 535.0f, 285.0f, 3.0f);
    return p;
}

void BM_RoughOfAPanelOutline (benchmark::State& state)
{
    const auto path = panelOutline();
    for (auto _ : state)
        benchmark::DoNotOptimize (riso::rough (path));
}
BENCHMARK (BM_RoughOfAPanelOutline);

// The flag is a template parameter, so the choice of stroke is made at compile time and adds no
// branch to the timed loop.
template <bool rough> void BM_StrokeOfAPanelOutline (benchmark::State& state)
{
    ensureJuceRuntime();
    juce::Image image (juce::Image::ARGB, 560, 560, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setColour (juce::Colour (0xff24263a));
    const auto path = panelOutline();
    for (auto _ : state)
    {
        if constexpr (rough)
            riso::roughStroke (g, path);
        else
            g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));
    }
}
// Without Name both instantiations would be listed under their template spelling.
BENCHMARK (BM_StrokeOfAPanelOutline<false>)->Name ("BM_PlainStrokeOfAPanelOutline");
BENCHMARK (BM_StrokeOfAPanelOutline<true>)->Name ("BM_RoughStrokeOfAPanelOutline");

void BM_GrainOverTheSurface (benchmark::State& state)
{
    ensureJuceRuntime();
    juce::Image image (juce::Image::ARGB, 560, 560, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    riso::grainTile (true); // made once per process, outside the loop
    for (auto _ : state)
        riso::fillGrain (g, { 0.0f, 0.0f, 560.0f, 560.0f }, true);
}
BENCHMARK (BM_GrainOverTheSurface);

void BM_DotsOverTheSurface (benchmark::State& state)
{
    ensureJuceRuntime();
    juce::Image image (juce::Image::ARGB, 560, 560, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    for (auto _ : state)
        riso::fillDots (g, { 0.0f, 0.0f, 560.0f, 560.0f }, juce::Colour (0x4224263a), 2.4f, 0.5f);
}
BENCHMARK (BM_DotsOverTheSurface);

void BM_PlainFillOfTheSurface (benchmark::State& state)
{
    ensureJuceRuntime();
    juce::Image image (juce::Image::ARGB, 560, 560, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    for (auto _ : state)
    {
        // Alpha 0x42 is 66 of 255, about 26 percent, so this fill has to blend like the dot fill,
        // which uses the same colour.
        g.setColour (juce::Colour (0x4224263a));
        g.fillRect (0.0f, 0.0f, 560.0f, 560.0f);
    }
}
BENCHMARK (BM_PlainFillOfTheSurface);

void BM_MenuBackground (benchmark::State& state)
{
    ensureJuceRuntime();
    auto p = Palette::defaults (true);
    p.applyFollows();
    juce::Image image (juce::Image::ARGB, 170, 190, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    for (auto _ : state)
        riso::menuBackground (g, 170, 190, p);
}
BENCHMARK (BM_MenuBackground);

void BM_GrainOverTheSurfaceAtTheLargestSize (benchmark::State& state)
{
    ensureJuceRuntime();
    // 1400 x 1400 is 6.25 times the pixels of the 560 x 560 case.
    juce::Image image (juce::Image::ARGB, 1400, 1400, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.5f)); // 560 design units in 1400 pixels
    // Requested here as well, because a filter can run this benchmark without the other grain
    // case.
    riso::grainTile (true);
    for (auto _ : state)
        riso::fillGrain (g, { 0.0f, 0.0f, 560.0f, 560.0f }, true);
}
BENCHMARK (BM_GrainOverTheSurfaceAtTheLargestSize);
} // namespace
