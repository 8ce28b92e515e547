#include "DemoInput.h"

#include <cmath>

namespace
{
double noteHz (int midi)
{
    return 440.0 * std::pow (2.0, (midi - 69) / 12.0);
}

constexpr uint32_t firstSeed = 0x1234567u;
} // namespace

DemoPhrase::DemoPhrase (double sampleRate, double seconds)
    : rate (sampleRate), frames (static_cast<juce::int64> (std::round (seconds * sampleRate)))
{
    // Leave headroom: the effects add level of their own. The peak comes from a
    // first pass over the whole phrase, made and dropped sample by sample.
    double peak = 0.0;
    for (juce::int64 i = 0; i < frames; ++i)
    {
        double l, r;
        raw (i, l, r);
        peak = std::max ({ peak, std::abs (static_cast<double> (static_cast<float> (0.8 * l))),
                           std::abs (static_cast<double> (static_cast<float> (0.8 * r))) });
    }
    if (peak > 0.0)
        gain = 0.5 / peak;
    seed = firstSeed;
    // Short fades so the file starts and ends cleanly.
    fade = std::min<juce::int64> (frames / 2, static_cast<juce::int64> (0.01 * sampleRate));
}

void DemoPhrase::raw (juce::int64 index, double& left, double& right) noexcept
{
    const double beat = 60.0 / 110.0; // 110 bpm
    const double step = beat / 4.0;   // sixteenth notes
    static const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 }, { 52, 55, 59 } };
    static const int bass[4] = { 45, 41, 43, 40 };

    const double t = static_cast<double> (index) / rate;
    const int s = static_cast<int> (t / step);
    const double ts = t - s * step;
    const int bar = (s / 16) % 4;

    // Arpeggio: a decaying two-oscillator pluck, panned by note.
    const int note = chords[bar][s % 3] + 12 * ((s / 3) % 2);
    const double f = noteHz (note);
    const double pluck = std::exp (-ts * 9.0) *
                         (0.6 * std::sin (2 * M_PI * f * ts) + 0.25 * std::sin (2 * M_PI * 2.01 * f * ts) +
                          0.1 * (2.0 * std::fmod (f * ts, 1.0) - 1.0));
    const double pan = 0.5 + 0.35 * std::sin (s * 1.7);

    // Bass: a soft saw through a crude one-pole, one note per beat.
    const int b = static_cast<int> (t / beat);
    const double tb = t - b * beat;
    const double fb = noteHz (bass[(b / 4) % 4]);
    const double bassTone =
        0.35 * std::exp (-tb * 2.5) * std::sin (2 * M_PI * fb * tb + 0.8 * std::sin (2 * M_PI * fb * tb));

    // Beat: a pitched-down kick on each beat and a noise hat off the beat.
    const double kick = 0.7 * std::exp (-tb * 22.0) *
                        std::sin (2 * M_PI * (45.0 * tb + 90.0 * (1 - std::exp (-tb * 30.0)) / 30.0));
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const double white = static_cast<double> (seed & 0xFFFFFF) / 8388607.5 - 1.0;
    const double tHat = std::fmod (t + beat / 2, beat);
    const double hat = 0.12 * std::exp (-tHat * 60.0) * white;

    const double mono = bassTone + kick;
    left = mono + pluck * (1 - pan) * 1.4 + hat * 0.8;
    right = mono + pluck * pan * 1.4 + hat * 1.2;
}

int DemoPhrase::next (float* left, float* right, int n)
{
    const auto count = static_cast<int> (std::min<juce::int64> (n, frames - position));
    for (int k = 0; k < count; ++k, ++position)
    {
        double l, r;
        raw (position, l, r);
        double g = gain;
        if (position < fade)
            g *= static_cast<double> (position) / static_cast<double> (fade);
        else if (position >= frames - fade)
            g *= 1.0 - static_cast<double> (position - (frames - fade)) / static_cast<double> (fade);
        left[k] = static_cast<float> (static_cast<float> (0.8 * l) * g);
        right[k] = static_cast<float> (static_cast<float> (0.8 * r) * g);
    }
    return count;
}
