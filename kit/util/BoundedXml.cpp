#include "util/BoundedXml.h"

#include <cstring>

namespace tolvar
{
namespace
{
bool startsWith (const char* p, const char* end, const char* prefix) noexcept
{
    const auto n = std::strlen (prefix);
    return static_cast<std::size_t> (end - p) >= n && std::memcmp (p, prefix, n) == 0;
}

// Position just past the first occurrence of the terminator, or the end.
const char* skipPast (const char* p, const char* end, const char* terminator) noexcept
{
    const auto n = std::strlen (terminator);
    for (; static_cast<std::size_t> (end - p) >= n; ++p)
        if (std::memcmp (p, terminator, n) == 0)
            return p + n;
    return end;
}
} // namespace

bool xmlWithinLimits (const char* utf8, std::size_t numBytes, const XmlLimits& limits) noexcept
{
    if (utf8 == nullptr || numBytes > limits.maxBytes)
        return false;

    const char* p = utf8;
    const char* const end = utf8 + numBytes;
    int depth = 0;
    while (p < end)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        if (startsWith (p, end, "<!--"))
            p = skipPast (p + 4, end, "-->");
        else if (startsWith (p, end, "<![CDATA["))
            p = skipPast (p + 9, end, "]]>");
        else if (startsWith (p, end, "<?"))
            p = skipPast (p + 2, end, "?>");
        else if (startsWith (p, end, "<!"))
            return false; // a document type or other declaration: ours never hold one
        else if (startsWith (p, end, "</"))
        {
            p = skipPast (p + 2, end, ">");
            depth = depth > 0 ? depth - 1 : 0;
        }
        else
        {
            // A start tag: to its '>' outside quoted values; "/>" closes it at once.
            char quote = 0;
            char previous = 0;
            for (++p; p < end; ++p)
            {
                const char c = *p;
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
                previous = c;
            }
            if (p >= end || previous != '/')
                if (++depth > limits.maxDepth)
                    return false;
            if (p < end)
                ++p;
        }
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const char* utf8, std::size_t numBytes,
                                                   const XmlLimits& limits)
{
    if (!xmlWithinLimits (utf8, numBytes, limits))
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (utf8, static_cast<int> (numBytes)));
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, const XmlLimits& limits)
{
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > limits.maxBytes)
        return nullptr;
    return parseBoundedXml (text.toRawUTF8(), bytes, limits);
}
} // namespace tolvar
