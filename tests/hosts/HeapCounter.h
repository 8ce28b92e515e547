#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Counts the heap allocations that a loaded plug-in makes on the calling thread
// while a scope is armed. This program replaces malloc and its relatives, which
// the bundle's operator new, the framework's heap blocks and the C library all
// end in; an allocation is the plug-in's when a frame of its stack lies in the
// watched library. There it is split by the library's symbol table into ours
// (a frame in our own code) and the framework wrapper's (no frame of ours).
// Only for host_tests, which runs without sanitizers (they bring their own malloc).
namespace host_support
{
class HeapCounter
{
public:
    // Message thread, before any counting: watches the loaded library whose path
    // contains the text; functions whose names start with one of the prefixes
    // are our own code. False when no such library is loaded.
    static bool watch (const char* pathPart, const std::vector<std::string>& ownPrefixes);

    // Names of the wrapper functions that allocated, innermost bundle frame of
    // each allocation (the first few hundred are kept). Any thread, after counting.
    static std::vector<std::string> wrapperSites();

    HeapCounter() noexcept;
    ~HeapCounter();
    HeapCounter (const HeapCounter&) = delete;
    HeapCounter& operator= (const HeapCounter&) = delete;

    std::size_t ours() const noexcept;
    std::size_t wrapper() const noexcept;

private:
    std::size_t startOurs, startWrapper;
};
} // namespace host_support
