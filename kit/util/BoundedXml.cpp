/*
 * Vets XML bytes in one forward pass and only then hands them to the framework's parser. The text
 * is held to a strict subset of XML: one root element, ASCII names, matched tags, quoted
 * attributes, the five named entities and numeric references, and no document type. Scanner moves
 * a single pointer through the bytes, and its methods return false at the first breach, after
 * which the position has no meaning and the callers give up. The parse functions return null for
 * refused text.
 */
#include "util/BoundedXml.h"
#include "util/Utf8Text.h"

#include <cstring>

namespace tolvar
{
namespace
{
// The number of entries in the open-name stack. A larger maxDepth is cut down to it, so the stack
// is never indexed past its end.
constexpr int kMaxTrackedDepth = 256;

// A forward-only reader over the bytes; every check fails closed.
class Scanner
{
public:
    Scanner (const char* text, std::size_t n) noexcept : p (text), end (text + n) {}

    bool document (int maxDepth) noexcept
    {
        if (maxDepth > kMaxTrackedDepth)
            maxDepth = kMaxTrackedDepth;
        // A declaration, comments and blanks may come before the root. Empty or blank input passes
        // here and fails at the next test, which needs a '<'.
        if (!misc())
            return false;
        if (!at ('<') || !element (maxDepth))
            return false;
        // After the root only comments, processing instructions and blanks may follow. Stray text
        // or a second root leaves p short of end and is refused.
        return misc() && p == end;
    }

private:
    const char* p;
    const char* const end;
    // Points into the scanned bytes without copying, so it holds only while the caller's buffer
    // lives.
    struct Name
    {
        const char* start;
        std::size_t length;
    };
    Name open[kMaxTrackedDepth];

    bool at (char c) const noexcept { return p < end && *p == c; }
    bool startsWith (const char* s) const noexcept
    {
        const auto n = std::strlen (s);
        return static_cast<std::size_t> (end - p) >= n && std::memcmp (p, s, n) == 0;
    }
    static bool blank (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // Bytes below 0x20 other than blanks are no XML characters.
    static bool allowed (char c) noexcept { return static_cast<unsigned char> (c) >= 0x20 || blank (c); }
    static bool nameStart (char c) noexcept
    {
        // Bytes of 0x80 and above are not accepted, so names are ASCII only. A colon is an
        // ordinary name character: a prefix is compared as part of the name.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }
    static bool nameChar (char c) noexcept
    {
        return nameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    void blanks() noexcept
    {
        while (p < end && blank (*p))
            ++p;
    }

    // Skips to just past the terminator; every byte on the way must be allowed.
    bool skipPast (const char* terminator) noexcept
    {
        const auto n = std::strlen (terminator);
        // Compares the count of bytes left, so memcmp never reads past end. Text that runs out
        // before the terminator is a failure.
        for (; static_cast<std::size_t> (end - p) >= n; ++p)
        {
            if (std::memcmp (p, terminator, n) == 0)
            {
                p += n;
                return true;
            }
            if (!allowed (*p))
                return false;
        }
        return false;
    }

    bool name (Name* out = nullptr) noexcept
    {
        if (p >= end || !nameStart (*p))
            return false;
        const char* start = p;
        while (p < end && nameChar (*p))
            ++p;
        if (out != nullptr)
            *out = { start, static_cast<std::size_t> (p - start) };
        return true;
    }

    // "&amp;" and the other four, "&#123;", "&#x1F;", at p (which is '&').
    bool reference() noexcept
    {
        ++p;
        if (at ('#'))
        {
            ++p;
            const bool hex = at ('x');
            if (hex)
                ++p;
            // The framework turns the number into a character as it stands, so it
            // must be a Unicode scalar value (it writes control characters this way).
            int digits = 0;
            unsigned long code = 0;
            // Eight digits are at most 0xFFFFFFFF, which fits an unsigned long of 32 bits. A ninth
            // digit, leading zeros included, stays unread and then fails the test for ';'.
            for (; p < end && digits < 8; ++p, ++digits)
            {
                const char c = *p;
                int value = -1;
                if (c >= '0' && c <= '9')
                    value = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    value = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    value = c - 'A' + 10;
                if (value < 0)
                    break;
                code = code * (hex ? 16u : 10u) + static_cast<unsigned long> (value);
            }
            // Refuses zero, the surrogates D800 to DFFF and anything above 10FFFF. For "&#x1F;"
            // the code is 1 * 16 + 15 = 31, which passes.
            const bool character = (code >= 1 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0x10FFFF);
            if (digits == 0 || !character || !at (';'))
                return false;
            ++p;
            return true;
        }
        // The semicolon is part of the match, so "&amp" without one is refused, as is any entity a
        // document type would have to define.
        for (const char* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (startsWith (entity))
            {
                p += std::strlen (entity);
                return true;
            }
        return false;
    }

    // Blanks, comments and processing instructions (the declaration among them).
    bool misc() noexcept
    {
        for (;;)
        {
            blanks();
            if (startsWith ("<!--"))
            {
                // Steps over the whole opener first, so "<!-->" does not count as closed: its
                // dashes cannot serve the terminator too.
                p += 4;
                if (!skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;
                if (!skipPast ("?>"))
                    return false;
            }
            else
                return true;
        }
    }

    bool attributes (bool& empty) noexcept
    {
        for (;;)
        {
            // Noted before the blanks are skipped, because an attribute needs one in front of it
            // while "/>" and ">" do not. So a="1"b="2" is refused at b.
            const bool separated = p < end && blank (*p);
            blanks();
            if (startsWith ("/>"))
            {
                p += 2;
                empty = true;
                return true;
            }
            if (at ('>'))
            {
                ++p;
                empty = false;
                return true;
            }
            if (!separated || !name())
                return false;
            blanks();
            if (!at ('='))
                return false;
            ++p;
            blanks();
            if (!at ('"') && !at ('\''))
                return false;
            const char quote = *p++;
            for (;;)
            {
                // The bounds test comes first because the others read *p. A raw '<' is refused
                // inside a value; the other kind of quote passes as plain text.
                if (p >= end || *p == '<' || !allowed (*p))
                    return false;
                if (*p == quote)
                {
                    ++p;
                    break;
                }
                if (*p == '&')
                {
                    if (!reference())
                        return false;
                }
                else
                    ++p;
            }
        }
    }

    // One element and everything inside it, at p (which is '<'), without
    // recursing: the open names are kept on a fixed stack.
    bool element (int maxDepth) noexcept
    {
        // Both the number of elements now open and the index at which the next name is stored.
        int depth = 0;
        for (;;)
        {
            // A start tag.
            ++p;
            // The depth test must come before name, which writes to open[depth]. A self-closing
            // element needs a level as well: with maxDepth 2, <a><b/></a> passes and
            // <a><b><c/></b></a> does not. A maxDepth of 0 refuses every document.
            if (depth >= maxDepth || !name (&open[depth]))
                return false;
            bool empty = false;
            if (!attributes (empty))
                return false;
            // A self-closing element is never pushed, so the next sibling overwrites its name. For
            // a self-closing root depth stays 0 and the content loop returns at once.
            if (!empty)
                ++depth;

            // Content until the next start tag, or close tags down to the root.
            for (;;)
            {
                if (depth == 0)
                    return true;
                if (p >= end)
                    return false;
                if (*p == '&')
                {
                    if (!reference())
                        return false;
                }
                else if (*p != '<')
                {
                    if (!allowed (*p))
                        return false;
                    ++p;
                }
                else if (startsWith ("<!--"))
                {
                    p += 4;
                    if (!skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    p += 9;
                    if (!skipPast ("]]>"))
                        return false;
                }
                else if (startsWith ("<?"))
                    return false; // before text the parser loops for ever on one; ours hold none
                else if (startsWith ("</"))
                {
                    p += 2;
                    Name closing{};
                    if (!name (&closing))
                        return false;
                    const auto& expected = open[depth - 1];
                    // Lengths are compared first, so memcmp sees equal lengths and "ab" cannot
                    // close "abc".
                    if (closing.length != expected.length ||
                        std::memcmp (closing.start, expected.start, closing.length) != 0)
                        return false;
                    blanks();
                    if (!at ('>'))
                        return false;
                    ++p;
                    --depth;
                }
                else
                    break; // a start tag (or "<!" of a declaration, which the tag name refuses)
            }
        }
    }
};
} // namespace

bool xmlSafeToParse (const char* utf8, std::size_t numBytes, const XmlLimits& limits) noexcept
{
    if (utf8 == nullptr || numBytes > limits.maxBytes)
        return false;
    return Scanner (utf8, numBytes).document (limits.maxDepth);
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const char* utf8, std::size_t numBytes,
                                                   const XmlLimits& limits)
{
    // Drops a UTF-8 byte order mark, since the scanner expects blanks or '<' at the start. This
    // comes before the size check, so the mark does not count towards maxBytes.
    if (utf8 != nullptr && numBytes >= 3 && std::memcmp (utf8, "\xEF\xBB\xBF", 3) == 0)
    {
        utf8 += 3;
        numBytes -= 3;
    }
    if (!xmlSafeToParse (utf8, numBytes, limits))
        return nullptr;
    // The result may still be null when the parser itself finds fault with text that passed the
    // scan.
    return juce::parseXML (stringFromUtf8Bytes (utf8, numBytes));
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, const XmlLimits& limits)
{
    const auto bytes = text.getNumBytesAsUTF8();
    // Refuses by size before the text is passed on as raw bytes. The count leaves out the
    // terminating zero, which the scanner would refuse as trailing data.
    if (bytes > limits.maxBytes)
        return nullptr;
    return parseBoundedXml (text.toRawUTF8(), bytes, limits);
}
} // namespace tolvar
