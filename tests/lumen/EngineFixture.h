#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Engine.h"
#include "lumen/blocks/EngineTypes.h"

// A heap-allocated engine holder (it is large) that loads snapshots the way the
// rate bridge does and runs the modulator one 60-frame block at a time.
namespace engine_test
{
using Block = std::array<lumen::ShortFrame, lumen::kBlockSize>;

inline fenn::EngineSettings makeSettings (int mode, float k1 = 0.0f, float k2 = 0.0f, float k3 = 0.0f,
                                          float k4 = 0.0f, int type = 0, bool oscillatorOn = false,
                                          int oscillatorShape = 0, float note = 48.0f)
{
    fenn::EngineSettings s;
    s.mode = mode;
    s.knobs[0] = k1;
    s.knobs[1] = k2;
    s.knobs[2] = k3;
    s.knobs[3] = k4;
    s.type = type;
    s.oscillatorOn = oscillatorOn;
    s.oscillatorShape = oscillatorShape;
    s.note = note;
    return s;
}

inline Block constantBlock (int16_t l, int16_t r)
{
    Block b;
    b.fill (lumen::ShortFrame{ l, r });
    return b;
}

// Deterministic full-band noise in both slots, independent of the engine's
// shared generator.
inline void fillNoise (Block& b, uint32_t& state, float gain = 0.5f)
{
    for (auto& f : b)
    {
        state = state * 1103515245u + 12345u;
        f.l = static_cast<int16_t> (static_cast<float> (static_cast<int16_t> (state >> 16)) * gain);
        state = state * 1103515245u + 12345u;
        f.r = static_cast<int16_t> (static_cast<float> (static_cast<int16_t> (state >> 16)) * gain);
    }
}

struct EngineFixture
{
    std::unique_ptr<fenn::Engine> engine = std::make_unique<fenn::Engine>();

    lumen::Modulator& modulator() { return *engine->modulator; }

    void load (const fenn::EngineSettings& s) { engine->load (s); }

    Block run (const Block& in)
    {
        Block out;
        out.fill (lumen::ShortFrame{ 0x5555, 0x5555 }); // every frame must be written
        engine->modulator->Process (in.data(), out.data(), lumen::kBlockSize);
        return out;
    }

    // Loads the snapshot before every block, as the rate bridge does.
    Block run (const fenn::EngineSettings& s, const Block& in)
    {
        load (s);
        return run (in);
    }
};
} // namespace engine_test

// Drives a modulator the way the rate bridge does: the snapshot goes through the
// holder's loading rule before every 60-frame block.
namespace enginetest
{
using lumen::ShortFrame;

inline fenn::EngineSettings Settings (int mode, float k1, float k2, float k3, float k4, int type = 0)
{
    return engine_test::makeSettings (mode, k1, k2, k3, k4, type);
}

class EngineFixture
{
public:
    // Heap-allocated: the holder and its modulator are too large for a test's stack.
    EngineFixture() : engine_ (std::make_unique<fenn::Engine>()) {}

    fenn::Engine& engine() { return *engine_; }
    lumen::Modulator& modulator() { return *engine_->modulator; }

    void ProcessBlock (const fenn::EngineSettings& settings, const ShortFrame* in, ShortFrame* out)
    {
        engine_->load (settings);
        engine_->modulator->Process (in, out, lumen::kBlockSize);
    }

    // Runs whole blocks; a trailing partial block of input is padded with silence.
    std::vector<ShortFrame> Run (const fenn::EngineSettings& settings, const std::vector<ShortFrame>& input)
    {
        const size_t blocks = (input.size() + lumen::kBlockSize - 1) / lumen::kBlockSize;
        std::vector<ShortFrame> padded (input);
        padded.resize (blocks * lumen::kBlockSize, ShortFrame{ 0, 0 });
        std::vector<ShortFrame> output (padded.size());
        for (size_t b = 0; b < blocks; ++b)
            ProcessBlock (settings, &padded[b * lumen::kBlockSize], &output[b * lumen::kBlockSize]);
        return output;
    }

    // Runs frames generated on the fly (frame index from the start of this call).
    std::vector<ShortFrame> Run (const fenn::EngineSettings& settings, size_t frames,
                                 const std::function<ShortFrame (size_t)>& generator)
    {
        std::vector<ShortFrame> input (frames);
        for (size_t i = 0; i < frames; ++i)
            input[i] = generator (i);
        return Run (settings, input);
    }

    std::vector<ShortFrame> RunSilence (const fenn::EngineSettings& settings, size_t frames)
    {
        return Run (settings, std::vector<ShortFrame> (frames, ShortFrame{ 0, 0 }));
    }

private:
    std::unique_ptr<fenn::Engine> engine_;
};
} // namespace enginetest
