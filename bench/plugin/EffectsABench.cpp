// The frequency shifter, delay, doppler panner and reverbs through processBlock
// at 48 kHz in 512-sample blocks, per type.
#include "ProcessorRig.h"

namespace
{
struct ProcessorCase
{
    const char* name;
    float mode;
    const char* typeId; // the mode's type choice, or another setting of the mode
    float type;
};

const ProcessorCase kCases[] = {
    { "frequency shifter", 1, "dlType", 0 },     { "delay dual", 2, "dlType", 0 },
    { "delay analog", 2, "dlType", 1 },          { "delay ping-pong", 2, "dlType", 2 },
    { "doppler large space", 3, "dpSpace", 2 }, { "doppler huge space", 3, "dpSpace", 3 },
    { "reverb caveman", 9, "rvType", 0 },        { "reverb resonator", 9, "rvType", 1 },
    { "reverb texture", 9, "rvType", 2 },        { "reverb modal", 9, "rvType", 3 },
    // With feedback the shifter's loop closes every sample.
    { "frequency shifter, feedback 50", 1, "fsFeedback", 50 },
};

void EffectsAProcessBlock (benchmark::State& state)
{
    const ProcessorCase& c = kCases[state.range (0)];
    plugin_bench::runProcessBlocks (state, { { "mode", c.mode }, { c.typeId, c.type } }, 48000.0, 512);
    state.SetLabel (c.name);
}
} // namespace

BENCHMARK (EffectsAProcessBlock)->DenseRange (0, static_cast<int> (sizeof (kCases) / sizeof (kCases[0])) - 1);
