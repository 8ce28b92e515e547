#pragma once

#include <juce_graphics/juce_graphics.h>

// Where everything sits on the editor's 560 x 560 design surface, and the texts
// the controls carry. Pure data, any thread. One scale transform fits the surface
// to the window, so nothing here depends on the window size.
namespace fenn::ui::layout
{
constexpr int designSize = 560;
constexpr int minWidth = 420;
constexpr int maxWidth = 1400;
constexpr int refreshMs = 33;
constexpr int tooltipDelayMs = 2000;
constexpr float dimmedAlpha = 0.35f;

struct Box
{
    int x, y, w, h;

    juce::Rectangle<int> at (int dx = 0) const noexcept { return { x + dx, y, w, h }; }
};

// x offset of LFO box b (0 left, 1 right) and of the knobs and scope of LFO n (1..4).
constexpr int boxX (int box) noexcept
{
    return 272 * box;
}
constexpr int lfoX (int lfoNumber) noexcept
{
    return lfoNumber % 2 == 0 ? 272 : 0;
}

constexpr Box title{ 12, 10, 320, 24 };
constexpr Box presetBar{ 348, 15, 200, 16 };
constexpr Box visualizer{ 12, 42, 536, 286 };
constexpr Box signature{ 440, 535, 100, 16 };
constexpr Box palettePanel{ 12, 42, 536, 185 };

struct PanelRow
{
    const char* title;
    int x, y, w;
    int lfoBox; // -1 for an ordinary panel
};
constexpr int panelHeight = 93;
constexpr PanelRow panels[] = {
    { "carrier", 12, 336, 192, -1 }, { "", 212, 336, 216, -1 },     { "output", 436, 336, 112, -1 },
    { "lfo 1", 12, 437, 264, 0 },    { "lfo 2", 284, 437, 264, 1 },
};

// Carrier panel.
constexpr Box pitchKnob{ 20, 364, 44, 57 };
constexpr Box fineKnob{ 68, 364, 44, 57 };
constexpr Box sourceSwitch{ 120, 372, 76, 14 };
constexpr Box oscShapeMenu{ 120, 390, 76, 16 };
constexpr Box swapButton{ 166, 344, 30, 14 };

// Mode panel: the mode menu, the type menu of the mode and up to four knobs.
constexpr Box modeMenu{ 220, 343, 116, 16 };
constexpr Box typeMenu{ 344, 343, 76, 16 };
constexpr Box modeKnob (int slot) noexcept
{
    return { 220 + 52 * slot, 364, 44, 57 };
}

// Output panel.
constexpr Box limitButton{ 514, 344, 26, 14 };
constexpr Box dryWetKnob{ 444, 364, 44, 57 };
constexpr Box volumeKnob{ 496, 364, 44, 57 };

// LFO boxes, relative to boxX / lfoX.
constexpr Box lfoShapeKnob{ 20, 465, 44, 57 };
constexpr Box lfoRateKnob{ 72, 465, 44, 57 };
constexpr Box lfoDepthKnob{ 124, 465, 44, 57 };
constexpr Box lfoScope{ 176, 465, 92, 44 };
constexpr Box pageSwitch{ 50, 445, 32, 14 };
constexpr Box polaritySwitch{ 126, 445, 36, 14 };
constexpr Box syncButton{ 166, 445, 30, 14 };
constexpr Box assignButton{ 200, 445, 34, 14 };
constexpr Box clearButton{ 238, 445, 30, 14 };

namespace text
{
constexpr const char* pluginName = "orvella lumen";
constexpr const char* separator = " \xc2\xb7 "; // " · " in UTF-8

constexpr const char* titleTip = "click to switch light and dark";
constexpr const char* titleAccessible = "orvella lumen, switch light or dark";
constexpr const char* signatureTip = "click to edit the colours";
constexpr const char* signatureAccessible = "tolvar.music, open the palette";

constexpr const char* pitchTip = "oscillator pitch";
constexpr const char* fineTip = "oscillator fine tune, in cents";
constexpr const char* sourceTip = "the carrier: the built-in oscillator, or the sidechain input";
constexpr const char* oscShapeTip =
    "oscillator shape, or noise. in the vocoder sine, triangle and saw become saw, pulse and noise";
constexpr const char* swapTip = "swap the inputs: the track becomes the carrier, the sidechain the modulator";
constexpr const char* modeTip = "what the plugin does to the sound";
constexpr const char* limitTip = "output limiter";
constexpr const char* dryWetTip = "balance between the track and the warped signal";
constexpr const char* volumeTip = "output level. above 0 db adds warm drive";

constexpr const char* pageTip = "this box holds two lfos. pick which one it shows";
constexpr const char* syncTip = "lock this lfo to the host tempo";
constexpr const char* assignTip = "click, then click knobs to assign them to this lfo";
constexpr const char* clearTip = "remove every knob from this lfo";
constexpr const char* polarityTip =
    "uni: the lfo pushes one way from where the knob sits (depth left of 0 pushes "
    "down). bi: it swings both ways around the knob";
} // namespace text
} // namespace fenn::ui::layout
