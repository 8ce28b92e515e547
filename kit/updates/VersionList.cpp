#include "updates/VersionList.h"

#include "util/Utf8Text.h"

#include <cstring>

namespace tolvar::updates
{
namespace
{
// Whether the nesting of the text stays within maxNesting, scanned the way the
// framework's parser reads it (strings in double or single quotes, backslash
// escapes), so brackets inside strings do not count and a quote cannot hide
// brackets from the count. An empty property name is refused too: the parser
// would hand it to juce::Identifier, which does not take one. So is a number
// (outside strings) with more than maxDigitRun digits in a row or an exponent
// of more than maxExponentDigits digits: the parser's integer and exponent
// arithmetic overflows on those (what the framework writes stays within both).
constexpr int maxDigitRun = 18, maxExponentDigits = 3;

bool shallowEnough (const juce::String& text)
{
    int depth = 0;
    int digitRun = 0, exponentDigits = -1;
    juce::juce_wchar quote = 0;
    bool emptyString = false, afterMinus = false;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                ++p;
            }
            else if (c == quote)
                quote = 0;
            continue;
        }
        // The parser reads whatever follows a minus (after blanks) as a digit, the
        // text's end and a quote included.
        if (afterMinus && !juce::CharacterFunctions::isWhitespace (c))
        {
            if (!juce::CharacterFunctions::isDigit (c))
                return false;
            afterMinus = false;
        }
        afterMinus = afterMinus || c == '-';
        if (c == '"' || c == '\'')
        {
            quote = c;
            emptyString = *p == c;
            continue;
        }
        const bool digit = juce::CharacterFunctions::isDigit (c);
        const bool numberChar = digit || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        digitRun = digit ? digitRun + 1 : 0;
        exponentDigits = !numberChar ? -1 : (c == 'e' || c == 'E') ? 0 : exponentDigits + (digit && exponentDigits >= 0);
        if (digitRun > maxDigitRun || exponentDigits > maxExponentDigits)
            return false;
        if (c == ':' && emptyString)
            return false;
        if (!juce::CharacterFunctions::isWhitespace (c))
            emptyString = false;
        if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return !afterMinus;
}

// The signed decimal number a piece starts with, as a sign and its digits
// without leading zeros ("" for zero), so numbers of any length compare.
struct Number
{
    bool negative = false;
    juce::String digits;
};

Number leadingNumber (const juce::String& piece)
{
    auto p = piece.getCharPointer().findEndOfWhitespace();
    Number n;
    if (*p == '-' || *p == '+')
        n.negative = p.getAndAdvance() == '-';
    while (*p == '0')
        ++p;
    auto start = p;
    while (juce::CharacterFunctions::isDigit (*p))
        ++p;
    n.digits = juce::String (start, p);
    if (n.digits.isEmpty())
        n.negative = false; // -0 is 0
    return n;
}

int compareMagnitude (const juce::String& a, const juce::String& b)
{
    if (a.length() != b.length())
        return a.length() < b.length() ? -1 : 1;
    return a.compare (b);
}

int compareNumbers (const Number& a, const Number& b)
{
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    const int m = compareMagnitude (a.digits, b.digits);
    return a.negative ? -m : m;
}

// Splits at every "." and keeps empty pieces ("1..2" has three).
juce::StringArray pieces (const juce::String& version)
{
    juce::StringArray out;
    int start = 0;
    for (;;)
    {
        const int dot = version.indexOfChar (start, '.');
        if (dot < 0)
        {
            out.add (version.substring (start));
            return out;
        }
        out.add (version.substring (start, dot));
        start = dot + 1;
    }
}

bool isPort (const juce::String& s)
{
    return s.isNotEmpty() && s.length() <= 5 && s.containsOnly ("0123456789");
}

// The part between "scheme://" and the first "/", "?" or "#".
juce::String authorityOf (const juce::String& address, int schemeEnd)
{
    const auto rest = address.substring (schemeEnd);
    const int end = rest.indexOfAnyOf ("/?#");
    return end < 0 ? rest : rest.substring (0, end);
}

int schemeEnd (const juce::String& address)
{
    const int colon = address.indexOf ("://");
    if (colon <= 0)
        return -1;
    const auto scheme = address.substring (0, colon);
    if (!juce::CharacterFunctions::isLetter (scheme[0]) ||
        !scheme.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-."))
        return -1;
    return colon + 3;
}
// A JSON object (the framework counts arrays as objects too).
bool isObject (const juce::var& v)
{
    return v.getDynamicObject() != nullptr;
}

// The framework's parser reads each \uXXXX escape on its own, so a character
// beyond U+FFFF, which JSON writes as a pair of surrogate escapes (and so does
// the framework's writer), arrives as two surrogates. Joins each pair into its
// character and makes a lone surrogate U+FFFD, so the list reads as sent and a
// cache reads back as written.
bool isSurrogate (juce::juce_wchar c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

juce::String joinSurrogates (const juce::String& text)
{
    bool any = false;
    for (auto p = text.getCharPointer(); !any && !p.isEmpty();)
        any = isSurrogate (p.getAndAdvance());
    if (!any)
        return text;
    juce::Array<juce::juce_wchar> out;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c >= 0xD800 && c <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (p.getAndAdvance() - 0xDC00);
        else if (isSurrogate (c))
            c = 0xFFFD;
        out.add (c);
    }
    out.add (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<juce::CharPointer_UTF32::CharType*> (out.getRawDataPointer())));
}

void joinSurrogatesIn (juce::var& v)
{
    if (v.isString())
        v = joinSurrogates (v.toString());
    else if (auto* array = v.getArray())
        for (auto& item : *array)
            joinSurrogatesIn (item);
    else if (auto* object = v.getDynamicObject())
    {
        auto& properties = object->getProperties();
        for (int i = 0; i < properties.size(); ++i)
            joinSurrogatesIn (*properties.getVarPointerAt (i));
    }
}
} // namespace

juce::int64 dayOf (juce::int64 millisSinceEpoch)
{
    return millisSinceEpoch / 86400000;
}

juce::int64 today()
{
    return dayOf (juce::Time::currentTimeMillis());
}

juce::var parseObject (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > static_cast<size_t> (maxTextBytes) || !shallowEnough (text))
        return {};
    auto parsed = juce::JSON::parse (text);
    if (!isObject (parsed))
        return {};
    joinSurrogatesIn (parsed);
    return parsed;
}

juce::String textOf (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > static_cast<size_t> (maxTextBytes))
        return {};
    const auto* chars = static_cast<const char*> (data);
    // A zero byte would end the text for everything but the JSON parser, which
    // reads on past it. The framework's own UTF-8 check lets overlong forms
    // through, and its strings then copy more bytes than they counted.
    if (std::memchr (chars, 0, size) != nullptr || !isWellFormedUtf8 (chars, size))
        return {};
    return juce::String::fromUTF8 (chars, static_cast<int> (size));
}

Cache parseCache (const juce::String& text)
{
    const auto parsed = parseObject (text);
    if (!isObject (parsed))
        return {};
    const auto& day = parsed["day"];
    const auto& latest = parsed["latest"];
    if (!(day.isInt() || day.isInt64()) || static_cast<juce::int64> (day) < 0 || !isObject (latest))
        return {};
    return { static_cast<juce::int64> (day), latest };
}

juce::String cacheText (juce::int64 day, const juce::var& latest)
{
    auto* object = new juce::DynamicObject();
    juce::var root (object);
    object->setProperty ("day", day);
    object->setProperty ("latest", latest);
    return juce::JSON::toString (root, false);
}

juce::String versionIn (const juce::var& latest, const juce::String& key)
{
    if (!isObject (latest) || key.isEmpty())
        return {};
    const auto& v = latest[juce::Identifier (key)];
    if (!v.isString() || v.toString().length() > maxVersionLength)
        return {};
    return v.toString();
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto pa = pieces (a.trim()), pb = pieces (b.trim());
    for (int i = 0; i < juce::jmax (pa.size(), pb.size()); ++i)
    {
        // A missing piece reads as "", which is 0.
        const int c = compareNumbers (leadingNumber (pa[i]), leadingNumber (pb[i]));
        if (c != 0)
            return c;
    }
    return 0;
}

juce::String newerVersion (const juce::var& latest, const juce::String& key, const juce::String& own)
{
    const auto v = versionIn (latest, key);
    if (v.isEmpty() || own.isEmpty())
        return {};
    return compareVersions (v, own) > 0 ? v : juce::String();
}

bool isFetchable (const juce::String& address)
{
    for (auto p = address.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c <= 0x20 || c == 0x7f || c == '\\')
            return false;
    }
    const auto lower = address.toLowerCase();
    if (lower.startsWith ("https://"))
    {
        const auto authority = authorityOf (lower, 8);
        if (authority.containsChar ('@'))
            return false;
        const auto host = authority.upToFirstOccurrenceOf (":", false, false);
        const bool hasPort = authority.containsChar (':');
        return host.isNotEmpty() &&
               (!hasPort || isPort (authority.fromFirstOccurrenceOf (":", false, false)));
    }
    if (lower.startsWith ("http://"))
    {
        const auto authority = authorityOf (lower, 7);
        const auto host = authority.upToFirstOccurrenceOf (":", false, false);
        const bool hasPort = authority.containsChar (':');
        return (host == "127.0.0.1" || host == "localhost") &&
               (!hasPort || isPort (authority.fromFirstOccurrenceOf (":", false, false)));
    }
    return false;
}

juce::String resolveLocation (const juce::String& from, const juce::String& location)
{
    const auto loc = location.trim();
    const int fromScheme = schemeEnd (from);
    if (loc.isEmpty())
        return {};
    if (schemeEnd (loc) > 0)
        return loc;
    if (fromScheme < 0)
        return {};
    const auto scheme = from.substring (0, fromScheme - 3);
    if (loc.startsWith ("//"))
        return scheme + ":" + loc;
    const auto origin = from.substring (0, fromScheme) + authorityOf (from, fromScheme);
    if (loc.startsWithChar ('/'))
        return origin + loc;
    auto path = from.substring (origin.length());
    path = path.upToFirstOccurrenceOf ("#", false, false);
    if (loc.startsWithChar ('?'))
        return origin + path.upToFirstOccurrenceOf ("?", false, false) + loc;
    path = path.upToFirstOccurrenceOf ("?", false, false);
    return origin + path.upToLastOccurrenceOf ("/", true, false) + (path.containsChar ('/') ? "" : "/") + loc;
}
} // namespace tolvar::updates
