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
} // namespace tolvar
