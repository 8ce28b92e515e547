#include "lumen/Modulator.h"

namespace lumen
{
// Not built yet: this mode is silent.
void Modulator::ProcessFilter (const ShortFrame* input, ShortFrame* output)
{
    (void) input;
    WriteSilence (output);
}
} // namespace lumen
