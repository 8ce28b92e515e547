// The wavefolder, bit crusher, stereo and dual filters and ensemble through
// processBlock at 48 kHz in 512-sample blocks.
#include "ProcessorRig.h"

namespace
{
struct ModeCase
{
    const char* name;
    float mode;
    float type; // the filters' type choice
};

const ModeCase kModes[] = {
    { "wavefolder", 4.0f, 0.0f },          { "bit crusher", 5.0f, 0.0f },      { "stereo filter lp", 6.0f, 0.0f },
    { "stereo filter notch", 6.0f, 3.0f }, { "dual filter lp/hp", 7.0f, 0.0f }, { "ensemble", 8.0f, 0.0f },
};

void ProcessBlockInMode (benchmark::State& state)
{
    const ModeCase& c = kModes[state.range (0)];
    plugin_bench::runProcessBlocks (state, { { "mode", c.mode }, { "sfType", c.type }, { "dfType", c.type } },
                                    48000.0, 512);
    state.SetLabel (c.name);
}
} // namespace

BENCHMARK (ProcessBlockInMode)->DenseRange (0, static_cast<int> (sizeof (kModes) / sizeof (kModes[0])) - 1);
