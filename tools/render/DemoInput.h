#pragma once

#include <juce_core/juce_core.h>

// A short stereo phrase made from scratch for the demo renders: a plucked
// arpeggio over a bass line with a simple beat, so every mode has something
// tonal, something percussive and some stereo movement to work on. Made block
// by block, so a long phrase needs no more memory than a short one. One thread.
class DemoPhrase
{
public:
    DemoPhrase (double sampleRate, double seconds);

    juce::int64 length() const noexcept { return frames; }
    // The next n frames (fewer at the end); returns how many were made.
    int next (float* left, float* right, int n);

private:
    void raw (juce::int64 i, double& left, double& right) noexcept;

    double rate;
    juce::int64 frames, fade, position = 0;
    double gain = 1.0;
    uint32_t seed = 0x1234567u;
};
