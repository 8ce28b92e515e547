/*
 * Turns typed text into numbers and numbers back into short text. The readers trim the text and
 * check its form by hand before the C library converts it, because strtod alone would also take
 * "inf" or "0x10". readDecimal wants its grammar to cover the whole text, while readNumberWithUnit
 * keeps the rest as the unit.
 */
#include "Numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace render
{
namespace
{
// Length of the number at the start of s by the grammar of readDecimal, 0 if none.
size_t numberLength (const std::string& s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit (static_cast<unsigned char> (s[i])))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        while (i < s.size() && std::isdigit (static_cast<unsigned char> (s[i])))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    // An exponent counts only when digits follow it; otherwise "5e" stops at "5"
    // and the caller sees the "e" as left over.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        size_t expDigits = 0;
        while (j < s.size() && std::isdigit (static_cast<unsigned char> (s[j])))
            ++j, ++expDigits;
        if (expDigits > 0)
            i = j;
    }
    return i;
}

std::optional<double> toDouble (const std::string& s)
{
    // strtod sets errno on a range error but does not clear it, so an old ERANGE would spoil the
    // test below. Overflow is refused, while underflow passes with its tiny or zero result:
    // "1e-400" reads as 0.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod (s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite (v) || (errno == ERANGE && std::abs (v) > 1.0))
        return std::nullopt;
    return v;
}
} // namespace

std::optional<double> readDecimal (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    if (s.empty() || numberLength (s) != s.size())
        return std::nullopt;
    return toDouble (s);
}

std::optional<long long> readInteger (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size())
        return std::nullopt;
    for (size_t j = i; j < s.size(); ++j)
        if (!std::isdigit (static_cast<unsigned char> (s[j])))
            return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll (s.c_str(), &end, 10);
    if (errno == ERANGE || end != s.c_str() + s.size())
        return std::nullopt;
    return v;
}

std::optional<NumberAndUnit> readNumberWithUnit (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    const size_t n = numberLength (s);
    if (n == 0)
        return std::nullopt;
    // Cut before converting: given all of "0x10", strtod would read a hexadecimal number, where
    // the grammar sees 0 and the unit "x10".
    const auto v = toDouble (s.substr (0, n));
    if (!v)
        return std::nullopt;
    return NumberAndUnit{ *v, juce::String (s.substr (n)).trim().toLowerCase() };
}

juce::String formatNumber (double v)
{
    juce::String s (v, 6);
    // Zeros are cut only when there is a point, or "100" would shrink to "1": "100.000000" becomes
    // "100." and then "100". A tiny negative value ends as "-0" and is shown as "0".
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return s == "-0" ? juce::String ("0") : s;
}
} // namespace render
