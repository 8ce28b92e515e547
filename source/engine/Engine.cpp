/*
 * Turns a settings snapshot into the modulator's parameters and mode, and brings the engine back
 * to its start state. load() in the header calls write() only when holds() finds a difference, and
 * write() ends by recording the snapshot and the parameters for that comparison. reset() drops
 * this record, so the next load writes again.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace fenn
{
namespace
{
float clamp01 (float x)
{
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

int clampInt (int x, int lo, int hi)
{
    return x < lo ? lo : x > hi ? hi : x;
}

// Engine mode of each plug-in mode, in the plug-in's order.
constexpr int32_t kEngineMode[kModeCount] = { lumen::MODE_META,       lumen::MODE_FREQUENCY_SHIFTER,
                                              lumen::MODE_DELAY,      lumen::MODE_DOPPLER,
                                              lumen::MODE_WAVEFOLDER, lumen::MODE_BITCRUSHER,
                                              lumen::MODE_FILTER,     lumen::MODE_FILTER,
                                              lumen::MODE_ENSEMBLE,   lumen::MODE_REVERB };
} // namespace

Engine::Engine() : modulator (std::make_unique<lumen::Modulator>())
{
    for (auto& m : meters)
        m.store (0.0f, std::memory_order_relaxed);
    reset();
}

void Engine::reset()
{
    std::memset (memory, 0, sizeof (memory));
    modulator->Init (static_cast<float> (lumen::kEngineRate), memory);
    std::memset (in_fifo, 0, sizeof (in_fifo));
    std::memset (out_fifo, 0, sizeof (out_fifo));
    in_count = 0;
    out_read = 0; // the whole block of silence is unread
    // Matches no mode index, so the next write calls set_mode even if the mode is unchanged.
    last_mode = -1;
    has_loaded = false;
}

void Engine::write (const EngineSettings& settings)
{
    lumen::Parameters* p = modulator->mutable_parameters();
    // One sum tests all five values, because a NaN or infinity in any term carries into the total.
    // clamp01 would pass a NaN on, as both its comparisons are false.
    assert (std::isfinite (settings.knobs[0] + settings.knobs[1] + settings.knobs[2] + settings.knobs[3] +
                           settings.note));
    const Mode mode = modeAt (settings.mode);
    const int m = static_cast<int> (mode);
    const float k1 = clamp01 (settings.knobs[0]);
    const float k2 = clamp01 (settings.knobs[1]);
    const float k3 = clamp01 (settings.knobs[2]);
    const float k4 = clamp01 (settings.knobs[3]);
    const int t = clampInt (settings.type, 0, 3);
    const int s = settings.oscillatorShape;

    // Defaults for every mode; the switch below overrides some of them. The drives are squared, so
    // a knob at 0.5 gives 0.25.
    p->shift = k1;
    p->knob1 = k1;
    p->cutoff2 = k2;
    p->drive[0] = k3 * k3;
    p->drive[1] = k4 * k4;
    p->algorithm = k1;
    p->timbre = k2;
    p->knob3 = k3;
    p->knob4 = k4;
    p->input_gain[0] = 0.6f;
    p->input_gain[1] = 0.6f;
    p->level[0] = k3;
    p->level[1] = k4;
    p->note = settings.note;
    p->shape = 0;
    bool dual = false;

    switch (mode)
    {
    case Mode::frequencyShifter:
        p->shape = 1;
        p->level[1] = 1.0f;
        break;
    case Mode::delay: // dual, analog, ping-pong
        // Types 0, 1 and 2 become shapes 1, 2 and 3; type 3 also lands on 3.
        p->shape = std::min (t, 2) + 1;
        p->level[1] = 1.0f;
        break;
    case Mode::dopplerPanner: // reads its orbit knobs unsquared
        p->drive[0] = k3;
        p->drive[1] = k4;
        p->shape = t;
        break;
    case Mode::stereoFilter:
    case Mode::reverbs:
        p->shape = t;
        break;
    case Mode::dualFilter:
        // cutoff2 takes the third knob and knob3 the second, the reverse of the defaults.
        p->cutoff2 = k3;
        p->knob3 = k2;
        p->knob4 = k4;
        p->shape = t;
        dual = true;
        break;
    case Mode::meta:
    case Mode::wavefolder:
    case Mode::bitCrusher:
    case Mode::ensemble:
        break;
    }

    // The tonal internal carrier; noise shapes arrive through the input frames.
    if (combinesCarrier (mode) && settings.oscillatorOn && s >= 0 && s <= 2)
        p->shape = s + 1;

    // Both filter modes map to the same engine mode, so this flag tells them apart.
    modulator->set_dual_filter (dual);

    if (m != last_mode)
    {
        // Must come before set_mode, while mode() still reports the mode being left.
        if (modulator->mode() == lumen::MODE_REVERB && mode != Mode::reverbs)
            modulator->set_clear_memory (true);
        modulator->set_mode (kEngineMode[m]);
        last_mode = m;
    }
    loaded = settings;
    written = *p;
    has_loaded = true;
}
} // namespace fenn
