#include "DemoInput.h"

#include <cmath>

namespace
{
double noteHz (int midi)
{
    return 440.0 * std::pow (2.0, (midi - 69) / 12.0);
}
} // namespace

juce::AudioBuffer<float> makeDemoInput (double sampleRate, double seconds)
{
    const int frames = static_cast<int> (std::round (seconds * sampleRate));
    juce::AudioBuffer<float> out (2, frames);
    out.clear();
    float* l = out.getWritePointer (0);
    float* r = out.getWritePointer (1);

    const double beat = 60.0 / 110.0; // 110 bpm
    const double step = beat / 4.0;   // sixteenth notes
    const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 }, { 52, 55, 59 } };
    const int bass[4] = { 45, 41, 43, 40 };
    uint32_t seed = 0x1234567u;

    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        const int s = static_cast<int> (t / step);
        const double ts = t - s * step;
        const int bar = (s / 16) % 4;

        // Arpeggio: a decaying two-oscillator pluck, panned by note.
        const int note = chords[bar][s % 3] + 12 * ((s / 3) % 2);
        const double f = noteHz (note);
        const double pluck = std::exp (-ts * 9.0)
                             * (0.6 * std::sin (2 * M_PI * f * ts) + 0.25 * std::sin (2 * M_PI * 2.01 * f * ts)
                                + 0.1 * (2.0 * std::fmod (f * ts, 1.0) - 1.0));
        const double pan = 0.5 + 0.35 * std::sin (s * 1.7);

        // Bass: a soft saw through a crude one-pole, one note per beat.
        const int b = static_cast<int> (t / beat);
        const double tb = t - b * beat;
        const double fb = noteHz (bass[(b / 4) % 4]);
        const double bassTone = 0.35 * std::exp (-tb * 2.5) * std::sin (2 * M_PI * fb * tb + 0.8 * std::sin (2 * M_PI * fb * tb));

        // Beat: a pitched-down kick on each beat and a noise hat off the beat.
        const double kick = 0.7 * std::exp (-tb * 22.0) * std::sin (2 * M_PI * (45.0 * tb + 90.0 * (1 - std::exp (-tb * 30.0)) / 30.0));
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const double white = static_cast<double> (seed & 0xFFFFFF) / 8388607.5 - 1.0;
        const double tHat = std::fmod (t + beat / 2, beat);
        const double hat = 0.12 * std::exp (-tHat * 60.0) * white;

        const double mono = bassTone + kick;
        l[i] = static_cast<float> (0.8 * (mono + pluck * (1 - pan) * 1.4 + hat * 0.8));
        r[i] = static_cast<float> (0.8 * (mono + pluck * pan * 1.4 + hat * 1.2));
    }

    // Leave headroom: the effects add level of their own.
    const float peak = out.getMagnitude (0, frames);
    if (peak > 0.0f)
        out.applyGain (0.5f / peak);

    // Short fades so the file starts and ends cleanly.
    const int fade = std::min (frames / 2, static_cast<int> (0.01 * sampleRate));
    out.applyGainRamp (0, fade, 0.0f, 1.0f);
    out.applyGainRamp (frames - fade, fade, 1.0f, 0.0f);
    return out;
}
