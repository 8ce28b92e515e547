#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace tolvar
{
// The number a stored value holds: a finite number, or a text that is one
// decimal number and nothing else (blanks aside). Nothing for "nan", "inf",
// empty or other text. Any thread.
std::optional<double> finiteNumber (const juce::var& value);

// A copy of a loaded parameter tree (root type and attributes as they stand)
// that is safe to hand to replaceState: children that are not PARAM elements
// are dropped, so nothing but PARAM children can set a parameter; every PARAM
// child naming a parameter of the tree holds a finite value inside that
// parameter's range (its default when the stored value is no finite number);
// PARAM children naming no parameter are kept as they are. The one place where
// stored parameter values are checked. Message thread (reads the parameters).
juce::ValueTree checkedParameterTree (const juce::ValueTree& loaded,
                                      juce::AudioProcessorValueTreeState& apvts);
} // namespace tolvar
