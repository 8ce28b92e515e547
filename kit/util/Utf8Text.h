#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tolvar
{
// Text from outside bytes (host state, files): the framework's strings walk
// UTF-8 by its lead bytes and read past the end of a truncated or malformed
// sequence, so every ill-formed sequence becomes U+FFFD first. The text ends at
// the first zero byte. Any thread.
juce::String stringFromUtf8Bytes (const char* data, std::size_t numBytes);

// True when the bytes are well-formed UTF-8 throughout (zero bytes included), so
// the framework may read them as they stand. Any thread.
bool isWellFormedUtf8 (const char* data, std::size_t numBytes) noexcept;
} // namespace tolvar
