#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "InkRaster.h"
#include "VisualizerFigures.h"

class OrvellaProcessor;

namespace tolvar::ui
{
class Theme;
}

namespace fenn::ui
{
// The large picture at the top of the editor: a figure of the current mode in
// teal ink over a moving white grain, following the knobs (with their LFO
// movement), the engine's meters and the hovered knob, cross-fading when the mode
// changes; below it the two status lines the editor supplies. Message thread
// only. Owns its grain images and its animation state; reads the processor only
// through atomics (meters, raw parameter values) and the LFO bank's
// modulatedNorm, so it never waits for the audio thread.
class Visualizer : public juce::Component, public juce::Timer
{
public:
    Visualizer (tolvar::ui::Theme& theme, OrvellaProcessor& processor);
    ~Visualizer() override;

    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    // One animation step as at nowMs on the high-resolution clock; the timer
    // passes the clock's time.
    void advance (double nowMs);

    // Draws mode's figure in the rectangle (a, b, c, d).
    void drawFigure (juce::Graphics& g, int mode, float a, float b, float c, float d);
    // The filter figure of the stereo filter (dual false) or the dual filter.
    void drawFilters (juce::Graphics& g, bool dual, float a, float b, float c, float d);
    // A path as a soft glow (wide and faint) under a core line, both widened by
    // the current line weight plus extra.
    void stroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float alpha, float extra);

    // What mode's figure reads right now in the given rectangle, with the hovered
    // knob highlighted if it is one of mode's.
    figures::Inputs inputsFor (int mode, juce::Rectangle<float> area) const;

    // The figure rectangle for a component of the given size.
    static juce::Rectangle<float> figureArea (int width, int height) noexcept;

    // Status texts, set by the editor every tick.
    juce::String modeLine, hintLine;
    // The knob the mouse is over, set by the editor's knob hover callback.
    juce::String hoveredId;
    bool hoverActive = false;

    // The animation as it stands, for the editor's tests and the picture sheets.
    int shownModeIndex() const noexcept { return shownMode; }
    int previousModeIndex() const noexcept { return previousMode; }
    float transitionAmount() const noexcept { return transition; }
    float hoverAmountNow() const noexcept { return hoverAmount; }
    float levelOutNow() const noexcept { return levelOut; }
    const juce::Image& grainImage (int index) const { return grain[static_cast<size_t> (index & 3)]; }

private:
    figures::Inputs inputsWith (int mode, juce::Rectangle<float> area, int highlighted) const;
    int hoveredSlot (int mode) const;
    float knobValue (int mode, int slot) const;
    float rawValue (const char* id) const;
    int currentMode() const;
    void buildMarks (int mode, juce::Rectangle<float> area);
    void drawMarks (juce::Graphics& g, juce::Colour ink);
    // The panel and grain of the interior at the screen's pixels (cached).
    const juce::Image& panelFrame (float scale, juce::Rectangle<int> interior);
    void blitInterior (juce::Graphics& g, const juce::Image& image, float scale,
                       juce::Rectangle<int> interior);
    // The image at the screen's pixels with its top left at the given point
    // (in the component's units), at the nearest whole pixel.
    static void blitAt (juce::Graphics& g, const juce::Image& image, float scale, juce::Point<float> at);
    // The panel's rim and its rough outline, around the interior (cached).
    void drawBorder (juce::Graphics& g, juce::Rectangle<int> interior);
    static void paintBorder (juce::Graphics& g, float w, float h, juce::Rectangle<int> interior,
                             const tolvar::ui::Theme& theme);
    float screenScale (juce::Graphics& g) const;
    // The panel and the figure (or the cross-fade) in the interior.
    void drawInterior (juce::Graphics& g, juce::Rectangle<int> interior, int mode);
    // Draws mode's figure (or, for mode -1, the marks already built) into the
    // ink raster, moved to its pixels by toPixels.
    void rasterise (int mode, const juce::AffineTransform& toPixels);
    // The panel with the raster's picture laid down on it in ink, into composed.
    void layInk (const juce::Image& panel, juce::Colour ink);

    tolvar::ui::Theme& theme;
    OrvellaProcessor& processor;
    const std::atomic<float>* modeValue = nullptr;

    double lastTick = 0.0;
    float animPhase = 0.0f, tapePosition = 0.0f, orbitAngle = 0.0f;
    float levelOut = 0.0f, levelCarrier = 0.0f, levelModulator = 0.0f;

    std::array<juce::Image, 4> grain;
    // Panel and grain of the interior at the pixels of the screen last painted
    // on, one image per grain frame, made as they are needed.
    struct Background
    {
        float scale = 0.0f;
        juce::Colour panel;
        float opacity = 0.0f;
        juce::Rectangle<int> area;
        std::array<juce::Image, 4> frames;
    } background;
    // The rim and outline at the screen's pixels, as the strips of the
    // component outside the pixels the interior covers whole: they are the
    // same on every paint but cost JUCE an edge table of the whole height each.
    struct Border
    {
        float scale = 0.0f;
        juce::Colour panel, keyInk;
        juce::Rectangle<int> bounds, interior;
        std::array<juce::Image, 4> strips;
        std::array<juce::Point<int>, 4> at; // each strip's place in pixels
    } border;
    // Every mark of a figure is the one ink, and layers of one colour add up the
    // same in any order, so a heavy frame's marks are drawn as coverage into a
    // single channel at the panel image's pixels (by the raster, far cheaper
    // than JUCE's stroking for these many wide strokes), blended in ink over the
    // panel into the composed image tile by tile as the raster lays them down
    // (the tiles without ink copied), and painted in one blit.
    struct InkLayer
    {
        InkRaster raster;
        juce::Image composed;
    } inkLayer;
    int grainIndex = 0;
    int tickCount = 0;

    int shownMode = -1, previousMode = -1;
    float transition = 1.0f, hoverAmount = 0.0f;
    int highlightedKnob = -1;

    // Set at the start of every paint, read by stroke.
    float lineWeight = 0.0f;
    figures::Marks marks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Visualizer)
};
} // namespace fenn::ui
