#include "Visualizer.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "ui/Motion.h"
#include "ui/Riso.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fenn::ui
{
namespace
{
constexpr int timerMs = 33;
constexpr float fadeMs = 320.0f;
constexpr float hoverMs = 90.0f;
constexpr int grainCellPixels = 22;
// From this many glowing strokes on, a figure is drawn as coverage and laid on
// once (see InkLayer): the strokes overlap enough that the cheaper fills win.
constexpr long coverageFromGlows = 10;

// Four frames of white grain at twice the component size: per pixel a fresh
// random value over a coarse bilinear cloud of cells of 22 pixels, so the grain
// clumps a little. One linear congruential generator (seed 17) runs through all
// four frames, so the same size always gives the same frames.
std::array<juce::Image, 4> makeGrain (int width, int height)
{
    const int W = std::max (2 * width, 8), H = std::max (2 * height, 8);
    uint64_t state = 17;
    auto next = [&state] {
        state = state * 25214903917ull + 11ull;
        return std::min (static_cast<float> (static_cast<double> ((state >> 16) & 0xFFFFFFFFull) / 4294967296.0),
                         0.9999999f);
    };

    std::array<juce::Image, 4> frames;
    const int columns = W / grainCellPixels + 2, rows = H / grainCellPixels + 2;
    std::vector<float> cloud (static_cast<size_t> (columns * rows));
    for (auto& frame : frames)
    {
        for (auto& value : cloud)
            value = next();

        frame = juce::Image (juce::Image::ARGB, W, H, true);
        juce::Image::BitmapData pixels (frame, juce::Image::BitmapData::writeOnly);
        for (int j = 0; j < H; ++j)
        {
            const float gy = static_cast<float> (j) / grainCellPixels;
            const int y0 = static_cast<int> (gy);
            const float fy = gy - static_cast<float> (y0);
            const float* row0 = cloud.data() + y0 * columns;
            const float* row1 = row0 + columns;
            for (int k = 0; k < W; ++k)
            {
                const float gx = static_cast<float> (k) / grainCellPixels;
                const int x0 = static_cast<int> (gx);
                const float fx = gx - static_cast<float> (x0);
                const float top = row0[x0] + (row0[x0 + 1] - row0[x0]) * fx;
                const float bottom = row1[x0] + (row1[x0 + 1] - row1[x0]) * fx;
                const float n = top + (bottom - top) * fy;
                const float v = next();
                const float alpha = std::clamp ((0.78f * v + 0.42f * n - 0.36f) * 2.6f, 0.0f, 1.0f);
                const auto a = static_cast<juce::uint8> (std::lround (alpha * 255.0f));
                reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (k, j))->setARGB (a, a, a, a);
            }
        }
    }
    return frames;
}

// The grain frames are mostly white: full strength they are a faint speckle on a
// light panel but would bury a dark one (and the figure with it). Their opacity
// is held so that they lift the panel by at most about grainLift of the way to
// white, which leaves a light panel's grain as it is.
constexpr float grainLift = 0.12f;

float grainOpacity (juce::Colour panel) noexcept
{
    const float headroom = 1.0f - panel.getPerceivedBrightness();
    return headroom <= grainLift ? 1.0f : grainLift / headroom;
}

// Follows a peak meter with a quick one-pole, scaled so that a healthy level fills.
void follow (float& level, float peak) noexcept
{
    level += (std::clamp (1.6f * peak, 0.0f, 1.0f) - level) * 0.25f;
}
} // namespace

Visualizer::Visualizer (tolvar::ui::Theme& themeToUse, OrvellaProcessor& processorToShow)
    : theme (themeToUse), processor (processorToShow),
      modeValue (processorToShow.apvts.getRawParameterValue ("mode"))
{
    setInterceptsMouseClicks (false, false);
    lastTick = juce::Time::getMillisecondCounterHiRes();
    startTimer (timerMs);
}

Visualizer::~Visualizer()
{
    stopTimer();
}

juce::Rectangle<float> Visualizer::figureArea (int width, int height) noexcept
{
    const float w = static_cast<float> (std::max (width - 1, 0));
    const float h = static_cast<float> (std::max (height - 1, 0));
    const float c = std::max (w - 32.0f, 0.0f);
    const float d = std::max (std::max (h - 28.0f, 0.0f) - 10.0f, 0.0f);
    return { 16.5f, 14.5f, c, d };
}

float Visualizer::rawValue (const char* id) const
{
    const auto* value = processor.apvts.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

int Visualizer::currentMode() const
{
    const float raw = modeValue != nullptr ? modeValue->load() : 0.0f;
    return std::clamp (static_cast<int> (std::round (raw)), 0, params::numModes - 1);
}

float Visualizer::knobValue (int mode, int slot) const
{
    const auto& def = params::modeDef (mode);
    return slot < def.knobCount ? processor.lfoBank.modulatedNorm (def.knobs[slot].id) : 0.0f;
}

void Visualizer::timerCallback()
{
    advance (juce::Time::getMillisecondCounterHiRes());
}

void Visualizer::advance (double nowMs)
{
    const float dt = static_cast<float> (std::clamp ((nowMs - lastTick) / 1000.0, 0.0, 0.1));
    lastTick = nowMs;

    const auto& meters = processor.engine.meters;
    auto meter = [&meters] (int index) { return meters[index].load (std::memory_order_acquire); };
    follow (levelOut, std::max (meter (Engine::kMeterLeft), meter (Engine::kMeterRight)));
    follow (levelCarrier, meter (Engine::kMeterCarrier));
    follow (levelModulator, meter (Engine::kMeterModulator));

    animPhase += dt * (1.4f * levelOut + 0.12f);

    const int m = currentMode();
    if (m != shownMode)
    {
        const int old = shownMode;
        previousMode = old;
        shownMode = m;
        transition = old < 0 || tolvar::ui::Motion::reduced() ? 1.0f : 0.0f;
    }
    if (transition < 1.0f)
        transition = std::min (transition + dt * 1000.0f / fadeMs, 1.0f);

    if (tolvar::ui::Motion::reduced())
        hoverAmount = hoverActive ? 1.0f : 0.0f;
    else
        hoverAmount = std::clamp (hoverAmount + (hoverActive ? 1.0f : -1.0f) * dt * 1000.0f / hoverMs, 0.0f, 1.0f);

    // Only the drawing reads these, and only modulo a turn or a loop: kept
    // wrapped so they never lose precision however long the window stays open.
    if (m == 3)
    {
        const float rate = knobValue (3, 2);
        orbitAngle += dt * juce::MathConstants<float>::twoPi * (1.2f * rate * rate + 0.03f);
        orbitAngle = std::fmod (orbitAngle, juce::MathConstants<float>::twoPi);
    }
    else if (m == 2)
    {
        tapePosition += (2.0f * knobValue (2, 0) - 1.0f) * dt * 0.9f;
        tapePosition -= std::floor (tapePosition);
    }

    if (++tickCount % 3 == 0)
        grainIndex = (grainIndex + 1) % 4;

    repaint();
}

void Visualizer::resized()
{
    const int W = std::max (2 * getWidth(), 8), H = std::max (2 * getHeight(), 8);
    if (grain[0].isValid() && grain[0].getWidth() == W && grain[0].getHeight() == H)
        return; // the frames are a function of the size alone
    grain = makeGrain (getWidth(), getHeight());
    background = {};
}

float Visualizer::screenScale (juce::Graphics& g) const
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    return scale > 0.0f && scale < 16.0f ? scale : 1.0f;
}

void Visualizer::drawBackground (juce::Graphics& g, juce::Rectangle<int> interior)
{
    const auto& palette = theme.palette;
    const float scale = screenScale (g);
    const float opacity = grainOpacity (palette.panel);

    // Resampling a megapixel grain frame and blending it over the panel on every
    // paint costs more than most figures; instead each frame is laid over the
    // panel once per screen scale, at the screen's pixels, and painting it is a
    // copy. Under the inverse scale the image's pixels land on the screen's, and
    // with low resampling quality JUCE blits it at the nearest whole pixel.
    if (scale != background.scale || palette.panel != background.panel || opacity != background.opacity
        || interior != background.area)
        background = { scale, palette.panel, opacity, interior, {} };

    auto& image = background.frames[static_cast<size_t> (grainIndex)];
    if (! image.isValid())
    {
        const int w = std::max (1, static_cast<int> (std::ceil (static_cast<float> (interior.getWidth()) * scale)));
        const int h = std::max (1, static_cast<int> (std::ceil (static_cast<float> (interior.getHeight()) * scale)));
        image = juce::Image (juce::Image::RGB, w, h, false);
        juce::Graphics layer (image);
        layer.fillAll (palette.panel);
        if (const auto& frame = grain[static_cast<size_t> (grainIndex)]; frame.isValid())
        {
            layer.addTransform (juce::AffineTransform::translation (static_cast<float> (-interior.getX()),
                                                                    static_cast<float> (-interior.getY()))
                                    .scaled (scale));
            layer.setOpacity (opacity);
            layer.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            layer.drawImageTransformed (frame, juce::AffineTransform::scale (0.5f));
        }
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale)
                                       .translated (static_cast<float> (interior.getX()), static_cast<float> (interior.getY())));
}

int Visualizer::hoveredSlot (int mode) const
{
    const auto& def = params::modeDef (mode);
    for (int k = 0; k < def.knobCount; ++k)
        if (hoveredId == def.knobs[k].id)
            return k;
    return -1;
}

figures::Inputs Visualizer::inputsFor (int mode, juce::Rectangle<float> area) const
{
    return inputsWith (mode, area, hoveredSlot (mode));
}

figures::Inputs Visualizer::inputsWith (int mode, juce::Rectangle<float> area, int highlighted) const
{
    figures::Inputs in;
    in.area = area;
    const auto& def = params::modeDef (mode);
    in.knobCount = def.knobCount;
    for (int k = 0; k < def.knobCount; ++k)
        in.knobs[static_cast<size_t> (k)] = processor.lfoBank.modulatedNorm (def.knobs[k].id);
    if (def.choiceId != nullptr)
    {
        in.hasType = true;
        in.type = rawValue (def.choiceId);
    }
    in.levelOut = levelOut;
    in.levelCarrier = levelCarrier;
    in.levelModulator = levelModulator;
    in.hover = hoverAmount;
    in.highlighted = highlighted;
    in.phase = animPhase;
    in.tapePosition = tapePosition;
    in.orbitAngle = orbitAngle;
    return in;
}

void Visualizer::stroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float alpha, float extra)
{
    using Stroke = juce::PathStrokeType;
    g.setColour (colour.withMultipliedAlpha (std::clamp (0.22f * alpha, 0.0f, 1.0f)));
    g.strokePath (path, Stroke (lineWeight + extra + 5.0f, Stroke::curved, Stroke::rounded));
    g.setColour (colour.withMultipliedAlpha (std::clamp (alpha, 0.0f, 1.0f)));
    g.strokePath (path, Stroke (lineWeight + extra + 0.6f, Stroke::curved, Stroke::rounded));
}

void Visualizer::drawMarks (juce::Graphics& g, juce::Colour ink)
{
    using Stroke = juce::PathStrokeType;
    for (const auto& mark : marks)
    {
        switch (mark.kind)
        {
            case figures::Mark::Kind::glow:
                stroke (g, mark.path, ink, mark.alpha, mark.width);
                break;
            case figures::Mark::Kind::line:
                g.setColour (ink.withMultipliedAlpha (std::clamp (mark.alpha, 0.0f, 1.0f)));
                g.strokePath (mark.path, Stroke (mark.width, Stroke::curved, Stroke::rounded));
                break;
            case figures::Mark::Kind::fill:
                g.setColour (ink.withMultipliedAlpha (std::clamp (mark.alpha, 0.0f, 1.0f)));
                g.fillPath (mark.path);
                break;
        }
    }
}

void Visualizer::buildMarks (int mode, juce::Rectangle<float> area)
{
    marks.clear();
    if (mode == 6 || mode == 7)
        figures::buildFilters (mode == 7, inputsWith (mode, area, highlightedKnob), marks);
    else
        figures::build (mode, inputsWith (mode, area, highlightedKnob), marks);
}

void Visualizer::drawFigure (juce::Graphics& g, int mode, float a, float b, float c, float d)
{
    buildMarks (mode, { a, b, c, d });
    drawMarks (g, theme.palette.teal);
}

void Visualizer::drawFilters (juce::Graphics& g, bool dual, float a, float b, float c, float d)
{
    drawFigure (g, dual ? 7 : 6, a, b, c, d);
}

namespace
{
// The screen's whole pixels that hold the interior, counted from the
// component's origin: ink drawn into them and laid back on lands where the
// strokes would have, also where the interior's edge falls inside a pixel.
juce::Rectangle<int> screenPixels (juce::Rectangle<int> interior, float scale)
{
    const auto edges = interior.toFloat() * scale;
    const int x0 = static_cast<int> (std::floor (edges.getX())), y0 = static_cast<int> (std::floor (edges.getY()));
    const int x1 = static_cast<int> (std::ceil (edges.getRight())), y1 = static_cast<int> (std::ceil (edges.getBottom()));
    return { x0, y0, std::max (1, x1 - x0), std::max (1, y1 - y0) };
}

void ensureImage (juce::Image& image, juce::Image::PixelFormat format, juce::Rectangle<int> size)
{
    if (! image.isValid() || image.getWidth() != size.getWidth() || image.getHeight() != size.getHeight())
        image = juce::Image (format, size.getWidth(), size.getHeight(), true);
    else
        image.clear (image.getBounds());
}

// Each coverage value times an opacity of 0..256.
void fade (juce::Image& coverage, int opacity)
{
    juce::Image::BitmapData pixels (coverage, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
    {
        auto* line = pixels.getLinePointer (y);
        for (int x = 0; x < pixels.width; ++x)
            line[x] = static_cast<juce::uint8> ((line[x] * opacity) >> 8);
    }
}

// over laid on under at an opacity of 0..256, as a layer of one ink on another.
void layOver (juce::Image& under, const juce::Image& over, int opacity)
{
    juce::Image::BitmapData bottom (under, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData top (over, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < bottom.height; ++y)
    {
        auto* b = bottom.getLinePointer (y);
        const auto* t = top.getLinePointer (y);
        for (int x = 0; x < bottom.width; ++x)
        {
            const int a = (t[x] * opacity) >> 8;
            b[x] = static_cast<juce::uint8> (a + ((b[x] * (256 - a)) >> 8));
        }
    }
}
} // namespace

void Visualizer::renderCoverage (juce::Image& target, juce::Rectangle<int> interior, float scale, int mode,
                                 juce::AffineTransform motion)
{
    const auto pixels = screenPixels (interior, scale);
    ensureImage (target, juce::Image::SingleChannel, pixels);
    juce::Graphics layer (target);
    layer.addTransform (juce::AffineTransform::scale (scale).translated (static_cast<float> (-pixels.getX()),
                                                                          static_cast<float> (-pixels.getY())));
    layer.addTransform (motion);
    if (mode >= 0)
        buildMarks (mode, figureArea (getWidth(), getHeight()));
    drawMarks (layer, theme.palette.teal);
}

void Visualizer::compositeInk (juce::Graphics& g, juce::Rectangle<int> interior, float scale, juce::Colour ink)
{
    auto& layer = inkLayer;
    const auto size = screenPixels (interior, scale);
    if (! layer.inked.isValid() || layer.inked.getWidth() != size.getWidth() || layer.inked.getHeight() != size.getHeight())
        layer.inked = juce::Image (juce::Image::ARGB, size.getWidth(), size.getHeight(), false);
    if (ink != layer.ink || layer.lookup[255] == 0)
    {
        // The ink at each coverage, premultiplied as the renderer keeps it; the
        // ink's own opacity is already in the coverage.
        layer.ink = ink;
        for (int k = 0; k < 256; ++k)
        {
            juce::PixelARGB p = ink.withAlpha (1.0f).getPixelARGB();
            p.multiplyAlpha (k);
            layer.lookup[static_cast<size_t> (k)] = p.getNativeARGB();
        }
    }

    // Only tiles with any ink are coloured and laid on, a run of them per call,
    // each at whole screen pixels (low quality blits rather than resamples).
    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    constexpr int tile = 32;
    const juce::Image::BitmapData coverage (layer.coverage, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData inked (layer.inked, juce::Image::BitmapData::writeOnly);
    const auto& lookup = layer.lookup;
    auto lay = [&] (int x0, int x1, int y0, int y1) {
        const juce::Rectangle<int> run (x0, y0, x1 - x0, y1 - y0);
        g.drawImageTransformed (layer.inked.getClippedImage (run),
                                juce::AffineTransform::translation (static_cast<float> (size.getX() + x0),
                                                                    static_cast<float> (size.getY() + y0))
                                    .scaled (1.0f / scale));
    };
    for (int y0 = 0; y0 < coverage.height; y0 += tile)
    {
        const int y1 = std::min (y0 + tile, coverage.height);
        int runStart = -1;
        for (int x0 = 0; x0 < coverage.width; x0 += tile)
        {
            const int x1 = std::min (x0 + tile, coverage.width);
            bool any = false;
            for (int y = y0; y < y1 && ! any; ++y)
            {
                const auto* line = coverage.getLinePointer (y);
                juce::uint8 seen = 0;
                for (int x = x0; x < x1; ++x)
                    seen |= line[x];
                any = seen != 0;
            }
            if (any)
            {
                for (int y = y0; y < y1; ++y)
                {
                    const auto* from = coverage.getLinePointer (y);
                    auto* to = reinterpret_cast<juce::uint32*> (inked.getLinePointer (y));
                    for (int x = x0; x < x1; ++x)
                        to[x] = lookup[from[x]];
                }
                if (runStart < 0)
                    runStart = x0;
            }
            else if (runStart >= 0)
            {
                lay (runStart, x0, y0, y1);
                runStart = -1;
            }
        }
        if (runStart >= 0)
            lay (runStart, coverage.width, y0, y1);
    }
}

void Visualizer::drawInk (juce::Graphics& g, juce::Rectangle<int> interior, int mode)
{
    const float scale = screenScale (g);
    const auto area = figureArea (getWidth(), getHeight());
    const float cx = area.getCentreX(), cy = area.getCentreY();
    if (transition < 1.0f && previousMode >= 0)
    {
        // Ease-out cubic: the old figure swells and fades, the new one grows in.
        const float e = 1.0f - std::pow (1.0f - transition, 3.0f);
        const int hovered = highlightedKnob;
        highlightedKnob = -1;
        renderCoverage (inkLayer.coverage, interior, scale, previousMode,
                        juce::AffineTransform::scale (1.0f + 0.06f * e, 1.0f + 0.06f * e, cx, cy));
        highlightedKnob = hovered;
        renderCoverage (inkLayer.second, interior, scale, mode,
                        juce::AffineTransform::scale (0.94f + 0.06f * e, 0.94f + 0.06f * e, cx, cy));
        const int fadeIn = juce::roundToInt (256.0f * e);
        fade (inkLayer.coverage, 256 - fadeIn);
        layOver (inkLayer.coverage, inkLayer.second, fadeIn);
    }
    else
    {
        // Drawn straight on unless the strokes pile up: laying the coverage on
        // costs about as much as ten strokes save.
        buildMarks (mode, area);
        const auto glows = std::count_if (marks.begin(), marks.end(),
                                          [] (const figures::Mark& mark) { return mark.kind == figures::Mark::Kind::glow; });
        if (glows < coverageFromGlows)
        {
            drawMarks (g, theme.palette.teal);
            return;
        }
        renderCoverage (inkLayer.coverage, interior, scale, -1, {}); // the marks just built
    }
    compositeInk (g, interior, scale, theme.palette.teal);
}

void Visualizer::paint (juce::Graphics& g)
{
    const auto& palette = theme.palette;
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    // The panel around the interior; the interior is the cached background.
    const auto interior = juce::Rectangle<float> (1.5f, 1.5f, std::max (w - 3.0f, 0.0f), std::max (h - 3.0f, 0.0f)).toNearestInt();
    juce::Path rim;
    rim.addRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    rim.addRectangle (interior);
    rim.setUsingNonZeroWinding (false);
    g.setColour (palette.panel);
    g.fillPath (rim);
    juce::Path outline;
    outline.addRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 3.0f);
    g.setColour (palette.keyInk);
    g.strokePath (tolvar::ui::riso::rough (outline),
                  juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (interior);
        if (! interior.isEmpty())
            drawBackground (g, interior);

        const int m = shownMode >= 0 ? shownMode : currentMode();
        highlightedKnob = hoveredSlot (m);
        lineWeight = 1.1f * std::max (levelCarrier, levelModulator) + (highlightedKnob >= 0 ? 0.4f * hoverAmount : 0.0f);
        if (! interior.isEmpty())
            drawInk (g, interior, m);
    }

    g.setColour (palette.faint);
    g.setFont (theme.font (8.47f));
    g.drawText (modeLine, juce::Rectangle<float> (8.0f, h - 16.0f, w / 2.0f, 10.0f), juce::Justification::centredLeft);
    g.drawText (hintLine, juce::Rectangle<float> (w / 2.0f - 8.0f, h - 16.0f, w / 2.0f, 10.0f),
                juce::Justification::centredRight);
}
} // namespace fenn::ui
