/*
 * Feeds test audio to a real processor without a plugin host. Parameters are set first, then
 * prepare and run, which overwrites the caller's vectors with the output. Successive runs continue
 * from the processor's existing state. The generators are deterministic, so separate renders can
 * be compared sample for sample.
 */
#pragma once

#include <cmath>
#include <vector>

#include "PluginProcessor.h"

// Drives one processor the way a host does: set parameters in their own units,
// prepare, then feed stereo audio in blocks of a repeating size pattern.
namespace testing_support
{
struct ProcessorHarness
{
    OrvellaProcessor processor;
    juce::MidiBuffer midi;

    // An unknown id records a fatal failure but returns from this method alone; the calling test
    // goes on.
    void set (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float get (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    void prepare (double rate, int block = 4096) { processor.prepareToPlay (rate, block); }

    // Processes left/right in place (they come back as the output), cutting them
    // into blocks following the pattern; sidechain channels ride along when given.
    void run (std::vector<float>& left, std::vector<float>& right, const std::vector<int>& pattern,
              const std::vector<std::vector<float>>* sidechain = nullptr)
    {
        const int sc = sidechain != nullptr ? static_cast<int> (sidechain->size()) : 0;
        const int mainIn = processor.getMainBusNumInputChannels();
        // At least two channels, since the output is read from channels 0 and 1 even with a mono
        // input.
        const int channels = std::max (2, mainIn + sc);
        juce::AudioBuffer<float> buffer (channels, 4096);
        size_t p = 0, k = 0;
        while (p < left.size())
        {
            // Pattern entries must be positive, as a zero would never advance p. With {256, 17,
            // 100}, 600 samples run as 256, 17, 100, 227.
            const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (pattern[k++ % pattern.size()]), left.size() - p));
            buffer.setSize (channels, n, false, false, true);
            // Removes the previous block's output from channels that get no input below.
            buffer.clear();
            std::copy (left.begin() + static_cast<long> (p), left.begin() + static_cast<long> (p) + n, buffer.getWritePointer (0));
            if (mainIn > 1)
                std::copy (right.begin() + static_cast<long> (p), right.begin() + static_cast<long> (p) + n, buffer.getWritePointer (1));
            for (int c = 0; c < sc; ++c)
            {
                // Each sidechain vector must be at least as long as left.
                const auto& src = (*sidechain)[static_cast<size_t> (c)];
                std::copy (src.begin() + static_cast<long> (p), src.begin() + static_cast<long> (p) + n,
                           buffer.getWritePointer (mainIn + c));
            }
            processor.processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, left.begin() + static_cast<long> (p));
            std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, right.begin() + static_cast<long> (p));
            p += static_cast<size_t> (n);
        }
    }
};

inline std::vector<float> noise (size_t n, float level, unsigned seed = 1)
{
    std::vector<float> x (n);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits, scaled, lie in [-level, level): seed 0 first gives about -0.528 *
        // level.
        v = level * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

inline std::vector<float> sine (size_t n, double freq, double rate, float level)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = level * static_cast<float> (std::sin (2.0 * M_PI * freq * static_cast<double> (i) / rate));
    return x;
}
} // namespace testing_support
