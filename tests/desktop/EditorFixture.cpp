/*
 * Feeds the processor stereo blocks of a 220 Hz sine until told to stop, and publishes block
 * count, allocation count and longest time through atomics. The first block runs before the
 * counter exists and is not timed, so one-time set-up shows in neither figure.
 */
#include "EditorFixture.h"

#include "support/AllocationCounter.h"

#include <chrono>

void AudioThread::run()
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    double phase = 0.0;
    auto fill = [&]
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v = static_cast<float> (0.3 * std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
    };
    fill();
    processor.processBlock (buffer, midi);
    ++blocks;

    testing_support::AllocationCounter allocations;
    while (running)
    {
        fill();
        // The clock starts after fill, so only processBlock is measured.
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (took.count() > longestBlockMs.load())
            longestBlockMs = took.count();
        allocationsAfterFirstBlock = static_cast<long> (allocations.count());
        ++blocks;
        // Roughly the pace of a host: 256 samples at 48 kHz.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}
