#include "util/Utf8Text.h"

#include <string>

namespace tolvar
{
namespace
{
// The sequence starting at p (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF): its length when well-formed; otherwise 0, with the
// length of its longest well-formed start in `skip` (at least 1), which reads
// as one U+FFFD, as the Unicode standard recommends.
std::size_t sequenceLength (const unsigned char* p, std::size_t available, std::size_t& skip) noexcept
{
    const unsigned c = p[0];
    std::size_t needed = 0;
    unsigned lo = 0x80, hi = 0xBF; // range of the second byte
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        needed = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        needed = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        needed = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t i = 1;
    for (; needed != 0 && i < needed && i < available; ++i)
    {
        const bool ok = i == 1 ? (p[i] >= lo && p[i] <= hi) : (p[i] >= 0x80 && p[i] <= 0xBF);
        if (!ok)
            break;
    }
    if (needed != 0 && i == needed)
        return needed;
    skip = i;
    return 0;
}
} // namespace

bool isWellFormedUtf8 (const char* data, std::size_t numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    for (std::size_t i = 0; i < numBytes;)
    {
        std::size_t skip = 1;
        const auto n = sequenceLength (bytes + i, numBytes - i, skip);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

juce::String stringFromUtf8Bytes (const char* data, std::size_t numBytes)
{
    if (data == nullptr)
        return {};
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    std::string text;
    text.reserve (numBytes);
    for (std::size_t i = 0; i < numBytes && bytes[i] != 0;)
    {
        std::size_t skip = 1;
        const auto n = sequenceLength (bytes + i, numBytes - i, skip);
        if (n == 0)
        {
            text += "\xEF\xBF\xBD";
            i += skip;
            continue;
        }
        text.append (data + i, n);
        i += n;
    }
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}
} // namespace tolvar
