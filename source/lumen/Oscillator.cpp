#include "lumen/Modulator.h"

#include <algorithm>
#include <iterator>

namespace lumen
{
// Not built yet: the internal carrier is silent.
void Modulator::RenderCarrier (float vocoder_blend, const ShortFrame* input)
{
    (void) vocoder_blend;
    (void) input;
    std::fill (std::begin (carrier_), std::end (carrier_), 0.0f);
    std::fill (std::begin (aux_), std::end (aux_), 0.0f);
}
} // namespace lumen
