#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

namespace tolvar
{
// The daily look at the maker's version list. One per process, shared through
// juce::SharedResourcePointer<Updates> by every open editor: it reads the cache
// (updates.json in the maker's folder) when made and, unless the cache is from
// today, fetches the list once on a thread of its own and writes the cache.
// newerVersion may be called from any thread; the fetch runs on the
// "tolvar.music updates" thread. Owns that thread, the stream it reads from and
// the last list received (under `lock`).
class Updates : private juce::Thread
{
public:
    Updates();
    // Stops the fetch (the stream is cancelled, so this is prompt) and waits at
    // most 6000 ms for the thread.
    ~Updates() override;

    // The latest version the list names for this plug-in when it is newer than
    // the plug-in's own, untrimmed; empty otherwise.
    juce::String newerVersion() const;

    // Whether the fetch is still under way.
    bool fetching() const { return isThreadRunning(); }

    // <maker's folder>/updates.json.
    static juce::File cacheFile();

    // The version list fetched: the maker's, or $TOLVAR_UPDATES_URL when set.
    static juce::String versionListAddress();

    // The maker's addresses, all here. The link always opens the fixed downloads
    // page, never an address taken from the version list.
    static constexpr const char* makerVersionList = "https://tolvar.music/updates/versions.json";
    static constexpr const char* downloadsPage = "https://tolvar.music/downloads";
    static constexpr const char* makerSite = "tolvar.music";

    // The plug-in's key in the list and its own version, from its build.
    static juce::String productKey();
    static juce::String ownVersion();

    static constexpr int connectionTimeoutMs = 5000;
    static constexpr int maxRedirects = 3;
    static constexpr int stopWaitMs = 6000;

private:
    void run() override;
    // The body of the list at `address` after at most maxRedirects redirects,
    // each to a fetchable address; void on any failure.
    juce::var fetch (juce::String address);
    void store (const juce::var& latest);

    mutable juce::CriticalSection lock;
    juce::int64 day = 0;
    juce::var latest;

    // The stream being read, so the destructor can cancel it.
    juce::CriticalSection streamLock;
    juce::WebInputStream* stream = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Updates)
};
} // namespace tolvar
