#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <variant>

// Reads a value typed for one parameter, strictly: a choice by its name or its
// index, a switch by on/off, a knob by a plain number in its own units, a number
// with one of the units its display texts carry ("-6 db"), or one of its display
// texts ("c3", "diode", "+150 hz") through the text-to-value function the host's
// text entry uses. Any thread that may read the parameter.
namespace render
{
struct ParameterValue
{
    float value; // in the parameter's own units (choice index, 0/1, knob value)
};

struct ParameterTextError
{
    juce::String message; // one line, names the parameter and what it accepts
};

std::variant<ParameterValue, ParameterTextError> readParameterText (juce::RangedAudioParameter& parameter,
                                                                    const juce::String& text);

// Every text a choice or switch accepts, or for a knob a short description of
// what it accepts, for --list-parameters.
juce::String acceptedTexts (juce::RangedAudioParameter& parameter);
} // namespace render
