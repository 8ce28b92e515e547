#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lumen/blocks/EngineTypes.h"

namespace lumen
{
// Two trapezoidal state-variable filters, one per channel: filter 1 takes the
// left input, filter 2 the right. Modes 0..3 pair two different responses (the
// dual filter), modes 4..7 run the same response on both sides (the stereo
// filter; the ensemble's tone uses mode 4). Audio thread only; owns the two
// coefficient sets and integrator states, which survive mode changes.
class DualFilter
{
public:
    enum Mode
    {
        MODE_LP_HP = 0,
        MODE_LP_BP = 1,
        MODE_BP_HP = 2,
        MODE_BP_BP = 3,
        MODE_LP = 4,
        MODE_HP = 5,
        MODE_BP = 6,
        MODE_NOTCH = 7,
        MODE_COUNT = 8
    };

    struct State
    {
        float g;
        float k;
        float h;
        float s1;
        float s2;
    };

    void Init();

    // Clamped to 0..7.
    void set_mode (int32_t mode)
    {
        mode_ = mode < 0 ? 0 : mode > MODE_NOTCH ? static_cast<int32_t> (MODE_NOTCH) : mode;
    }
    int32_t mode() const { return mode_; }

    // Sets g and k of one filter (0 or 1) and derives h = 1 / (1 + g k + g²).
    void SetCoefficients (int filter, float g, float k);

    // The same from a cutoff knob and a resonance through the laws below,
    // Gain (Frequency (cutoff)) and Damping (resonance). The knobs rest most
    // of the time, so the laws (an exp among them) run only when an input
    // differs, to the bit, from the one they last ran on for that filter.
    void SetKnobs (int filter, float cutoff, float resonance)
    {
        const float knobs[2] = { cutoff, resonance };
        if (!knobs_held_[filter] || std::memcmp (knobs, knobs_[filter], sizeof (knobs)) != 0)
            ApplyKnobs (filter, cutoff, resonance);
    }

    // Filters size samples; in and out may be the same blocks.
    void Process (const float* left, const float* right, float* out_left, float* out_right, size_t size);

    // Filters one engine block straight into its 16-bit frames: each side as
    // FloatToShort (output, 32768), what WriteFrames gives for the blocks
    // Process would write.
    void ProcessToFrames (const float* left, const float* right, ShortFrame* output);

    // Cutoff law: 60.5 Hz at v = 0, ten octaves up at v = 1, in cycles per sample.
    static float Frequency (float v);
    // Tangent approximation g = w (π + 11.583945 w²) of the prewarped cutoff.
    static float Gain (float frequency);
    // Resonance law: 3.93 at r = 0 down to 0.0206 at r = 1 (r clamped to 0..1).
    static float Damping (float resonance);

    State state (int filter) const
    {
        const Coefficients& c = coefficients_[filter];
        return State{ c.g, c.k, c.h, states_[2 * filter], states_[2 * filter + 1] };
    }
    float last_output (int side) const { return last_output_[side]; }

    // Four-lane vectors the kernel keeps between blocks, and eight-lane ones
    // its wide copy reads.
    static constexpr int kPlanVectors = 14;
    static constexpr int kWidePlanVectors = 16;

    struct Coefficients
    {
        float g;
        float k;
        float h;
    };

private:
    // With frames, the block is written there (size is one engine block)
    // and out_left, out_right are not used.
    typedef void (DualFilter::*KernelFn) (const float* left, const float* right, float* out_left,
                                          float* out_right, ShortFrame* frames, size_t size);
    template <int32_t mode>
    void Kernel (const float* left, const float* right, float* out_left, float* out_right, ShortFrame* frames,
                 size_t size);

    static const KernelFn kernel_table_[MODE_COUNT];

    // The plan when it is stale, then the wide kernel where it runs, else
    // the four-lane one.
    void Run (const float* left, const float* right, float* out_left, float* out_right, ShortFrame* frames,
              size_t size);
    void ApplyKnobs (int filter, float cutoff, float resonance);
    void Derive (int filter, float g, float k);

    Coefficients coefficients_[2];
    // Both filters' integrators, {s1, s2} of filter 1 then of filter 2.
    alignas (16) float states_[4];
    // The knobs each filter's coefficients came from, while they hold.
    float knobs_[2][2];
    bool knobs_held_[2];
    int32_t mode_;
    float last_output_[2];
    // What the kernel derives from the coefficients and the mode, kept while
    // they hold: made for plan_mode_ (-1: none yet), and stale once a
    // coefficient has been set since.
    alignas (16) float plan_[kPlanVectors][4];
    alignas (32) float wide_plan_[kWidePlanVectors][8];
    int32_t plan_mode_;
    bool plan_stale_;
};
} // namespace lumen
