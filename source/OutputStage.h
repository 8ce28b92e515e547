#pragma once

#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

namespace fenn
{
// The DC blocker (one pole at 0.9995 over input differences) and the limiter
// (instant attack, exponential release, ceiling 0.89), stretch by stretch,
// with their state carried over. A non-finite input counts as 0, a non-finite
// result is written as 0, and a non-finite state (finite input near the float
// limit can overflow) is put back to 0 at the end of every fourth sample.
//
// The two serial chains, the pole and the envelope, run as prefix scans over
// groups of four samples in four lanes, so the rest of the work does not wait
// on them. They round differently from the sample-by-sample form, by a few
// parts in ten million of the signal. The groups are counted from the start,
// not from each stretch: a group cut by the end of a stretch is run again
// whole with the next, so the output does not depend on the stretch lengths.
// Audio thread only; holds nothing but its state.
class DcLimiter
{
public:
    static constexpr float pole = 0.9995f;
    static constexpr float ceiling = 0.89f;
    static constexpr int maxStretch = 256;

    void reset (float release) noexcept;

    // n (1..maxStretch) samples of y into out (which may be y).
    void process (const float* yL, const float* yR, float* outL, float* outR, int n, bool limiterOn) noexcept;

    // The same law sample by sample: the reference the lanes are held to.
    void processPlain (const float* yL, const float* yR, float* outL, float* outR, int n,
                       bool limiterOn) noexcept;

private:
    // With largest, also the largest magnitude of every sample worked out.
    template <bool limiterOn>
    void processLanes (const float* yL, const float* yR, float* outL, float* outR, int n, float* largest) noexcept;

    // The state at the start of the current group of four.
    float lastIn[2] = { 0.0f, 0.0f }; // the previous cleaned input, per channel
    double lastOut[2] = { 0.0, 0.0 }; // the pole's state, per channel (the lanes carry it in double)
    double envelope = 0.0;
    float release = 0.0f; // per-sample factor of the envelope's decay
    // The pole's and the release's powers the lanes use, found in reset.
    float polePowers[4] = {}, releasePowers[4] = {};
    double pole4 = 0.0, release4 = 0.0;
    // The samples of the current group already seen (the sample-by-sample form
    // keeps only the count, and its state runs on).
    float pending[2][4] = {};
    int pendingCount = 0;
    bool limiting = false; // the last stretch needed the limiter's gain
};

// The plug-in's last stage: a dry path delayed by the wet path's latency, the
// dry/wet mix and volume (smoothed over 20 ms), the drive above 0 dB, then the
// DC blocker and limiter. Audio thread: setTargets and process; prepare from
// prepareToPlay. Owns the dry delay line, the smoothers and the filter states.
class OutputStage
{
public:
    static constexpr int maxChunk = 64;
    static constexpr int maxStretch = DcLimiter::maxStretch;

    void prepare (double sampleRate, int latency, float mix, float gain);

    // Targets for the coming chunk: dry/wet 0..1, linear gain and the drive
    // amount 0..1.
    void setTargets (float mix, float gain, float drive) noexcept;

    // n samples (any number; the targets hold for all of them). The input and
    // output may be the same memory; the wet signal must not be either. Runs
    // in stretches of at most maxStretch.
    void process (const float* inL, const float* inR, const float* wetL, const float* wetR, float* outL,
                  float* outR, int n, bool limiterOn) noexcept;

private:
    void mix (const float* inL, const float* inR, const float* wetL, const float* wetR, float* yL, float* yR,
              int n) noexcept;
    void drive (float* yL, float* yR, int n) noexcept;

    // The dry path: dryLength samples waiting from dryStart on, with room
    // behind them for the stretches to come.
    static constexpr int dryRoom = 8 * maxStretch;
    std::vector<float> dry[2];
    int dryLength = 1;
    int dryStart = 0;

    juce::SmoothedValue<float> mixSmoother, gainSmoother;
    float driveState = 0.0f, driveTarget = 0.0f, driveCoefficient = 0.0f;
    DcLimiter dcLimiter;
};
} // namespace fenn
