#pragma once

// What every fuzz target shares: the framework's singletons for the whole run,
// a maker's folder of its own (so nothing reaches the real one), and a check
// that stops the run with a report when a property fails. Texts are made from
// the fuzzer's bytes as the readers make them (tolvar::stringFromUtf8Bytes):
// the framework's own conversion reads past ill-formed UTF-8.
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz_support
{
inline juce::File& temporaryRoot()
{
    static juce::File root;
    return root;
}

inline void setUp()
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI;
    (void)juce;
    auto& root = temporaryRoot();
    if (root != juce::File())
        return;
    root = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("orvella-fuzz-" + juce::Uuid().toDashedString());
    root.getChildFile ("config").createDirectory();
    ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    std::atexit ([] { temporaryRoot().deleteRecursively(); });
}

// A target's rig, made at its first use and never destroyed: the framework's
// singletons it uses go first at exit.
template <typename Rig> Rig& kept()
{
    static auto* r = new Rig;
    return *r;
}

[[noreturn]] inline void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "property failed: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

inline void check (bool condition, const char* what, const juce::String& detail = {})
{
    if (!condition)
        fail (what, detail);
}
} // namespace fuzz_support
