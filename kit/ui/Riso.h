#pragma once

#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// The risograph drawing vocabulary every view paints with: flat inks slightly
// out of register, a deterministic hand-drawn wobble, dot screens and grain.
// Everything is deterministic, so nothing shimmers between repaints. Message
// thread only (all callers paint); the two tile caches live for the process.
namespace tolvar::ui::riso
{
// Hash of an integer lattice point with two offsets, in [0, 1). 32-bit
// unsigned arithmetic that wraps.
float latticeHash (std::int32_t i, std::int32_t j, std::uint32_t ox, std::uint32_t oy);

// Smooth value noise at (u, v): the four lattice hashes around the point,
// blended with smoothstep weights; lattice indices wrap with `period`.
float valueNoise (float u, float v, int period, std::uint32_t ox, std::uint32_t oy);

// The path redrawn by hand: flattened, subdivided in 1.25-unit steps and every
// point displaced by at most `amplitude` on each axis, the same way for the same
// coordinates.
juce::Path rough (const juce::Path& path, float amplitude = 0.32f, float frequency = 0.42f);

// Strokes rough(path) 1 unit thick, curved joints and round caps, in the
// current colour.
void roughStroke (juce::Graphics& g, const juce::Path& path);

// Ink-offset fill: pink shifted by (+1.2, +1) under teal, both (w - 1.2, h - 1).
void inkOffset (juce::Graphics& g, juce::Rectangle<float> area, const Palette& palette, float corner);

// A rounded fill with a rough outline in `ink` half a unit inside its edge:
// the shape of panels, fields and "off" boxes.
void outlinedBox (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour ink,
                  float corner);

// A two-ink box: "on" is the ink-offset fill, "off" a field with a rough
// key-ink outline.
void box (juce::Graphics& g, juce::Rectangle<float> area, const Palette& palette, bool on, float corner);

// The 1024 x 1024 grain of a mode (fixed inks, not the user's), made once per
// process. Drawn at scale 0.5, so one tile covers 512 x 512 units.
const juce::Image& grainTile (bool light);

// Fills `area` with the grain of a mode, tile scaled by 0.5 from the origin.
void fillGrain (juce::Graphics& g, juce::Rectangle<float> area, bool light);

// A 5 x 5 dot screen at four times display resolution: N = round(spacing x 20)
// pixels square, dots of radius 4 x `radius`. Cached per (colour, spacing, radius).
const juce::Image& dotTile (juce::Colour colour, float spacing, float radius);

// Dots of `radius` every `spacing` units over `area`, aligned to the origin.
void fillDots (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float spacing = 2.4f,
               float radius = 0.5f);

// A dotted copy of the panel's rounded rectangle moved by (+2.5, +2.5).
void panelShadow (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float corner = 3.0f);

void tooltip (juce::Graphics& g, const juce::String& text, int width, int height, const juce::Font& font,
              const Palette& palette, juce::Justification justification = juce::Justification::centred);

void menuItem (juce::Graphics& g, juce::Rectangle<int> area, bool isSeparator, bool isActive,
               bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
               const juce::String& shortcutText, const juce::Font& font, const Palette& palette);

void menuBackground (juce::Graphics& g, int width, int height, const Palette& palette);

void textEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor,
                        const Palette& palette);
} // namespace tolvar::ui::riso
