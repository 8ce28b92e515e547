#include "Visualizer.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "lumen/vector/WideLanes.h"
#include "ui/Motion.h"
#include "ui/Riso.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Sixteen-lane vectors pass into the always-inlined blending step below.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fenn::ui
{
namespace
{
constexpr int timerMs = 33;
constexpr float fadeMs = 320.0f;
constexpr float hoverMs = 90.0f;
constexpr int grainCellPixels = 22;
// From this many points of glowing strokes on, a figure is drawn as coverage
// and laid on once (see InkLayer): long glows overlap enough that the raster's
// work and the one pass of ink cost less than JUCE stroking each (measured at
// 1400 px: six reverb rings of 97 points and more gain a fifth or more, the
// two filter curves of 221 come out even).
constexpr int coverageFromGlowPoints = 500;

int glowPoints (const fenn::ui::figures::Marks& marks)
{
    int points = 0;
    for (const auto& mark : marks)
        if (mark.kind == fenn::ui::figures::Mark::Kind::glow)
            for (juce::Path::Iterator it (mark.path); it.next();)
                ++points;
    return points;
}

// Four frames of white grain at twice the component size: per pixel a fresh
// random value over a coarse bilinear cloud of cells of 22 pixels, so the grain
// clumps a little. One linear congruential generator (seed 17) runs through all
// four frames, so the same size always gives the same frames.
std::array<juce::Image, 4> makeGrain (int width, int height)
{
    const int W = std::max (2 * width, 8), H = std::max (2 * height, 8);
    uint64_t state = 17;
    auto next = [&state]
    {
        state = state * 25214903917ull + 11ull;
        return std::min (
            static_cast<float> (static_cast<double> ((state >> 16) & 0xFFFFFFFFull) / 4294967296.0),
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
        hoverAmount =
            std::clamp (hoverAmount + (hoverActive ? 1.0f : -1.0f) * dt * 1000.0f / hoverMs, 0.0f, 1.0f);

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

const juce::Image& Visualizer::panelFrame (float scale, juce::Rectangle<int> interior)
{
    const auto& palette = theme.palette;
    const float opacity = grainOpacity (palette.panel);

    // Resampling a megapixel grain frame and blending it over the panel on every
    // paint costs more than most figures; instead each frame is laid over the
    // panel once per screen scale, at the screen's pixels, and painting it is a
    // copy.
    if (scale != background.scale || palette.panel != background.panel || opacity != background.opacity ||
        interior != background.area)
        background = { scale, palette.panel, opacity, interior, {} };

    auto& image = background.frames[static_cast<size_t> (grainIndex)];
    if (!image.isValid())
    {
        const int w =
            std::max (1, static_cast<int> (std::ceil (static_cast<float> (interior.getWidth()) * scale)));
        const int h =
            std::max (1, static_cast<int> (std::ceil (static_cast<float> (interior.getHeight()) * scale)));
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
    return image;
}

void Visualizer::blitAt (juce::Graphics& g, const juce::Image& image, float scale, juce::Point<float> at)
{
    // Under the inverse scale the image's pixels land on the screen's, and with
    // low resampling quality JUCE blits it at the nearest whole pixel.
    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated (at.x, at.y));
}

void Visualizer::blitInterior (juce::Graphics& g, const juce::Image& image, float scale,
                               juce::Rectangle<int> interior)
{
    blitAt (g, image, scale, interior.getPosition().toFloat());
}

void Visualizer::paintBorder (juce::Graphics& g, float w, float h, juce::Rectangle<int> interior,
                              const tolvar::ui::Theme& theme)
{
    const auto& palette = theme.palette;
    juce::Path rim;
    rim.addRoundedRectangle (juce::Rectangle<float> (w, h), 3.0f);
    rim.addRectangle (interior);
    rim.setUsingNonZeroWinding (false);
    g.setColour (palette.panel);
    g.fillPath (rim);
    juce::Path outline;
    outline.addRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 3.0f);
    g.setColour (palette.keyInk);
    g.strokePath (tolvar::ui::riso::rough (outline),
                  juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void Visualizer::drawBorder (juce::Graphics& g, juce::Rectangle<int> interior)
{
    const auto& palette = theme.palette;
    const float scale = screenScale (g);
    auto& b = border;
    if (scale != b.scale || palette.panel != b.panel || palette.keyInk != b.keyInk ||
        getLocalBounds() != b.bounds || interior != b.interior)
    {
        b = { scale, palette.panel, palette.keyInk, getLocalBounds(), interior, {}, {} };
        const int W = static_cast<int> (std::ceil (static_cast<float> (getWidth()) * scale));
        const int H = static_cast<int> (std::ceil (static_cast<float> (getHeight()) * scale));
        // The pixels the interior covers whole are painted over by it.
        const auto inner = interior.isEmpty()
                               ? juce::Rectangle<int>()
                               : juce::Rectangle<int>::leftTopRightBottom (
                                     static_cast<int> (std::ceil (static_cast<float> (interior.getX()) * scale)),
                                     static_cast<int> (std::ceil (static_cast<float> (interior.getY()) * scale)),
                                     static_cast<int> (std::floor (static_cast<float> (interior.getRight()) * scale)),
                                     static_cast<int> (std::floor (static_cast<float> (interior.getBottom()) * scale)));
        std::array<juce::Rectangle<int>, 4> areas;
        if (inner.isEmpty())
            areas[0] = { W, H };
        else
            areas = { juce::Rectangle<int> (0, 0, W, inner.getY()),
                      juce::Rectangle<int>::leftTopRightBottom (0, inner.getBottom(), W, H),
                      juce::Rectangle<int> (0, inner.getY(), inner.getX(), inner.getHeight()),
                      juce::Rectangle<int>::leftTopRightBottom (inner.getRight(), inner.getY(), W, inner.getBottom()) };
        for (size_t k = 0; k < areas.size(); ++k)
        {
            if (areas[k].isEmpty())
                continue;
            // Painted with a margin: JUCE's edge tables lose a little of a
            // pixel on the image's own edge.
            constexpr int margin = 2;
            const auto painted = areas[k].expanded (margin);
            juce::Image image (juce::Image::ARGB, painted.getWidth(), painted.getHeight(), true);
            {
                juce::Graphics strip (image);
                strip.addTransform (juce::AffineTransform::scale (scale).translated (
                    static_cast<float> (-painted.getX()), static_cast<float> (-painted.getY())));
                paintBorder (strip, static_cast<float> (getWidth()), static_cast<float> (getHeight()), interior,
                             theme);
            }
            b.at[k] = areas[k].getPosition();
            b.strips[k] = image.getClippedImage (areas[k].withPosition (margin, margin));
        }
    }
    for (size_t k = 0; k < b.strips.size(); ++k)
        if (b.strips[k].isValid())
            blitAt (g, b.strips[k], scale, b.at[k].toFloat() / scale);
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

void Visualizer::stroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float alpha,
                         float extra)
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
using Bytes16 = uint8_t __attribute__ ((vector_size (16)));

// The panel's bytes of sixteen pixels with the ink's over them by the cover
// (0..255), rounded as x / 255 in 16-bit lanes (the sum stays below 2^16):
// exact integer steps, so every width gives the same bytes.
template <typename Lanes> LUMEN_STEP void blendChunk (const uint8_t* from, uint8_t* to, Bytes16 cover, const uint8_t* ink)
{
    Bytes16 panel, pattern;
    std::memcpy (&panel, from, sizeof (panel));
    std::memcpy (&pattern, ink, sizeof (pattern));
    const Lanes c = __builtin_convertvector (cover, Lanes), full = Lanes{} + 255, half = Lanes{} + 128;
    const Lanes x = __builtin_convertvector (panel, Lanes) * (full - c) + __builtin_convertvector (pattern, Lanes) * c + half;
    const Bytes16 out = __builtin_convertvector ((x + (x >> 8)) >> 8, Bytes16);
    std::memcpy (to, &out, sizeof (out));
}

// A tile of the panel (RGB rows) with the ink over it by the coverage (rows of
// InkRaster::tileSize bytes), into the same place of the composed image. The
// ink's bytes repeat every three: ink holds 48 of them from a pixel's start.
template <typename Lanes>
LUMEN_STEP void blendTileIn (const uint8_t* from, int fromStride, uint8_t* to, int toStride, const uint8_t* cover,
                             int width, int height, const uint8_t* ink)
{
    for (int y = 0; y < height; ++y, from += fromStride, to += toStride, cover += InkRaster::tileSize)
    {
        int x = 0;
        for (; x + 16 <= width; x += 16)
        {
            Bytes16 c;
            std::memcpy (&c, cover + x, sizeof (c));
            // Each pixel's cover for its three bytes.
            const Bytes16 c0 = __builtin_shufflevector (c, c, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
            const Bytes16 c1 = __builtin_shufflevector (c, c, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
            const Bytes16 c2 =
                __builtin_shufflevector (c, c, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
            blendChunk<Lanes> (from + 3 * x, to + 3 * x, c0, ink);
            blendChunk<Lanes> (from + 3 * x + 16, to + 3 * x + 16, c1, ink + 16);
            blendChunk<Lanes> (from + 3 * x + 32, to + 3 * x + 32, c2, ink + 32);
        }
        for (; x < width; ++x)
            for (int k = 0; k < 3; ++k)
            {
                const int c = cover[x], v = from[3 * x + k] * (255 - c) + ink[k] * c + 128;
                to[3 * x + k] = static_cast<uint8_t> ((v + (v >> 8)) >> 8);
            }
    }
}

using Lanes16 = uint16_t __attribute__ ((vector_size (32)));

#if LUMEN_WIDE
LUMEN_WIDE_TARGET void blendTileWide (const uint8_t* from, int fromStride, uint8_t* to, int toStride,
                                      const uint8_t* cover, int width, int height, const uint8_t* ink)
{
    blendTileIn<Lanes16> (from, fromStride, to, toStride, cover, width, height, ink);
}
#endif

void blendTile (const uint8_t* from, int fromStride, uint8_t* to, int toStride, const uint8_t* cover, int width,
                int height, const uint8_t* ink, bool wide)
{
#if LUMEN_WIDE
    if (wide)
    {
        blendTileWide (from, fromStride, to, toStride, cover, width, height, ink);
        return;
    }
#endif
    juce::ignoreUnused (wide);
    blendTileIn<Lanes16> (from, fromStride, to, toStride, cover, width, height, ink);
}
} // namespace

void Visualizer::rasterise (int mode, const juce::AffineTransform& toPixels)
{
    auto& raster = inkLayer.raster;
    const float inkAlpha = theme.palette.teal.getFloatAlpha();
    if (mode >= 0)
        buildMarks (mode, figureArea (getWidth(), getHeight()));
    for (const auto& mark : marks)
    {
        const float alpha = std::clamp (mark.alpha, 0.0f, 1.0f) * inkAlpha;
        switch (mark.kind)
        {
        case figures::Mark::Kind::glow:
            // As stroke draws it: the glow, then the core over it.
            raster.stroke (mark.path, toPixels,
                           { lineWeight + mark.width + 5.0f, std::min (0.22f * mark.alpha, 1.0f) * inkAlpha },
                           { lineWeight + mark.width + 0.6f, alpha });
            break;
        case figures::Mark::Kind::line:
            raster.stroke (mark.path, toPixels, { mark.width, alpha });
            break;
        case figures::Mark::Kind::fill:
            raster.fill (mark.path, toPixels, alpha);
            break;
        }
    }
}

void Visualizer::layInk (const juce::Image& panel, juce::Colour ink)
{
    // The panel with the ink over it, straight into the composed image: the
    // tiles the raster inked blended, the others copied, in one walk of the
    // rows of tiles.
    auto& layer = inkLayer;
    if (!layer.composed.isValid() || layer.composed.getBounds() != panel.getBounds())
        layer.composed = juce::Image (juce::Image::RGB, panel.getWidth(), panel.getHeight(), false);
    const juce::Image::BitmapData from (panel, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (layer.composed, juce::Image::BitmapData::writeOnly);
    jassert (from.pixelStride == 3 && to.pixelStride == 3);

    // The ink's bytes in the order the panel keeps its pixels, sixteen pixels' worth.
    std::array<uint8_t, 48> inkBytes{};
    {
        juce::PixelRGB p;
        p.set (ink.withAlpha (1.0f).getPixelARGB());
        for (int x = 0; x < 16; ++x)
            std::memcpy (inkBytes.data() + 3 * x, &p, 3);
    }
    constexpr int tile = InkRaster::tileSize;
    auto& raster = layer.raster;
    const int across = raster.tilesAcross(), tiles = across * raster.tilesDown();
    // The tiles from first up to (not including) last, a row of tiles at a time.
    auto copyTiles = [&] (int first, int last)
    {
        while (first < last)
        {
            const int ty = first / across, end = std::min (last, (ty + 1) * across);
            const int x0 = (first % across) * tile, x1 = std::min (((end - 1) % across + 1) * tile, to.width);
            const int y0 = ty * tile, y1 = std::min (y0 + tile, to.height);
            for (int y = y0; y < y1; ++y)
                std::memcpy (to.getPixelPointer (x0, y), from.getPixelPointer (x0, y), static_cast<size_t> (3 * (x1 - x0)));
            first = end;
        }
    };
    const bool wide = lumen::simd::WideLanes();
    int next = 0; // the first tile not yet in the composed image
    raster.layDown (
        [&] (int tx, int ty, const uint8_t* cover)
        {
            const int t = ty * across + tx;
            copyTiles (next, t);
            const int x0 = tx * tile, y0 = ty * tile;
            blendTile (from.getPixelPointer (x0, y0), from.lineStride, to.getPixelPointer (x0, y0), to.lineStride,
                       cover, std::min (tile, to.width - x0), std::min (tile, to.height - y0), inkBytes.data(), wide);
            next = t + 1;
        });
    copyTiles (next, tiles);
}

void Visualizer::drawInterior (juce::Graphics& g, juce::Rectangle<int> interior, int mode)
{
    const float scale = screenScale (g);
    const auto& panel = panelFrame (scale, interior);
    const bool fading = transition < 1.0f && previousMode >= 0;
    const auto area = figureArea (getWidth(), getHeight());
    if (!fading)
    {
        // Drawn straight on unless the glows are long enough to pay for the
        // raster and the one pass of ink.
        buildMarks (mode, area);
        if (glowPoints (marks) < coverageFromGlowPoints)
        {
            blitInterior (g, panel, scale, interior);
            drawMarks (g, theme.palette.teal);
            return;
        }
    }

    // The raster's pixels are the panel image's.
    auto& raster = inkLayer.raster;
    raster.setSize (panel.getWidth(), panel.getHeight());
    // JUCE blits the panel at the whole pixel nearest to where it falls.
    const auto toPanel = juce::AffineTransform::scale (scale).translated (
        -std::floor (static_cast<float> (interior.getX()) * scale + 0.5f),
        -std::floor (static_cast<float> (interior.getY()) * scale + 0.5f));
    if (fading)
    {
        // Ease-out cubic: the old figure swells and fades, the new one grows in;
        // each is a layer of its own, and both are laid down in one pass.
        const float e = 1.0f - std::pow (1.0f - transition, 3.0f);
        const float cx = area.getCentreX(), cy = area.getCentreY();
        const int hovered = highlightedKnob;
        highlightedKnob = -1;
        raster.beginLayer (1.0f - e);
        rasterise (previousMode,
                   juce::AffineTransform::scale (1.0f + 0.06f * e, 1.0f + 0.06f * e, cx, cy).followedBy (toPanel));
        highlightedKnob = hovered;
        raster.beginLayer (e);
        rasterise (mode, juce::AffineTransform::scale (0.94f + 0.06f * e, 0.94f + 0.06f * e, cx, cy)
                             .followedBy (toPanel));
    }
    else
        rasterise (-1, toPanel); // the marks just built
    layInk (panel, theme.palette.teal);
    blitInterior (g, inkLayer.composed, scale, interior);
}

void Visualizer::paint (juce::Graphics& g)
{
    const auto& palette = theme.palette;
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    // The panel around the interior; the interior is the cached background.
    const auto interior =
        juce::Rectangle<float> (1.5f, 1.5f, std::max (w - 3.0f, 0.0f), std::max (h - 3.0f, 0.0f))
            .toNearestInt();
    drawBorder (g, interior);

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (interior);

        const int m = shownMode >= 0 ? shownMode : currentMode();
        highlightedKnob = hoveredSlot (m);
        lineWeight = 1.1f * std::max (levelCarrier, levelModulator) +
                     (highlightedKnob >= 0 ? 0.4f * hoverAmount : 0.0f);
        if (!interior.isEmpty())
            drawInterior (g, interior, m);
    }

    g.setColour (palette.faint);
    g.setFont (theme.font (8.47f));
    g.drawText (modeLine, juce::Rectangle<float> (8.0f, h - 16.0f, w / 2.0f, 10.0f),
                juce::Justification::centredLeft);
    g.drawText (hintLine, juce::Rectangle<float> (w / 2.0f - 8.0f, h - 16.0f, w / 2.0f, 10.0f),
                juce::Justification::centredRight);
}
} // namespace fenn::ui
