/*
 * Replaces the global operator new and delete so that allocations made through them on a thread
 * with a live AllocationCounter raise a thread-local tally. A counter notes the tally when built
 * and later reports the difference, so nested counters work and nothing is ever reset. Build and
 * destroy a counter on the same thread, as the tally and the armed depth both belong to the
 * thread.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
// GCC sets a macro under the thread sanitizer, Clang answers through __has_feature. The latter
// sits in a nested #if because a compiler without it could not parse the call.
#define ORVELLA_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVELLA_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef ORVELLA_COUNT_ALLOCATIONS
#define ORVELLA_COUNT_ALLOCATIONS 1
#endif

namespace
{
thread_local std::size_t allocations = 0;
// A depth, not a flag: an inner counter that ends leaves the outer one counting.
thread_local int armed = 0;

[[maybe_unused]] void* allocate (std::size_t size)
{
    if (armed > 0)
        ++allocations;
    // malloc (0) may return null, which would pass for a failure here.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if ORVELLA_COUNT_ALLOCATIONS
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (armed > 0)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

// Types aligned beyond what malloc gives (the engine's eight-lane tables)
// come through these; they are counted and freed the same way.
namespace
{
void* allocateAligned (std::size_t size, std::align_val_t alignment, bool count) noexcept
{
    if (count && armed > 0)
        ++allocations;
    const auto a = static_cast<std::size_t> (alignment);
    // aligned_alloc is given a multiple of the alignment: 40 bytes at 32 become (40 + 31) / 32 *
    // 32 = 64.
    return std::aligned_alloc (a, size == 0 ? a : (size + a - 1) / a * a);
}
} // namespace
void* operator new (std::size_t size, std::align_val_t a)
{
    if (void* p = allocateAligned (size, a, true))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size, std::align_val_t a) { return operator new (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, a, true);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, a, true);
}
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

namespace testing_support
{
AllocationCounter::AllocationCounter() : start (allocations) { ++armed; }
AllocationCounter::~AllocationCounter() { --armed; }
std::size_t AllocationCounter::count() const { return allocations - start; }
bool AllocationCounter::available() { return ORVELLA_COUNT_ALLOCATIONS != 0; }
} // namespace testing_support
