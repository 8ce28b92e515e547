#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's host parameters and the table of what each mode shows. Pure data
// and pure functions: callable from any thread, owns nothing but static tables.
namespace fenn
{
// Name of mode 0..9 ("meta", "frequency shifter", ...); empty outside that range.
juce::String modeName (int mode);

namespace params
{
constexpr int numModes = 10;
constexpr int numParameters = 66;

struct KnobDef
{
    const char* id;
    const char* label;
    const char* hint;
    float defaultValue; // on the knob's 0..100 scale
};

struct ModeDef
{
    int knobCount;
    KnobDef knobs[4];        // the first knobCount slots are used
    const char* choiceId;    // type-choice parameter, or nullptr
    const char* choiceHint;  // nullptr when choiceId is
};

// Row of the mode table; the mode is clamped to 0..9.
const ModeDef& modeDef (int mode);

// All host parameters, in host order. Called once per processor.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// Value texts. The length argument is the host's limit and is ignored.
juce::String integerText (float value, int maximumLength = 0);
juce::String noteText (float value, int maximumLength = 0);
float noteFromText (const juce::String& text);
// A typed number (leading-number semantics); the fallback when it is not finite.
float numberFromText (const juce::String& text, float fallback);
juce::String centsText (float value, int maximumLength = 0);
juce::String volumeText (float value, int maximumLength = 0);

// Texts of the metaAlgorithm and fsShift knobs for a value on the 0..100 scale;
// the editor shows them too.
juce::String algorithmText (float value, int maximumLength = 0);
juce::String shiftText (float value, int maximumLength = 0);

// Typed texts back to values, the inverses of the two texts above: an algorithm
// name ("diode", "fold → diode", "->" for the arrow) or a shift in Hz ("+150 hz")
// gives the knob value that shows it; anything else reads as a leading number.
// The result may lie outside 0..100; the parameter limits it.
float algorithmFromText (const juce::String& text);
float shiftFromText (const juce::String& text);

// The function a parameter reads typed text with, the one the host's text entry
// uses; null for parameters that read a plain leading number.
using TextToValue = float (*) (const juce::String&);
TextToValue textToValueFor (const juce::String& id);
} // namespace params
} // namespace fenn
