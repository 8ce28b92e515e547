#include "lumen/Modulator.h"

namespace lumen
{
// Not built yet: this mode is silent.
void Modulator::ProcessMeta (const ShortFrame* input, ShortFrame* output)
{
    (void) input;
    WriteSilence (output);
}
} // namespace lumen

namespace lumen
{
Modulator::XmodFn Modulator::xmod_table_[] = { nullptr };
} // namespace lumen
