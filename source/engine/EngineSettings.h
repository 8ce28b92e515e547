#pragma once

#include "engine/Mode.h"

// The per-chunk snapshot of what the engine needs, built by the processor on the
// audio thread and translated into the modulator's parameters once per block.
// Every value is finite: outside values (state, typed text, host position) are
// checked where they enter the plug-in, and the engine does not check again.
namespace fenn
{
struct EngineSettings
{
    int mode = 0;                    // plug-in mode index 0..9, see Mode
    float knobs[4] = { 0, 0, 0, 0 }; // knob values 0..1, 0 for an empty slot
    int type = 0;                    // the mode's type choice, 0 without one
    bool oscillatorOn = true;        // carrier source is the oscillator
    int oscillatorShape = 0;         // 0 sine .. 4 pink noise
    float note = 48.0f;              // semitones, 69 is 440 Hz
};
} // namespace fenn
