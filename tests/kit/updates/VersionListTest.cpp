/*
 * Checks the text side of the version check without files or network. Bytes become text in textOf,
 * text becomes an object in parseObject, and newerVersion picks one entry from the object and
 * compares it; cacheText and parseCache carry the same object through the cache's format and back.
 * Two further functions decide which addresses may be fetched and where a redirect leads. Refused
 * input raises no error but gives an empty string, a value that is no object, a day of 0 or false,
 * and the tables look for exactly these.
 */
#include "updates/VersionList.h"

#include <gtest/gtest.h>

using namespace tolvar::updates;

namespace
{
// Builds the object without the parser, so that the version can be of a type other than a string.
juce::var listWith (const juce::var& version)
{
    auto* o = new juce::DynamicObject();
    // The var takes shared ownership of the new object at once. The raw pointer stays valid as
    // long as the list does.
    juce::var list (o);
    o->setProperty ("orvella", version);
    o->setProperty ("other", "kept, never read");
    return list;
}
} // namespace

TEST (VersionList, NewerIsDecidedPieceByPieceByLeadingNumbers)
{
    struct Case
    {
        const char* listed;
        const char* expected; // what newerVersion gives against 1.0.0
    };
    const Case cases[] = {
        { "1.0.0", "" },
        { "1.0", "" },
        { "01.0.0", "" },
        { "0.9.9", "" },
        { "1.0.0.1", "1.0.0.1" },
        { "1.1", "1.1" },
        { " 1.1.0 ", " 1.1.0 " }, // compared trimmed, returned as stored
        { "1.0.0-beta", "" },     // "0-beta" counts as 0
        { "1.x.3", "1.x.3" },     // "x" counts as 0, then 3 > 0
        { "v2.0", "" },           // no leading digits: 0
        { "abc", "" },
        { "", "" },
        { "1..1", "1..1" }, // the empty piece is 0
        { "1.-1", "" },     // signed pieces
        { "1.+2", "1.+2" },
        { "1.-0.1", "1.-0.1" },                                       // -0 is 0
        { "99999999999999999999999.0", "99999999999999999999999.0" }, // longer than any integer
        { "1.000000000000000000000001", "1.000000000000000000000001" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.listed);
        EXPECT_EQ (newerVersion (listWith (c.listed), "orvella", "1.0.0"), juce::String (c.expected));
    }
}

TEST (VersionList, OnlyAShortStringUnderTheKeyIsAVersion)
{
    const auto longest = "1" + juce::String::repeatedString (".0", 30) + ".1"; // 63 characters
    // Lengths of 63 and 64 are accepted and 65 is refused. The added zeros turn the last piece
    // from 1 into 10 and 100, so all three are newer than 1.0.0 and the length alone decides.
    EXPECT_EQ (newerVersion (listWith (longest), "orvella", "1.0.0"), longest);
    EXPECT_EQ (newerVersion (listWith (longest + "0"), "orvella", "1.0.0"), longest + "0");
    EXPECT_EQ (newerVersion (listWith (longest + "00"), "orvella", "1.0.0"), "") << "65 characters";
    EXPECT_EQ (newerVersion (listWith (2), "orvella", "1.0.0"), "") << "a number is not a version string";
    // An array is refused even if its one element would be a good version.
    EXPECT_EQ (newerVersion (listWith (juce::var (juce::Array<juce::var>{ "2.0" })), "orvella", "1.0.0"), "");
    EXPECT_EQ (newerVersion (listWith ("2.0"), "other-plugin", "1.0.0"), "");
    // An empty value here and a bare string in the next line: neither is an object, so there is no
    // key to look under.
    EXPECT_EQ (newerVersion ({}, "orvella", "1.0.0"), "");
    EXPECT_EQ (newerVersion (juce::var ("2.0"), "orvella", "1.0.0"), "");
    EXPECT_EQ (newerVersion (listWith ("2.0"), "orvella", ""), "") << "no own version, no claim";
    // Pieces compare as numbers: 2 is less than 10, although as text "1.10" would sort before
    // "1.2".
    EXPECT_EQ (compareVersions ("1.2", "1.10"), -1);
    EXPECT_EQ (compareVersions ("-1", "-2"), 1);
}

TEST (VersionList, OnlyBoundedObjectsAreRead)
{
    // Puts n opening marks before n closing ones. With an empty closing mark it gives a run of
    // opening ones, for the cases inside strings.
    const auto deep = [] (int n, const char* open, const char* close)
    { return juce::String::repeatedString (open, n) + juce::String::repeatedString (close, n); };
    struct Case
    {
        juce::String text;
        bool object;
    };
    // The outer object is one level, so 31 arrays inside it make 32, the deepest that is accepted,
    // and 32 make 33. The whole number with 23 digits is refused because a 64-bit integer holds at
    // most 19. A scan that took the double quote between single quotes as the start of a string
    // would miss the 100 brackets after it. The last text is maxTextBytes of x plus 9 characters
    // around them, so it is over the limit.
    const Case cases[] = {
        { R"({"orvella": "1.1.0", "x": [1, {"y": null}]})", true },
        { "[1, 2]", false },
        { "\"1.1.0\"", false },
        { "{", false },
        { "", false },
        { "{\"orvella\": \"1.1\"} trailing", true }, // the framework stops after the object
        { "{\"a\":" + deep (31, "[", "]") + "}", true },
        { "{\"a\":" + deep (32, "[", "]") + "}", false },
        { "{\"a\":" + deep (200000, "[", "]") + "}", false },       // would overflow the parser's stack
        { "{\"a\": \"" + deep (100, "[", "") + "\"}", true },       // brackets inside strings do not count
        { "{\"a\": ['\"', " + deep (100, "[", "]") + "]}", false }, // a quote cannot hide them
        { "{\"a\": \"\\\"" + deep (40, "{", "") + "\"}", true },
        { "{\"\": 1}", false }, // an empty property name
        // numbers whose digits overflowed the parser's integer or exponent arithmetic
        { "{\"day\": 22222222222222222222222}", false },
        { "{\"day\": 1e99999999999}", false },
        { "{\"day\": 20443, \"v\": -1.25e-3}", true },
        { "{\"v\": 6.399999999999999e24, \"w\": -2.5e-300}", true }, // as the framework writes doubles
        { "{\"a\": \"22222222222222222222222\"}", true }, // digits inside strings are text
        // the parser reads what follows a minus as a digit: a quote, or past the text's end
        { "{\"day\": -\"22222222222222222222222\"}", false },
        { "{\"day\": -", false },
        { "{\"day\": - 5}", true },
        { "{\"a\": \"" + juce::String::repeatedString ("x", maxTextBytes) + "\"}", false },
    };
    for (const auto& c : cases)
    {
        // Shortened because one of the texts has 400000 brackets.
        SCOPED_TRACE (c.text.substring (0, 60));
        EXPECT_EQ (parseObject (c.text).isObject(), c.object);
    }

    const char zero[] = { '{', '"', 'a', '"', ':', '-', '\0', '9', '}' };
    // A string made from these bytes would end at the zero and leave a text that stops right after
    // a minus, which the table above refuses. The array has no terminator, so its full size is
    // passed.
    EXPECT_TRUE (textOf (zero, sizeof (zero)).isEmpty()) << "a zero byte";
    const char invalid[] = { '{', '"', 'a', '"', ':', '"', '\xff', '"', '}' };
    EXPECT_TRUE (textOf (invalid, sizeof (invalid)).isEmpty()) << "not UTF-8";
    // an overlong form, which the framework's check lets through and its strings
    // then overrun when they copy it
    const char overlong[] = "{\"a\": \"\xc0\xa6\"}\n\x0d\xd0\xa6";
    // The size leaves out the literal's terminator; counted in, it would be a zero byte and cause
    // the refusal by itself.
    EXPECT_TRUE (textOf (overlong, sizeof (overlong) - 1).isEmpty()) << "overlong";
    const char valid[] = "{\"a\": \"\xc3\xa9\"}";
    // The counterpart to the refusals above: a well-formed two-byte character passes, so not every
    // byte beyond ASCII is turned away.
    EXPECT_TRUE (parseObject (textOf (valid, sizeof (valid) - 1)).isObject());
    std::string big (static_cast<size_t> (maxTextBytes) + 1, ' ');
    // Spaces are valid text, so the one byte over the limit is the reason here.
    EXPECT_TRUE (textOf (big.data(), big.size()).isEmpty());
}

TEST (VersionList, ACacheIsTakenOnlyWhole)
{
    struct Case
    {
        const char* text;
        juce::int64 day;
        bool latest;
    };
    // Both parts must be good or neither is used: the good day 20000 beside an array still gives
    // 0. The day has to be a whole number that is not negative, and a number in quotes does not
    // count. 5000000000 does not fit into 32 bits, so the day must be kept in 64.
    const Case cases[] = {
        { R"({"day": 20000, "latest": {"orvella": "1.0.1"}})", 20000, true },
        { R"({"day": 5000000000, "latest": {}})", 5000000000, true },
        { R"({"day": "20000", "latest": {}})", 0, false },
        { R"({"day": 20000.5, "latest": {}})", 0, false },
        { R"({"day": -3, "latest": {}})", 0, false },
        { R"({"day": 20000, "latest": [1]})", 0, false },
        { R"({"day": 20000})", 0, false },
        { R"({"latest": {}})", 0, false },
        { "[20000]", 0, false },
        { "garbage", 0, false },
        { "", 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto cache = parseCache (c.text);
        EXPECT_EQ (cache.day, c.day);
        EXPECT_EQ (cache.latest.isObject(), c.latest);
    }

    // What is written reads back: the day and the list as received.
    const auto list = parseObject (R"({"orvella": " 1.1.0 ", "extra": [1, 2, {"z": true}]})");
    const auto back = parseCache (cacheText (20001, list));
    EXPECT_EQ (back.day, 20001);
    // Compared as text because juce::var compares objects by identity, and the list read back is a
    // separate object.
    EXPECT_EQ (juce::JSON::toString (back.latest), juce::JSON::toString (list));

    // A character beyond U+FFFF travels as a pair of surrogate escapes; it reads
    // as the one character, from the list and from the cache alike. A lone
    // surrogate reads as U+FFFD.
    const auto emoji = juce::String::charToString (0x1F600);
    // The raw string leaves the escapes for the parser to read. The pair joins as 0x10000 + 0x3D *
    // 0x400 + 0x200 = 0x1F600. The lone one is followed by an x, which must survive.
    const auto astral = parseObject (R"({"orvella": "1.2\ud83d\ude00", "lone": "\ud83dx"})");
    EXPECT_EQ (versionIn (astral, "orvella"), "1.2" + emoji);
    EXPECT_EQ (versionIn (astral, "lone"), juce::String::charToString (0xFFFD) + "x");
    EXPECT_EQ (versionIn (parseCache (cacheText (20001, astral)).latest, "orvella"), "1.2" + emoji);
    // A day has 86400000 ms, and the last of them still belongs to day 20001: the division rounds
    // down.
    EXPECT_EQ (dayOf (86400000LL * 20001 + 86399999), 20001);
}

TEST (VersionList, OnlyHttpsOrThisMachineIsFetched)
{
    struct Case
    {
        const char* address;
        bool fetchable;
    };
    const Case cases[] = {
        { "https://tolvar.music/updates/versions.json", true },
        { "HTTPS://mirror.example.org:8443/v.json", true },
        { "http://127.0.0.1:8080/v.json", true },
        { "http://localhost/v.json", true },
        { "http://LOCALHOST:1/x", true },
        { "http://tolvar.music/updates/versions.json", false },
        { "http://127.0.0.1.example.org/v.json", false },
        { "http://127.0.0.1@example.org/v.json", false },
        { "http://localhost:80@example.org/", false },
        { "http://127.0.0.2/v.json", false },
        { "http://127.0.0.1:/v.json", false },
        { "http://127.0.0.1:12ab/v.json", false },
        { "https://user@tolvar.music/", false },
        { "https:///path", false },
        { "https://tolvar.music/a b", false },
        { "https://tolvar.music/\n", false },
        { "ftp://tolvar.music/v.json", false },
        { "file:///etc/passwd", false },
        { "tolvar.music/v.json", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (isFetchable (c.address), c.fetchable);
    }
}

TEST (VersionList, RedirectsResolveAgainstTheAddressTheyCameFrom)
{
    struct Case
    {
        const char* from;
        const char* location;
        const char* to;
    };
    // A location that starts with // keeps just the scheme, one with / keeps scheme and host, and
    // a bare name replaces what follows the last slash: z.json against /x/y.json?q=1 gives
    // /x/z.json, without the old query. One that starts with ? keeps the path. An address without
    // a path gets its slash, outer spaces are trimmed, and an empty location gives nothing to
    // follow.
    const Case cases[] = {
        { "https://a.org/x/y.json", "https://b.org/z", "https://b.org/z" },
        { "https://a.org/x/y.json", "//b.org/z", "https://b.org/z" },
        { "https://a.org/x/y.json?q=1", "/z", "https://a.org/z" },
        { "https://a.org/x/y.json?q=1", "z.json", "https://a.org/x/z.json" },
        { "https://a.org/x/y.json", "?v=2", "https://a.org/x/y.json?v=2" },
        { "https://a.org", "z", "https://a.org/z" },
        { "http://127.0.0.1:9/loop", " /loop ", "http://127.0.0.1:9/loop" },
        { "https://a.org/x", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.location);
        EXPECT_EQ (resolveLocation (c.from, c.location), juce::String (c.to));
    }
}
