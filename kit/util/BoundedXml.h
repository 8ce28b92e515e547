#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace tolvar
{
// Limits for XML that comes from outside (host state, patch files).
struct XmlLimits
{
    std::size_t maxBytes = 1u << 20; // our documents are a few kilobytes
    int maxDepth = 32;               // ours are two levels deep
};

// True when the UTF-8 text is one well-formed element within the limits: an
// optional prolog of declarations, comments and blanks; elements with ASCII
// names, quoted attribute values and matching close tags; character data,
// comments and CDATA inside (no processing instruction); only blanks, comments and
// processing instructions after it; the five standard entities and character
// references; no control characters other than blanks; no document type (whose
// entities the framework would expand without bound).
// The framework's parser recurses once per level and loops for ever on some
// text (an unquoted attribute value followed by markup, a processing
// instruction inside an element followed by character data), and the
// value tree and element destructors recurse too, so nothing reaches them that
// this scan refuses. One pass, no recursion, allocates nothing. Any thread.
bool xmlSafeToParse (const char* utf8, std::size_t numBytes, const XmlLimits& limits = {}) noexcept;

// The parsed document, or null when the text is not safe to parse (above). A
// leading byte-order mark is skipped; ill-formed UTF-8 is read as U+FFFD (see
// Utf8Text.h). Any thread.
std::unique_ptr<juce::XmlElement> parseBoundedXml (const char* utf8, std::size_t numBytes,
                                                   const XmlLimits& limits = {});
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, const XmlLimits& limits = {});
} // namespace tolvar
