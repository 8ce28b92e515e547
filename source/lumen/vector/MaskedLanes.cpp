#include "lumen/vector/MaskedLanes.h"

#include <atomic>

namespace lumen
{
namespace simd
{
namespace
{
bool ProcessorHasMaskedLanes()
{
#if LUMEN_MASKED
    // Also checks that the system saves the mask and 512-bit registers. The
    // processor is looked at first: this runs before main.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
#else
    return false;
#endif
}

const bool kProcessorHasMaskedLanes = ProcessorHasMaskedLanes();
std::atomic<bool> allowed{ true };
} // namespace

bool MaskedLanes()
{
    return kProcessorHasMaskedLanes && WideLanes() && allowed.load (std::memory_order_relaxed);
}

void SetMaskedLanesAllowed (bool allowed_now)
{
    allowed.store (allowed_now, std::memory_order_relaxed);
}
} // namespace simd
} // namespace lumen
