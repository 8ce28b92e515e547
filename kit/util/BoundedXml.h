#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace tolvar
{
// Limits for XML that comes from outside (host state, patch files). The
// framework's parser, the value tree built from it and the element destructors
// all recurse once per level, so a deep document would overflow the stack
// before the parser could refuse it; size and depth are checked first.
struct XmlLimits
{
    std::size_t maxBytes = 1u << 20; // our documents are a few kilobytes
    int maxDepth = 32;               // ours are two levels deep
};

// True when the UTF-8 text is within the limits and holds no document type
// declaration (whose entities the parser would expand without bound). The scan
// follows tags, quoted attribute values, comments, CDATA and processing
// instructions the way the parser reads them. Any thread; allocates nothing.
bool xmlWithinLimits (const char* utf8, std::size_t numBytes, const XmlLimits& limits = {}) noexcept;

// The parsed document, or null when the text is malformed or outside the limits.
// Any thread.
std::unique_ptr<juce::XmlElement> parseBoundedXml (const char* utf8, std::size_t numBytes,
                                                   const XmlLimits& limits = {});
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, const XmlLimits& limits = {});
} // namespace tolvar
