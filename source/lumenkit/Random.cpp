#include "lumenkit/Random.h"

namespace lumenkit
{
uint32_t Random::rng_state_ = 33;
} // namespace lumenkit
