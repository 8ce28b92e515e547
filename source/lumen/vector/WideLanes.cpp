#include "lumen/vector/WideLanes.h"

#include <atomic>

namespace lumen
{
namespace simd
{
namespace
{
bool ProcessorHasWideLanes()
{
#if LUMEN_WIDE
    // Also checks that the system saves the 256-bit registers. The
    // processor is looked at first: this runs before main.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

const bool kProcessorHasWideLanes = ProcessorHasWideLanes();
std::atomic<bool> allowed{ true };
} // namespace

bool WideLanes()
{
    return kProcessorHasWideLanes && allowed.load (std::memory_order_relaxed);
}

void SetWideLanesAllowed (bool allowed_now)
{
    allowed.store (allowed_now, std::memory_order_relaxed);
}
} // namespace simd
} // namespace lumen
