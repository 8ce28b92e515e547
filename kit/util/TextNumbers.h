#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>

namespace tolvar
{
// Decimal integer at the start of the text (optional sign, then digits), 0 when
// there are none. Saturates, so a long run of typed or stored digits can
// neither overflow nor wrap into a valid small number. Any thread.
inline int leadingInteger (juce::String::CharPointerType p) noexcept
{
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = std::min<long long> (v * 10 + (*p - '0'), std::numeric_limits<int>::max());
    return static_cast<int> (negative ? -v : v);
}
} // namespace tolvar
