#include "updates/Updates.h"

#include "updates/VersionList.h"
#include "util/MakerFolder.h"

// The plug-in's build names both: the version is the CMake project's.
#if !defined(JucePlugin_VersionString) || !defined(TOLVAR_PRODUCT_KEY)
#error "the update check needs JucePlugin_VersionString and TOLVAR_PRODUCT_KEY from the plug-in's build"
#endif

namespace tolvar
{
namespace
{
bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
} // namespace

Updates::Updates() : juce::Thread ("tolvar.music updates")
{
    const auto file = cacheFile();
    juce::MemoryBlock bytes;
    // A file too large to be a cache is not read at all.
    if (file.existsAsFile() && file.getSize() <= updates::maxTextBytes)
        file.loadFileAsData (bytes);
    const auto cache = updates::parseCache (updates::textOf (bytes.getData(), bytes.getSize()));
    {
        const juce::ScopedLock sl (lock);
        day = cache.day;
        latest = cache.latest;
    }
    if (cache.day != updates::today() && updates::isFetchable (versionListAddress()))
        startThread (juce::Thread::Priority::low);
}

Updates::~Updates()
{
    {
        // Under the stream's lock, so no new stream starts after this.
        const juce::ScopedLock sl (streamLock);
        signalThreadShouldExit();
        if (stream != nullptr)
            stream->cancel();
    }
    stopThread (stopWaitMs);
}

juce::String Updates::newerVersion() const
{
    const juce::ScopedLock sl (lock);
    return updates::newerVersion (latest, productKey(), ownVersion());
}

juce::File Updates::cacheFile()
{
    return makerFolder().getChildFile ("updates.json");
}

juce::String Updates::versionListAddress()
{
    const auto mirror = juce::SystemStats::getEnvironmentVariable ("TOLVAR_UPDATES_URL", {});
    return mirror.isNotEmpty() ? mirror : juce::String (makerVersionList);
}

juce::String Updates::productKey()
{
    return TOLVAR_PRODUCT_KEY;
}

juce::String Updates::ownVersion()
{
    return JucePlugin_VersionString;
}

void Updates::run()
{
    const auto result = fetch (versionListAddress());
    if (threadShouldExit() || !result.isObject())
        return;
    store (result);
}

juce::var Updates::fetch (juce::String address)
{
    // Redirects are followed here, not by the network library, so that every
    // hop passes the same address rule (no way from https down to plain http).
    for (int hop = 0; hop <= maxRedirects; ++hop)
    {
        if (!updates::isFetchable (address))
            return {};

        juce::WebInputStream in (juce::URL (address), false);
        in.withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (0);
        {
            const juce::ScopedLock sl (streamLock);
            if (threadShouldExit())
                return {};
            stream = &in;
        }
        const struct Unregister
        {
            Updates& u;
            ~Unregister()
            {
                const juce::ScopedLock sl (u.streamLock);
                u.stream = nullptr;
            }
        } unregister{ *this };

        if (!in.connect (nullptr) || threadShouldExit())
            return {};
        const int status = in.getStatusCode();
        if (isRedirect (status))
        {
            address = updates::resolveLocation (address, in.getResponseHeaders()["Location"]);
            continue;
        }
        if (status != 200 || in.getTotalLength() > updates::maxTextBytes)
            return {};

        // Read at most one byte past the limit: a longer body is refused without
        // being read to its end.
        juce::MemoryBlock body;
        char chunk[16384];
        while (!in.isExhausted() && !threadShouldExit())
        {
            const int n = in.read (chunk, static_cast<int> (sizeof (chunk)));
            if (n <= 0)
                break;
            body.append (chunk, static_cast<size_t> (n));
            if (body.getSize() > static_cast<size_t> (updates::maxTextBytes))
                return {};
        }
        if (in.isError() || threadShouldExit())
            return {};
        return updates::parseObject (updates::textOf (body.getData(), body.getSize()));
    }
    return {}; // too many redirects
}

void Updates::store (const juce::var& result)
{
    const auto now = updates::today();
    // Written beside the old file and renamed over it, so a reader never sees half a cache.
    const auto file = cacheFile();
    if (file.getParentDirectory().createDirectory())
    {
        juce::TemporaryFile temp (file);
        if (temp.getFile().replaceWithText (updates::cacheText (now, result)))
            temp.overwriteTargetFileWithTemporary();
    }
    const juce::ScopedLock sl (lock);
    day = now;
    latest = result;
}
} // namespace tolvar
