#pragma once

#include <atomic>
#include <cstddef>

// Counts heap allocations made by the calling thread while a scope is armed, so a
// test can show that an audio-thread path allocates nothing.
namespace testing_support
{
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t count() const;

    // False in a thread-sanitizer build, whose runtime owns operator new: there
    // the count stays 0, and tests that rely on it skip.
    static bool available();

private:
    std::size_t start;
};
} // namespace testing_support
