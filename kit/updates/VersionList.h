#pragma once

#include <juce_core/juce_core.h>

// The pure side of the update check: reading the maker's version list and the
// daily cache, comparing versions, and the rules for which addresses may be
// fetched. No files, no network, no state; any thread. Everything that comes
// from the network or the cache file passes through here before it is kept.
namespace tolvar::updates
{
// Bodies and cache files larger than this are not version lists.
constexpr int maxTextBytes = 256 * 1024;
// Deeper nesting than this is refused before the (recursive) JSON parser sees it.
constexpr int maxNesting = 32;
// A version longer than this is not a version.
constexpr int maxVersionLength = 64;

// Whole days since 1970-01-01 UTC of a time in milliseconds.
juce::int64 dayOf (juce::int64 millisSinceEpoch);
juce::int64 today();

// Raw bytes from outside as text: empty when larger than maxTextBytes or not
// valid UTF-8.
juce::String textOf (const void* data, size_t size);

// The text as a JSON object, or void: refused when it is larger than
// maxTextBytes, nested deeper than maxNesting, not JSON, or JSON of another kind.
juce::var parseObject (const juce::String& text);

// What the cache file holds. A cache is taken only whole: "day" a non-negative
// integer and "latest" an object; anything else reads as no check so far.
struct Cache
{
    juce::int64 day = 0;
    juce::var latest;
};
Cache parseCache (const juce::String& text);
juce::String cacheText (juce::int64 day, const juce::var& latest);

// The version a list names under `key`, when it is a string of at most
// maxVersionLength characters; empty otherwise.
juce::String versionIn (const juce::var& latest, const juce::String& key);

// Compares two versions piece by piece (pieces split at "."; each counts by the
// signed decimal number it starts with, 0 when none; a missing piece is 0;
// numbers of any length). Negative, zero or positive like strcmp.
int compareVersions (const juce::String& a, const juce::String& b);

// The version `latest` names under `key`, untrimmed, when it is newer than
// `own`; empty otherwise.
juce::String newerVersion (const juce::var& latest, const juce::String& key, const juce::String& own);

// Whether an address may be fetched: https with a host, or plain http to this
// machine (127.0.0.1 or localhost, any port) for tests and local mirrors. No
// user part, no white space or control characters.
bool isFetchable (const juce::String& address);

// The address a redirect's Location leads to from `from`: absolute, scheme-
// relative ("//host/..."), absolute path or relative path. Empty when it cannot
// be resolved.
juce::String resolveLocation (const juce::String& from, const juce::String& location);
} // namespace tolvar::updates
