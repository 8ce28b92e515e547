/*
 * Replaces the C allocation functions for the whole program, so that allocations on an armed
 * thread are sorted by call stack before glibc serves them. watch finds the executable segments of
 * the library and the loader and reads the library's functions through nm. From then on the
 * allocating replacements pass through note, which has classify walk the stack and raise one of
 * two thread-local counts. A HeapCounter arms its own thread and remembers the counts at its
 * start, so its readings are differences. watch must finish before counting starts, because
 * classify reads the tables without a lock.
 */
#include "HeapCounter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <link.h>

// glibc's own entry points, which its malloc family forwards to.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
struct Function
{
    std::uintptr_t begin, end; // absolute addresses
    std::string name;
    // Settled once in watch, so classify compares no strings while counting.
    bool own;
};

// Half-open range. The default 0 to 0 contains no address, so an unset segment matches nothing.
struct Segment
{
    std::uintptr_t begin = 0, end = 0;
};

// Written once by watch before counting starts, read-only afterwards.
std::vector<Function> functions; // sorted by address
Segment library, loader[8];
int loaderCount = 0;

// A fixed array, because a site is recorded from inside malloc, where growing a container would
// allocate again.
constexpr int maxSites = 512;
std::uintptr_t sites[maxSites];
std::atomic<int> siteCount{ 0 };

// Plain thread-local integers: no constructor, so reading them never allocates.
thread_local std::size_t ourCount = 0, wrapperCount = 0;
// A depth rather than a flag, so scopes can nest on one thread.
thread_local int armed = 0;
// Set during the stack walk, so an allocation made by the walk itself neither recurses nor counts.
thread_local bool walking = false;

const Function* functionAt (std::uintptr_t pc) noexcept
{
    // Finds the first function that begins after pc; the one before it is the candidate. With
    // functions at 100-120 and 200-260, pc 130 steps back to the first and fails the end test, so
    // an address in a gap gives null.
    auto it = std::upper_bound (functions.begin(), functions.end(), pc,
                                [] (std::uintptr_t a, const Function& f) { return a < f.begin; });
    if (it == functions.begin())
        return nullptr;
    --it;
    return pc < it->end ? &*it : nullptr;
}

// Looks outwards from the innermost frame, at most 64 deep. One own frame is enough for ours; the
// wrapper count rises only when the walk ends without one.
void classify() noexcept
{
    void* frames[64];
    const int n = backtrace (frames, 64);
    std::uintptr_t innermost = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto pc = reinterpret_cast<std::uintptr_t> (frames[i]);
        // The dynamic loader allocates a library's thread-local block on a
        // thread's first use of it: once per thread, and nobody's code.
        for (int l = 0; l < loaderCount; ++l)
            if (pc >= loader[l].begin && pc < loader[l].end)
                return;
        if (pc < library.begin || pc >= library.end)
            continue;
        if (innermost == 0)
            innermost = pc;
        if (const auto* f = functionAt (pc); f != nullptr && f->own)
        {
            ++ourCount;
            return;
        }
    }
    if (innermost == 0)
        return; // the hosting side's own allocation
    ++wrapperCount;
    // fetch_add gives each thread a slot of its own. The count keeps rising past maxSites, so
    // readers have to clamp it.
    const int slot = siteCount.fetch_add (1);
    if (slot < maxSites)
        sites[slot] = innermost;
}

inline void note() noexcept
{
    if (armed > 0 && !walking)
    {
        walking = true;
        classify();
        walking = false;
    }
}

struct Search
{
    const char* pathPart;
    std::string path;
    std::uintptr_t base = 0;
};

// Called by dl_iterate_phdr for each loaded object. It returns 0 throughout to keep the iteration
// going, so if several paths contain the text, the last one stands.
int findLibrary (dl_phdr_info* info, std::size_t, void* data)
{
    auto* search = static_cast<Search*> (data);
    if (info->dlpi_name == nullptr)
        return 0;
    const bool isLoader = std::strstr (info->dlpi_name, "ld-linux") != nullptr;
    const bool isLibrary = std::strstr (info->dlpi_name, search->pathPart) != nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& s = info->dlpi_phdr[i];
        if (s.p_type != PT_LOAD || (s.p_flags & PF_X) == 0)
            continue;
        const Segment segment{ info->dlpi_addr + s.p_vaddr, info->dlpi_addr + s.p_vaddr + s.p_memsz };
        if (isLoader && loaderCount < 8)
            loader[loaderCount++] = segment;
        if (isLibrary)
            library = segment;
    }
    if (isLibrary)
    {
        search->path = info->dlpi_name;
        search->base = info->dlpi_addr;
    }
    return 0;
}
} // namespace

extern "C"
{
    __attribute__ ((visibility ("default"))) void* malloc (std::size_t size) noexcept
    {
        note();
        return __libc_malloc (size);
    }

    __attribute__ ((visibility ("default"))) void* calloc (std::size_t n, std::size_t size) noexcept
    {
        note();
        return __libc_calloc (n, size);
    }

    __attribute__ ((visibility ("default"))) void* realloc (void* p, std::size_t size) noexcept
    {
        // Counted on each call, even if glibc resizes the block in place.
        note();
        return __libc_realloc (p, size);
    }

    // Not counted, but replaced too, so that blocks go back to the heap they came from.
    __attribute__ ((visibility ("default"))) void free (void* p) noexcept
    {
        __libc_free (p);
    }

    __attribute__ ((visibility ("default"))) void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        note();
        return __libc_memalign (alignment, size);
    }

    __attribute__ ((visibility ("default"))) void* aligned_alloc (std::size_t alignment,
                                                                  std::size_t size) noexcept
    {
        note();
        return __libc_memalign (alignment, size);
    }

    __attribute__ ((visibility ("default"))) int posix_memalign (void** out, std::size_t alignment,
                                                                 std::size_t size) noexcept
    {
        note();
        void* p = __libc_memalign (alignment, size);
        // Failure is told by the return value; *out stays untouched.
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
}

namespace host_support
{
bool HeapCounter::watch (const char* pathPart, const std::vector<std::string>& ownPrefixes)
{
    // The first backtrace loads the unwinder, which allocates: done here, unarmed.
    void* frames[4];
    backtrace (frames, 4);

    Search search{ pathPart, {}, 0 };
    loaderCount = 0;
    library = {};
    dl_iterate_phdr (findLibrary, &search);
    if (search.path.empty())
        return false;

    // The bundle's symbol table (its dynamic one holds only the entry points).
    functions.clear();
    // -C demangles, so the prefixes can match C++ names; -S adds the size, which gives each
    // function its end.
    const auto command = "nm -C -S --defined-only '" + search.path + "'";
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char line[8192];
    while (std::fgets (line, sizeof (line), pipe) != nullptr)
    {
        unsigned long long address = 0, size = 0;
        char type = 0;
        int consumed = 0;
        // %n does not add to sscanf's result, so a full line gives 3. For two 16-digit numbers and
        // a type letter, consumed is 36, where the name begins.
        if (std::sscanf (line, "%llx %llx %c %n", &address, &size, &type, &consumed) != 3 || size == 0)
            continue;
        // Keeps code symbols, local or global, and weak ones, which inline and template functions
        // usually are.
        if (type != 't' && type != 'T' && type != 'w' && type != 'W')
            continue;
        std::string name (line + consumed);
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        const bool own = std::any_of (ownPrefixes.begin(), ownPrefixes.end(),
                                      [&] (const std::string& p) { return name.rfind (p, 0) == 0; });
        // nm prints addresses as stored in the file; the load base turns them into the absolute
        // ones a stack frame holds.
        const auto begin = search.base + static_cast<std::uintptr_t> (address);
        functions.push_back ({ begin, begin + static_cast<std::uintptr_t> (size), std::move (name), own });
    }
    pclose (pipe);
    std::sort (functions.begin(), functions.end(),
               [] (const Function& a, const Function& b) { return a.begin < b.begin; });
    siteCount = 0;
    // A library without readable symbols also gives false, as ours and wrapper could not be told
    // apart.
    return !functions.empty();
}

// One entry per recorded allocation, so names can repeat; "?" stands for an address outside the
// known functions.
std::vector<std::string> HeapCounter::wrapperSites()
{
    std::vector<std::string> names;
    for (int i = 0; i < std::min (siteCount.load(), maxSites); ++i)
    {
        const auto* f = functionAt (sites[i]);
        names.push_back (f != nullptr ? f->name : "?");
    }
    return names;
}

// The counts are taken before arming. An outer scope also includes what an inner one counted.
HeapCounter::HeapCounter() noexcept : startOurs (ourCount), startWrapper (wrapperCount)
{
    ++armed;
}
// Must run on the thread that made the object, because armed is thread-local.
HeapCounter::~HeapCounter()
{
    --armed;
}
std::size_t HeapCounter::ours() const noexcept
{
    return ourCount - startOurs;
}
std::size_t HeapCounter::wrapper() const noexcept
{
    return wrapperCount - startWrapper;
}
} // namespace host_support
