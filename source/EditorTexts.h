#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The texts the editor composes itself: the value texts of the LFO knobs and the
// two status lines under the visualizer. Pure functions, any thread.
namespace fenn::ui
{
// LFO knob value texts, from the parameters' raw values.
juce::String lfoShapeText (float shape);            // the wave frame's name
juce::String lfoRateText (float rate, bool synced); // "0.46 hz", or "1/4" when synced
juce::String lfoDepthText (float depth);            // -100 .. 100, no unit

// What a user types into an LFO knob, read in the forms the texts above write,
// back to the parameter's raw value (shape and rate 0..1, depth -1..1). Nothing
// for text that is not such a form or not finite; values beyond the knob's
// travel clamp to its ends.
std::optional<float> lfoShapeFromText (const juce::String&);             // a frame name, any case
std::optional<float> lfoRateFromText (const juce::String&, bool synced); // "0.46 hz" or "0.46"; "1/4"
std::optional<float> lfoDepthFromText (const juce::String&);             // "25" -> 0.25, "%" allowed

// What the status lines need to know, read once per refresh.
struct StatusInputs
{
    int mode = 0;   // raw mode, rounded
    int source = 0; // raw source, rounded: 0 osc, 1 sidechain
    bool swap = false;
    bool sidechainConnected = false;
    int armedLfo = 0;          // 0 none, else 1..4
    juce::String oscShapeText; // value text of oscShape
    juce::String detailText;   // what follows the mode name, empty for none
};

// The mode name and its most telling setting: "meta · fold → diode".
juce::String modeLine (const StatusInputs&);
// The routing of the inputs, or what an armed LFO is waiting for.
juce::String hintLine (const StatusInputs&);

// Modes whose engine works on a carrier and a modulator instead of left and right.
bool usesCarrier (int mode) noexcept;
} // namespace fenn::ui
