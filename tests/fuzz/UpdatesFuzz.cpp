// The update check's readers: the cached day and version list, the fetched
// version list, version comparison and the address rules. The first byte picks
// the reader; the rest is the text. Properties: a cache read back from what is
// written for it is the same; a newer version is newer; comparison is
// antisymmetric and reflexive; the address rule takes only https or this
// machine, redirects resolved included.
#include "FuzzSupport.h"
#include "updates/VersionList.h"

namespace
{
int sign (int x)
{
    return (x > 0) - (x < 0);
}

void checkAddressRule (const juce::String& address)
{
    using namespace tolvar::updates;
    if (!isFetchable (address))
        return;
    const auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    const int end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);
    const auto host =
        authority.containsChar (':') ? authority.upToLastOccurrenceOf (":", false, false) : authority;
    const bool local = host == "127.0.0.1" || host.equalsIgnoreCase ("localhost");
    fuzz_support::check (address.startsWithIgnoreCase ("https://") ||
                             (address.startsWithIgnoreCase ("http://") && local),
                         "https or this machine", address);
    fuzz_support::check (!authority.containsChar ('@'), "no user part", address);
    for (auto p = address.getCharPointer(); !p.isEmpty();)
        fuzz_support::check (p.getAndAdvance() > 0x20, "no blanks or control characters", address);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace tolvar::updates;
    if (size == 0)
        return 0;
    const auto text = textOf (data + 1, size - 1);
    const auto lines = juce::StringArray::fromLines (text);
    switch (data[0] % 4)
    {
    case 0:
    {
        const auto cache = parseCache (text);
        if (cache.latest.isObject())
        {
            const auto again = parseCache (cacheText (cache.day, cache.latest));
            fuzz_support::check (again.day == cache.day, "the cached day reads back");
            fuzz_support::check (versionIn (again.latest, "orvella-lumen") ==
                                     versionIn (cache.latest, "orvella-lumen"),
                                 "the cached version reads back");
        }
        break;
    }
    case 1:
    {
        // The own version on the first line, the list after it.
        const auto own = lines[0];
        const auto latest = parseObject (text.fromFirstOccurrenceOf ("\n", false, false));
        const auto newer = newerVersion (latest, "orvella-lumen", own);
        fuzz_support::check (newer.isEmpty() || compareVersions (newer, own) > 0, "a newer version is newer",
                             newer);
        break;
    }
    case 2:
    {
        const auto& a = lines[0];
        const auto& b = lines[1];
        fuzz_support::check (compareVersions (a, a) == 0, "a version equals itself", a);
        fuzz_support::check (sign (compareVersions (a, b)) == -sign (compareVersions (b, a)), "antisymmetric",
                             a + " / " + b);
        break;
    }
    default:
    {
        // Whatever a redirect resolves to is fetched only when the rule takes it.
        for (const auto& address : { lines[0], lines[1], resolveLocation (lines[0], lines[1]) })
            checkAddressRule (address);
        break;
    }
    }
    return 0;
}
