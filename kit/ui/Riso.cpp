/*
 * Draws the printed look: wobbly ink outlines, misregistered two-colour fills, paper grain and
 * dotted shadows, plus the menu, tooltip and text field parts built from them. Both the wobble and
 * the grain come from valueNoise, which depends only on its arguments, so a repaint gives the same
 * picture. Outlines go through rough before they are stroked. Grain and dots are rendered once
 * into tiles kept in static caches without a lock, so those calls belong on one thread.
 */
#include "ui/Riso.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

namespace tolvar::ui::riso
{
namespace
{
constexpr float roughStep = 1.25f; // subdivision length of rough(): fixed wobble frequency
constexpr float flatness = 0.09f;  // flattening tolerance of rough()
constexpr int roughPeriod = 4096;
constexpr int grainSize = 1024;

// The % operator keeps the sign, so a negative remainder is lifted back into range: wrap (-1,
// 4096) gives 4095. period must be positive.
int wrap (std::int64_t i, int period)
{
    auto m = static_cast<int> (i % period);
    return m < 0 ? m + period : m;
}

float clamp01 (float x)
{
    return std::clamp (x, 0.0f, 1.0f);
}

juce::PathStrokeType roughStrokeType()
{
    return juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

juce::Path roundedRect (float x, float y, float w, float h, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (x, y, w, h, corner);
    return p;
}

juce::Point<float> displaced (float x, float y, float amplitude, float frequency)
{
    // Noise in 0 to 1 becomes a shift of at most amplitude either way: with amplitude 0.5, a =
    // 0.75 moves x by 0.25. The second call uses other offsets, so x and y move independently.
    const float a = valueNoise (frequency * x, frequency * y, roughPeriod, 393, 2931);
    const float b = valueNoise (frequency * x + 40.0f, frequency * y + 17.0f, roughPeriod, 655, 4885);
    return { x + amplitude * 2.0f * (a - 0.5f), y + amplitude * 2.0f * (b - 0.5f) };
}

juce::Image makeGrain (bool light)
{
    const float intensity = light ? 0.6f : 0.5f;
    const juce::Colour ink (light ? 0xff24263a : 0xffece6d8);
    const juce::Colour pink (light ? 0xffff4fa3 : 0xffff6db4);

    juce::Image image (juce::Image::ARGB, grainSize, grainSize, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < grainSize; ++y)
    {
        for (int x = 0; x < grainSize; ++x)
        {
            const auto fx = static_cast<float> (x), fy = static_cast<float> (y);
            const float n1 = valueNoise (0.65f * fx, 0.65f * fy, 665, 1441, 10747);
            const float n2 = valueNoise (1.3f * fx, 1.3f * fy, 1331, 1572, 11724);
            // Medium noise leaves a faint grain: a mix of 0.5 gives 0.08, and below about 0.406
            // this layer adds none.
            const float g = clamp01 ((n1 * 0.62f + n2 * 0.38f - 0.5f) * 0.85f + 0.08f);
            // Only the peaks survive: s1 is zero up to noise 0.955 and full from about 0.997. Its
            // period is the number of lattice cells across the tile, 0.25 * 1024 = 256, so the
            // pattern continues over the tile's edge.
            const float s1 =
                clamp01 ((valueNoise (0.25f * fx, 0.25f * fy, 256, 2751, 20517) - 0.955f) * 24.0f);
            const float s2 =
                clamp01 ((valueNoise (0.225f * fx, 0.225f * fy, 230, 655, 4885) - 0.945f) * 22.0f);

            const float m = std::max (g, s2);
            const bool speck = s1 > m;
            const float alpha = intensity * (speck ? s1 : m);
            const auto a8 = alpha <= 0.0f   ? juce::uint8 (0)
                            : alpha >= 1.0f ? juce::uint8 (255)
                                            : static_cast<juce::uint8> (std::lround (alpha * 255.0f));
            data.setPixelColour (x, y, (speck ? pink : ink).withAlpha (a8));
        }
    }
    return image;
}

// The pattern is anchored at the origin of the coordinates in use, not at the filled area, so
// neighbouring fills with the same tile join without a seam.
juce::FillType tiled (const juce::Image& tile, float scale)
{
    juce::FillType fill (tile, juce::AffineTransform::scale (scale));
    fill.setOpacity (1.0f);
    return fill;
}
} // namespace

float latticeHash (std::int32_t i, std::int32_t j, std::uint32_t ox, std::uint32_t oy)
{
    // Unsigned arithmetic wraps by definition, so negative coordinates and overflow are well
    // defined. The low 24 bits fit a float exactly, and dividing by 2^24 keeps the result from 0
    // up to but not including 1.
    std::uint32_t h = (static_cast<std::uint32_t> (i) + ox) * 374761393u +
                      (static_cast<std::uint32_t> (j) + oy) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float> (h & 0xFFFFFFu) / 16777216.0f;
}

// Blends the hashes of the four lattice corners around the point. The smoothed weights have zero
// slope at the corners, so cells join without creases: a fraction of 0.25 weighs 0.0625 * 2.5 =
// 0.15625. Corner indices wrap at period, which makes the noise repeat there.
float valueNoise (float u, float v, int period, std::uint32_t ox, std::uint32_t oy)
{
    const float fi = std::floor (u), fj = std::floor (v);
    const float fu = u - fi, fv = v - fj;
    const float su = fu * fu * (3.0f - 2.0f * fu);
    const float sv = fv * fv * (3.0f - 2.0f * fv);
    const auto i = static_cast<std::int64_t> (fi), j = static_cast<std::int64_t> (fj);
    const int i0 = wrap (i, period), i1 = wrap (i + 1, period);
    const int j0 = wrap (j, period), j1 = wrap (j + 1, period);
    const float a = latticeHash (i0, j0, ox, oy), b = latticeHash (i1, j0, ox, oy);
    const float c = latticeHash (i0, j1, ox, oy), d = latticeHash (i1, j1, ox, oy);
    const float top = a + (b - a) * su;
    const float bottom = c + (d - c) * su;
    return top + (bottom - top) * sv;
}

// Flattens the path, cuts its lines into short pieces and moves each point by the noise at its
// place. Coinciding points move alike, so a closed outline still meets at its start.
juce::Path rough (const juce::Path& path, float amplitude, float frequency)
{
    juce::Path out;
    juce::PathFlatteningIterator it (path, juce::AffineTransform(), flatness);
    bool open = false;
    while (it.next())
    {
        // The iterator numbers the lines within each sub-path; 0 starts one.
        if (it.subPathIndex == 0)
        {
            out.startNewSubPath (displaced (it.x1, it.y1, amplitude, frequency));
            open = true;
        }
        const float dx = it.x2 - it.x1, dy = it.y2 - it.y1;
        const float length = std::sqrt (dx * dx + dy * dy);
        // Pieces are at most roughStep long: a line of 3 becomes ceil (2.4) = 3 pieces of 1. The
        // minimum of 1 also avoids dividing by zero for a line of no length.
        const int n = std::max (1, static_cast<int> (std::ceil (length / roughStep)));
        for (int k = 1; k <= n; ++k)
        {
            const float t = static_cast<float> (k) / static_cast<float> (n);
            out.lineTo (displaced (it.x1 + t * dx, it.y1 + t * dy, amplitude, frequency));
        }
        if (it.closesSubPath && open)
        {
            out.closeSubPath();
            open = false;
        }
    }
    return out;
}

void roughStroke (juce::Graphics& g, const juce::Path& path)
{
    g.strokePath (rough (path), roughStrokeType());
}

void inkOffset (juce::Graphics& g, juce::Rectangle<float> area, const Palette& palette, float corner)
{
    const float w = std::max (area.getWidth() - 1.2f, 0.0f);
    const float h = std::max (area.getHeight() - 1.0f, 0.0f);
    g.setColour (palette.pink);
    g.fillRoundedRectangle (area.getX() + 1.2f, area.getY() + 1.0f, w, h, corner);
    g.setColour (palette.teal);
    g.fillRoundedRectangle (area.getX(), area.getY(), w, h, corner);
}

void outlinedBox (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour ink,
                  float corner)
{
    g.setColour (fill);
    g.fillRoundedRectangle (area, corner);
    g.setColour (ink);
    roughStroke (g,
                 roundedRect (area.getX() + 0.5f, area.getY() + 0.5f, std::max (area.getWidth() - 1.0f, 0.0f),
                              std::max (area.getHeight() - 1.0f, 0.0f), corner));
}

void box (juce::Graphics& g, juce::Rectangle<float> area, const Palette& palette, bool on, float corner)
{
    if (on)
    {
        inkOffset (g, area, palette, corner);
        return;
    }
    outlinedBox (g, area, palette.field, palette.keyInk, corner);
}

const juce::Image& grainTile (bool light)
{
    // 1024 * 1024 pixels with four noise calls each are computed on first use per mode, so the
    // first paint pays for it and later ones reuse the tile.
    static std::array<juce::Image, 2> cache;
    auto& tile = cache[light ? 1 : 0];
    if (!tile.isValid())
        tile = makeGrain (light);
    return tile;
}

void fillGrain (juce::Graphics& g, juce::Rectangle<float> area, bool light)
{
    g.setFillType (tiled (grainTile (light), 0.5f));
    g.fillRect (area);
}

const juce::Image& dotTile (juce::Colour colour, float spacing, float radius)
{
    using Key = std::tuple<juce::uint32, int, int>;
    static std::map<Key, juce::Image> cache;
    // Rounded to hundredths so that tiny float differences rarely split the cache: spacing 2.0 and
    // radius 0.62 become 200 and 62. Entries are not removed and map nodes don't move, so a
    // returned reference stays valid.
    const Key key{ colour.getARGB(), static_cast<int> (std::lround (spacing * 100.0f)),
                   static_cast<int> (std::lround (radius * 100.0f)) };
    if (auto found = cache.find (key); found != cache.end())
        return found->second;

    // Tiles are drawn at four times size for the 0.25 scale in the fills, five dots each way.
    // Rounding over five cells keeps the spacing closer: 2.0 gives 40 pixels; 1.33 gives 26.6, so
    // 27 and cells of 5.4.
    const int n = std::max (1, static_cast<int> (std::lround (spacing * 4.0f * 5.0f)));
    juce::Image image (juce::Image::ARGB, n, n, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.setColour (colour);
        const float cell = static_cast<float> (n) / 5.0f;
        const float r = radius * 4.0f;
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i)
            {
                const float cx = cell * (static_cast<float> (i) + 0.5f);
                const float cy = cell * (static_cast<float> (j) + 0.5f);
                g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
            }
    }
    return cache.emplace (key, std::move (image)).first->second;
}

void fillDots (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float spacing,
               float radius)
{
    if (g.isClipEmpty())
        return;
    juce::Path p;
    p.addRectangle (area);
    g.setFillType (tiled (dotTile (colour, spacing, radius), 0.25f));
    g.fillPath (p);
}

void panelShadow (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float corner)
{
    juce::Path p;
    // Once the panel is painted on top, only the strip shifted out at the right and bottom stays
    // visible.
    p.addRoundedRectangle (area.translated (2.5f, 2.5f), corner);
    g.setFillType (tiled (dotTile (colour, 2.0f, 0.62f), 0.25f));
    g.fillPath (p);
}

void tooltip (juce::Graphics& g, const juce::String& text, int width, int height, const juce::Font& font,
              const Palette& palette, juce::Justification justification)
{
    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    g.setColour (palette.field);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);
    g.setColour (palette.keyInk);
    roughStroke (g, roundedRect (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 2.0f));
    g.setColour (palette.fieldText);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (7.0f, 0.0f, w - 14.0f, h), justification, true);
}

void menuItem (juce::Graphics& g, juce::Rectangle<int> area, bool isSeparator, bool isActive,
               bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
               const juce::String& shortcutText, const juce::Font& font, const Palette& palette)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (isSeparator)
    {
        const float cy = static_cast<float> (y + h / 2) + 0.5f;
        const juce::Line<float> line (static_cast<float> (x + 6), cy, static_cast<float> (x + w - 6), cy);
        // A separator narrower than its two 6-pixel margins would run backwards: at w = 10 it goes
        // from x + 6 to x + 4, so nothing is drawn.
        if (line.getLength() < 0.1f || line.getEndX() < line.getStartX())
            return;
        const float dashes[] = { 2.0f, 1.5f };
        g.setColour (palette.keyInk.withAlpha (juce::uint8 (0x66)));
        g.drawDashedLine (line, dashes, 2, 1.0f);
        return;
    }

    const bool lit = isActive && isHighlighted;
    if (lit)
        inkOffset (g,
                   juce::Rectangle<float> (static_cast<float> (x + 3), static_cast<float> (y + 1),
                                           static_cast<float> (std::max (w - 6, 0)),
                                           static_cast<float> (std::max (h - 2, 0))),
                   palette, 1.0f);
    const auto textColour = lit ? palette.onInk : isActive ? palette.fieldText : palette.faint;

    int textWidth = std::max (w - 20, 0);
    // The tick or arrow column takes 12 pixels and the width stops at zero: w = 100 leaves 80,
    // then 68.
    if (isTicked || hasSubMenu)
        textWidth -= std::min (textWidth, 12);
    const juce::Rectangle<int> textArea (x + 10, y, textWidth, h);
    g.setFont (font);
    if (shortcutText.isNotEmpty())
    {
        g.setColour (lit ? palette.onInk : palette.faint);
        g.drawText (shortcutText, textArea, juce::Justification::centredRight, true);
    }
    g.setColour (textColour);
    g.drawText (text, textArea, juce::Justification::centredLeft, true);

    const auto ex = static_cast<float> (x + w - 12);
    const auto cy = static_cast<float> (y + h / 2);
    // An item with both a submenu and a tick shows the arrow only, since they share the same
    // place.
    if (hasSubMenu)
    {
        juce::Path chevron;
        chevron.startNewSubPath (ex - 1.5f, cy - 3.0f);
        chevron.lineTo (ex + 1.5f, cy);
        chevron.lineTo (ex - 1.5f, cy + 3.0f);
        g.setColour (textColour);
        g.strokePath (chevron,
                      juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    else if (isTicked)
    {
        const juce::Rectangle<float> dot (ex - 2.5f, cy - 2.5f, 5.0f, 5.0f);
        // On the ink fill, which is teal itself, a teal dot would not show, so it takes onInk.
        if (lit)
        {
            g.setColour (palette.onInk);
            g.fillEllipse (dot);
        }
        else
        {
            g.setColour (palette.pink);
            g.fillEllipse (dot.translated (0.9f, 0.7f));
            g.setColour (palette.teal);
            g.fillEllipse (dot);
        }
    }
}

void menuBackground (juce::Graphics& g, int width, int height, const Palette& palette)
{
    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    g.setColour (palette.panel);
    g.fillRect (0.0f, 0.0f, w, h);
    fillGrain (g, { 0.0f, 0.0f, w, h }, palette.light);
    g.setColour (palette.keyInk);
    roughStroke (g, roundedRect (0.75f, 0.75f, std::max (w - 1.5f, 0.0f), std::max (h - 1.5f, 0.0f), 1.0f));
}

void textEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor,
                        const Palette& palette)
{
    if (!editor.isEnabled())
        return;
    // A focused read-only editor keeps the ordinary outline, so teal marks a field that accepts
    // typing.
    const bool focused = editor.hasKeyboardFocus (true) && !editor.isReadOnly();
    g.setColour (focused ? palette.teal : palette.keyInk);
    roughStroke (g, roundedRect (0.5f, 0.5f, std::max (static_cast<float> (width) - 1.0f, 0.0f),
                                 std::max (static_cast<float> (height) - 1.0f, 0.0f), 1.5f));
}
} // namespace tolvar::ui::riso
