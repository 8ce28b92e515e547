#pragma once

#include <juce_core/juce_core.h>

// One line of help for every host parameter, the editor's tooltip of its control,
// for descriptions outside the editor (the LV2 description), and the unit its
// value is in. Pure functions over
// static tables: any thread, owns nothing.
namespace fenn::params
{
// The help line of a parameter id: a mode knob's or type choice's hint from the
// mode table, otherwise this file's own table; empty for an unknown id.
juce::String help (const juce::String& id);

// The tooltip of LFO n's Shape, Rate or Depth knob ("lfo 1a wave shape"); empty
// for another suffix.
juce::String lfoKnobHelp (int lfo, const juce::String& suffix);

// What a parameter's plain value counts in, for hosts that show a unit.
enum class Unit
{
    none,      // a choice or a switch
    percent,   // 0..100 knobs
    decibel,   // volume
    midiNote,  // oscillator pitch
    cent,      // oscillator fine
    coefficient // the LFOs' 0..1 and -1..1 values
};
Unit unitOf (const juce::String& id);
} // namespace fenn::params
