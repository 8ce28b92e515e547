// The renderer's readers of what is typed on its command line: numbers, parameter
// values, automation points and options.
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "tools/render/Automation.h"
#include "tools/render/Numbers.h"
#include "tools/render/Options.h"
#include "tools/render/ParameterText.h"

namespace
{
using namespace render;

TEST (RenderNumbers, WholeTextOrNothing)
{
    // An empty expected value means the text must be refused as a whole, even when it starts with
    // a good number, as "12abc" and "1.2.3" do. Spaces around the number are accepted, spaces
    // inside it are not.
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        { "40", 40.0 },  { " 40 ", 40.0 }, { "-1.5", -1.5 }, { "+.5", 0.5 },  { "5.", 5.0 },
        { "5e1", 50.0 }, { "1E-2", 0.01 }, { "1.2.3", {} },  { "5e", {} },    { ".", {} },
        { "", {} },      { "-", {} },      { "e5", {} },     { "1e400", {} }, { "nan", {} },
        { "inf", {} },   { "0x10", {} },   { "5 5", {} },    { "12abc", {} }, { "1,5", {} },
    };
    // Compared exactly, without a tolerance: "1E-2" has to give the same double as the literal
    // 0.01.
    for (const auto& c : cases)
        EXPECT_EQ (readDecimal (c.text), c.expected) << '"' << c.text << '"';

    // 4294967298 is 2^32 + 2, so a reader that went through 32 bits would return 2 here.
    EXPECT_EQ (readInteger ("4294967298"), 4294967298LL);
    EXPECT_EQ (readInteger ("-7"), -7LL);
    // The first one does not fit in 64 bits and must be refused, not clamped. "1.0" and "1e3" are
    // whole in value but not written as integers.
    for (const char* bad : { "99999999999999999999", "1.0", "1e3", "", "+", "3x" })
        EXPECT_FALSE (readInteger (bad).has_value()) << '"' << bad << '"';

    const auto unit = readNumberWithUnit ("-6dB");
    ASSERT_TRUE (unit.has_value());
    EXPECT_EQ (unit->number, -6.0);
    EXPECT_EQ (unit->unit, "db");
    // The number ends where it stops being readable, at 1.2, and the rest is handed back as the
    // unit. Refusing an unknown unit such as ".3" is left to the caller.
    EXPECT_EQ (readNumberWithUnit ("1.2.3")->unit, ".3");
}

class RenderParameterText : public ::testing::Test
{
protected:
    // The id must be one the processor has, because the result is dereferenced without a check.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }
    OrvellaProcessor processor;
};

TEST_F (RenderParameterText, ValuesNumbersAndTextsOfEachKind)
{
    // A number with a unit is read as displayed, a bare one as the parameter's own value: for
    // "fsShift", "0 hz" gives 50 and "+2048 hz" gives 100, while "75" stays 75. Notes count twelve
    // to the octave from c3 = 48, so "C#4" is 48 + 12 + 1 = 61. For "mode", 4294967298 would wrap
    // to the valid choice 2 in 32 bits and has to be out of range; twenty nines fit no integer at
    // all and are treated as an unknown name.
    struct Case
    {
        const char* id;
        const char* text;
        float value;       // when accepted
        const char* error; // or a part of the message when refused
    } cases[] = {
        { "dryWet", "40", 40.0f, nullptr },
        { "dryWet", "37.6", 37.6f, nullptr },
        { "dryWet", "1.2.3", 0, "unreadable" },
        { "dryWet", "5e", 0, "unreadable" },
        { "dryWet", ".", 0, "unreadable" },
        { "dryWet", "150", 0, "out of range" },
        { "dryWet", "40 db", 0, "unreadable" }, // not a unit of its own texts
        { "mode", "delay", 2.0f, nullptr },
        { "mode", "Stereo Filter", 6.0f, nullptr },
        { "mode", "3", 3.0f, nullptr },
        { "mode", "4294967298", 0, "out of range" },
        { "mode", "99999999999999999999", 0, "unknown choice" },
        { "mode", "2.0", 0, "unknown choice" },
        { "mode", "jazz", 0, "unknown choice" },
        { "limit", "off", 0.0f, nullptr },
        { "limit", "ON", 1.0f, nullptr },
        { "limit", "2", 0, "on or off" },
        { "pitch", "c3", 48.0f, nullptr },
        { "pitch", " C#4 ", 61.0f, nullptr },
        { "pitch", "a#2", 46.0f, nullptr },
        { "pitch", "63", 63.0f, nullptr },
        { "pitch", "c10", 0, "out of range" },
        { "pitch", "c3x", 0, "unreadable" },
        { "pitch", "h3", 0, "unreadable" },
        { "fine", "+7 ct", 7.0f, nullptr },
        { "fine", "-12ct", -12.0f, nullptr },
        { "fine", "7 hz", 0, "unreadable" },
        { "volume", "-6dB", -6.0f, nullptr },
        { "volume", "+3.5 drive", 3.5f, nullptr },
        { "volume", "0 db", 0.0f, nullptr },
        { "volume", "-40", 0, "out of range" },
        { "metaAlgorithm", "diode", 25.0f, nullptr },
        { "metaAlgorithm", "fold -> diode", 18.75f, nullptr },
        { "metaAlgorithm", "FREEZE", 100.0f, nullptr },
        { "metaAlgorithm", "diodes", 0, "unreadable" },
        { "fsShift", "0 hz", 50.0f, nullptr },
        { "fsShift", "+2048 hz", 100.0f, nullptr },
        { "fsShift", "75", 75.0f, nullptr },
        { "fsShift", "+3000 hz", 0, "out of range" },
        { "lfo2Depth", "-0.25", -0.25f, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto result = readParameterText (parameter (c.id), c.text);
        if (c.error == nullptr)
        {
            // The message is only built when the assertion fails, which is when the error
            // alternative is present; std::get on the wrong one would throw.
            ASSERT_TRUE (std::holds_alternative<ParameterValue> (result))
                << c.id << "=" << c.text << ": " << std::get<ParameterTextError> (result).message;
            EXPECT_NEAR (std::get<ParameterValue> (result).value, c.value, 1e-3f) << c.id << "=" << c.text;
        }
        else
        {
            ASSERT_TRUE (std::holds_alternative<ParameterTextError> (result))
                << c.id << "=" << c.text << " was accepted";
            // Matches a part of the message, so the wording around it is free to change.
            EXPECT_TRUE (std::get<ParameterTextError> (result).message.contains (c.error))
                << c.id << "=" << c.text << ": " << std::get<ParameterTextError> (result).message;
        }
    }
}

// Whatever a parameter shows, it reads back to a value that shows the same.
TEST_F (RenderParameterText, EveryDisplayTextReadsBack)
{
    for (auto* param : processor.getParameters())
    {
        // Relies on every parameter of the processor being a ranged one.
        auto& p = *dynamic_cast<juce::RangedAudioParameter*> (param);
        // 201 positions, both ends included, in steps of 0.005.
        for (int k = 0; k <= 200; ++k)
        {
            const float norm = static_cast<float> (k) / 200.0f;
            // The generous length keeps the text from being cut short, which would make it
            // unreadable for reasons of its own.
            const auto text = p.getText (norm, 1024);
            const auto result = readParameterText (p, text);
            ASSERT_TRUE (std::holds_alternative<ParameterValue> (result))
                << p.paramID << " shows \"" << text
                << "\": " << std::get<ParameterTextError> (result).message;
            const float value = std::get<ParameterValue> (result).value;
            // The framework's plain-number texts (the LFO parameters) carry float
            // noise in their last digit; those may read back as the value instead.
            const bool sameText = p.getText (p.convertTo0to1 (value), 1024) == text;
            // Applies only when the whole text is a bare number; a text with a unit or a name has
            // to come back as the same text.
            const bool sameNumber = readDecimal (text) && std::abs (value - p.convertFrom0to1 (norm)) < 1e-5f;
            EXPECT_TRUE (sameText || sameNumber)
                << p.paramID << " shows \"" << text << "\", reads back as " << value;
        }
    }
}

TEST (RenderAutomation, PointsAndTheirErrors)
{
    // The parser takes the reader of values as a function, so a plain decimal reader stands in for
    // a parameter here. Its message must reach the caller, as the "0:lots" case below checks.
    auto number = [] (const juce::String& t, juce::String& error) -> std::optional<float>
    {
        if (const auto v = readDecimal (t))
            return static_cast<float> (*v);
        error = "bad value \"" + t + "\"";
        return std::nullopt;
    };
    juce::String error;
    const auto a = Automation::parse ("0:20, 4:90,4:10 ,6:10", number, error);
    ASSERT_TRUE (a.has_value()) << error;
    // Between points the value moves in a straight line: at 1 s it is 20 + 70 * 1 / 4 = 37.5, at
    // 3.99 s it is 89.825. Two points at 4 s make a jump, and at exactly 4 s the later one counts,
    // giving 10. Before the first point and after the last the value holds.
    struct
    {
        double seconds;
        float value;
    } at[] = { { -1.0, 20.0f }, { 0.0, 20.0f }, { 1.0, 37.5f }, { 3.99, 89.825f },
               { 4.0, 10.0f },  { 5.0, 10.0f }, { 99.0, 10.0f } };
    for (const auto& c : at)
        EXPECT_NEAR (a->valueAt (c.seconds), c.value, 1e-3f) << c.seconds;

    // Equal times are fine, as the jump above shows, but a time earlier than the one before it is
    // refused.
    struct
    {
        const char* text;
        const char* error;
    } bad[] = {
        { "", "no seconds:value" },     { "0:20,x:30", "not a time" },          { "-1:20", "not a time" },
        { "2:20,1:30", "go back" },     { "0:20,1", "expected seconds:value" }, { "0:lots", "bad value" },
        { "@missing.txt", "not found" }
    };
    for (const auto& c : bad)
    {
        // Otherwise a message left by the previous case could satisfy the check.
        error.clear();
        EXPECT_FALSE (Automation::parse (c.text, number, error).has_value()) << c.text;
        EXPECT_TRUE (error.contains (c.error)) << c.text << ": " << error;
    }
}

TEST (RenderAutomation, ReadsAFileOfPoints)
{
    // createTempFile only picks an unused name and creates nothing, so a folder can be made under
    // it.
    const auto dir = juce::File::createTempFile ("automation");
    ASSERT_TRUE (dir.createDirectory());
    const auto file = dir.getChildFile ("sweep.txt");
    // A new line separates points just as a comma does, # starts a comment that runs to the end of
    // the line, and blank lines count for nothing. That leaves three points.
    ASSERT_TRUE (file.replaceWithText ("# cutoff sweep\n0:20\n2:40, 4:90  # up\n\n"));
    juce::String error;
    const auto a = Automation::parse (
        "@" + file.getFullPathName(),
        [] (const juce::String& t, juce::String&)
        { return std::optional<float> (static_cast<float> (*readDecimal (t))); },
        error);
    ASSERT_TRUE (a.has_value()) << error;
    EXPECT_EQ (a->points().size(), 3u);
    // Halfway between 40 at 2 s and 90 at 4 s.
    EXPECT_NEAR (a->valueAt (3.0), 65.0f, 1e-4f);
    dir.deleteRecursively();
}

TEST (RenderOptions, RefusedCommandLines)
{
    // Each line breaks one rule. 4294967808 is 2^32 + 512, which would pass as a block of 512 if
    // it were cut to 32 bits.
    struct
    {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        { { "--nosuch" }, "unknown option --nosuch" },
        { { "-x" }, "unknown option -x" },
        { { "--set" }, "needs a value" },
        { { "--set", "dryWet" }, "expects ID=VALUE" },
        { { "--set", "=4" }, "expects ID=VALUE" },
        { { "--automate", "sfCutoff" }, "expects ID=POINTS" },
        { { "--block", "0" }, "--block must be a whole number from 1 to 65536" },
        { { "--block", "512.5" }, "--block" },
        { { "--block", "4294967808" }, "--block" },
        { { "--bits", "20" }, "--bits must be 16, 24 or 32" },
        { { "--tail", "-1" }, "--tail" },
        { { "--tail", "1..2" }, "--tail" },
        { { "--rate", "48k" }, "--rate" },
        { { "--seconds", "0" }, "--seconds must be a number above 0" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args;
        for (const auto* a : c.args)
            args.add (a);
        // Fresh for each case, so options set before a refusal do not carry over into the next
        // one.
        RenderOptions o;
        juce::String error;
        EXPECT_FALSE (parseOptions (args, o, error)) << args.joinIntoString (" ");
        EXPECT_TRUE (error.contains (c.error)) << args.joinIntoString (" ") << ": " << error;
    }

    RenderOptions o;
    juce::String error;
    // A lone "-" is taken as a file name, not as an option, and may appear twice. The spaces
    // around the = in "mode = delay" are trimmed from both halves.
    ASSERT_TRUE (parseOptions ({ "-q", "--bits", "24", "--set", "mode = delay", "-", "-" }, o, error))
        << error;
    EXPECT_TRUE (o.quiet);
    EXPECT_EQ (o.bits, 24);
    EXPECT_EQ (o.files, juce::StringArray ({ "-", "-" }));
    ASSERT_EQ (o.sets.size(), 1u);
    EXPECT_EQ (o.sets[0].first, "mode");
    EXPECT_EQ (o.sets[0].second, "delay");
}
} // namespace
