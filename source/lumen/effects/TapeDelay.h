#pragma once

#include <cstddef>
#include <cstdint>

#include "lumen/blocks/EngineTypes.h"
#include "lumenkit/Random.h"

namespace lumen
{
struct TapeHeadPlan;

enum TapeDelayType
{
    TAPE_DELAY_DUAL = 1,
    TAPE_DELAY_ANALOG = 2,
    TAPE_DELAY_PING_PONG = 3
};

// Variable-speed stereo tape: a write head moving at the tape speed (backwards
// to forwards) and a read head a fixed distance behind it on the tape, so
// speed changes bend the pitch. Audio thread only. Owns the heads, smoothing
// and analog-loop state; the tape itself belongs to the modulator (the doppler
// panner shares it) and is passed in.
class TapeDelay
{
public:
    static constexpr size_t kMinDistance = 5;
    static constexpr size_t kDistanceRange = 13811;

    void Init();

    // One block: speed from knob1, head distance from timbre, feedback from
    // level[0], wet level from level[1], type from shape; all ramp from the
    // previous block's values. The analog type draws its noise from random.
    void Process (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                  ShortFrame* tape, ShortFrame* output, lumenkit::Random& random);

    // The same block, always sample by sample: the plain law that the block
    // paths are held to.
    void ProcessSampleBySample (const ShortFrame* input, const Parameters& parameters,
                                const Parameters& previous, ShortFrame* tape, ShortFrame* output,
                                lumenkit::Random& random);

    // The mode has just been entered: the next frames put onto the tape ramp
    // up from silence so the new recording does not start with a step.
    void StartWriteFade() { write_gain_ = 0.0f; }

    float distance() const { return static_cast<float> (distance_); }
    float speed() const { return speed_; }
    int32_t write_position() const { return write_position_; }

private:
    // The block's knob ramps and the two glides, sample by sample: they depend
    // on the knobs alone, so both kernels share them.
    struct Glides
    {
        float feedback[kBlockSize], level[kBlockSize], speed[kBlockSize], distance[kBlockSize];
        bool feedback_ramps, level_ramps, speed_rests, distance_rests;
    };
    void Glide (const Parameters& parameters, const Parameters& previous, Glides& glides);

    template <int type>
    void ProcessType (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                      ShortFrame* tape, ShortFrame* output);

    // The block with its head movements planned first; false (nothing changed)
    // when the tape turns within the block, or close heads would read across
    // the tape's ends.
    template <int type>
    bool ProcessPlanned (const ShortFrame* input, const Glides& glides, float level, ShortFrame* tape,
                         ShortFrame* output);

    // Heads apart (no read meets a frame written in the same block): the read
    // pass, then the loop and the write pass, then the output.
    template <int type>
    void ProcessApart (const ShortFrame* input, const Glides& glides, float level, const TapeHeadPlan& plan,
                       ShortFrame* tape, ShortFrame* output);

    // Heads closer than a block: the block in steps of `unit` samples, each
    // step's writes and then the reads that only meet frames written so far,
    // so that the sample-by-sample order is kept wherever it matters.
    template <int type>
    void ProcessInterleaved (const ShortFrame* input, const Glides& glides, float level,
                             const TapeHeadPlan& plan, size_t unit, ShortFrame* tape, ShortFrame* output);

    // Sample by sample, for a block in which the tape turns.
    template <int type>
    void ProcessSerial (const ShortFrame* input, const Glides& glides, float level, ShortFrame* tape,
                        ShortFrame* output);

    typedef void (TapeDelay::*ProcessFn) (const ShortFrame* input, const Parameters& parameters,
                                          const Parameters& previous, ShortFrame* tape, ShortFrame* output);
    static const ProcessFn process_table_[3];

    int32_t write_position_;
    float write_phase_;
    // Double: the glide takes 0.002 % of the gap per sample, which in float stops
    // moving several frames short of a distance in the thousands.
    double distance_;
    float speed_;
    // Last four frames sent to the tape, oldest first, for the fractional write.
    float history_[4][2];
    float read_[2];
    float high_pass_state_[2];
    float low_pass_state_[2];
    float write_gain_;
    lumenkit::Random* random_ = nullptr; // lent by Process, for the analog loop's noise
};
} // namespace lumen
