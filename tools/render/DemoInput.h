#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A short stereo phrase made from scratch for the demo renders: a plucked
// arpeggio over a bass line with a simple beat, so every mode has something
// tonal, something percussive and some stereo movement to work on.
juce::AudioBuffer<float> makeDemoInput (double sampleRate, double seconds);
