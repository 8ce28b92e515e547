#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// The geometry of the visualizer's ten figures, apart from any component so that
// a figure can be built, looked at and measured on its own. Pure functions: any
// thread, no state; the visualizer calls them from paint on the message thread.
namespace fenn::ui::figures
{
// What a figure reads, gathered once per paint.
struct Inputs
{
    juce::Rectangle<float> area;   // the figure rectangle (a, b, c, d)
    std::array<float, 4> knobs {}; // the mode's knobs in slot order, 0..1 with their LFO movement
    int knobCount = 0;             // slots the mode has; the others read 0
    float type = 0.0f;             // the mode's type choice as its index
    bool hasType = false;
    float levelOut = 0.0f, levelCarrier = 0.0f, levelModulator = 0.0f;
    float hover = 0.0f;   // how far the hover highlight has faded in, 0..1
    int highlighted = -1; // slot of the hovered knob, or -1
    float phase = 0.0f;   // the animation clock
    float tapePosition = 0.0f;
    float orbitAngle = 0.0f;
};

// One thing drawn in the figure's ink at an opacity.
struct Mark
{
    enum class Kind
    {
        glow, // drawn by the visualizer's stroke: a soft halo and a core line
        line, // a plain stroke of the given width
        fill  // a filled shape
    };

    Kind kind;
    juce::Path path;
    float alpha;
    float width; // glow: extra width over the line weight; line: the width; fill: unused
};

using Marks = std::vector<Mark>;

// Appends the figure of mode 0..9 to out; other modes add nothing.
void build (int mode, const Inputs& in, Marks& out);

// The filter responses of the stereo filter (dual false) and the dual filter.
void buildFilters (bool dual, const Inputs& in, Marks& out);
} // namespace fenn::ui::figures
