#pragma once

#include <juce_core/juce_core.h>

// One line of help for every host parameter, the text the editor's tooltips and
// the LV2 description both show, and the unit its value is in. Pure functions over
// static tables: any thread, owns nothing.
namespace fenn::params
{
// The help line of a parameter id: a mode knob's or type choice's hint from the
// mode table, otherwise this file's own table; empty for an unknown id.
juce::String help (const juce::String& id);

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
