#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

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

// Decimal number at the start of the text (after blanks; an optional sign,
// digits, fraction, exponent; also "nan" and "inf"), read without the
// framework's parser, whose exponent arithmetic overflows on long exponents.
// Beyond the double's range it is an infinity (or a zero for tiny values).
// Nothing when there is no number or, with wholeText, when anything but
// blanks follows it. Locale-independent. Any thread.
inline std::optional<double> leadingNumber (const juce::String& text, bool wholeText = false) noexcept
{
    const char* p = text.toRawUTF8();
    const char* const end = p + text.getNumBytesAsUTF8();
    auto blank = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (p < end && blank (*p))
        ++p;
    if (p < end && *p == '+' && (p + 1 == end || p[1] != '-'))
        ++p;
    double v = 0.0;
    const auto [rest, error] = std::from_chars (p, end, v, std::chars_format::general);
    if (error == std::errc::invalid_argument)
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
    {
        const bool negative = *p == '-';
        const char* e = std::find_if (p, rest, [] (char c) { return c == 'e' || c == 'E'; });
        const bool tiny = e + 1 < rest && e[1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative)
            v = -v;
    }
    if (wholeText)
        for (const char* q = rest; q < end; ++q)
            if (!blank (*q))
                return std::nullopt;
    return v;
}
} // namespace tolvar
