/*
 * Checks the parameter set a host sees: the text shown for each value, the way typed text turns
 * back into a value, and the ids, order, ranges and defaults of the layout and the mode table.
 * Most tests walk a table of literal cases and print the failing id or input. Text functions are
 * called directly with plain values, while the layout tests build a fresh ParameterTree each and
 * go through the framework's parameter objects. Those objects speak normalised 0 to 1, so the
 * tests convert with convertTo0to1 and convertFrom0to1 before comparing with plain numbers.
 */
#include "Parameters.h"
#include "support/ParameterTreeFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
using TextFunction = std::function<juce::String (float)>;

// One row of the display table: a key for textFunction, a value in the parameter's plain units
// rather than 0 to 1, and the exact text it must give.
struct TextCase
{
    const char* function;
    float value;
    const char* expected;
};

// Maps a table key to the formatter it stands for. The lambdas level out the signatures, since
// four of the formatters are handed a second argument and the other two take only the value. An
// unknown key gives an empty std::function, and calling that throws std::bad_function_call, so a
// new key in the table needs a line here too.
TextFunction textFunction (const juce::String& name)
{
    using namespace fenn::params;
    if (name == "integer") return [] (float v) { return integerText (v, 0); };
    if (name == "note") return [] (float v) { return noteText (v, 0); };
    if (name == "cents") return [] (float v) { return centsText (v, 0); };
    if (name == "volume") return [] (float v) { return volumeText (v, 0); };
    if (name == "algorithm") return [] (float v) { return algorithmText (v); };
    if (name == "shift") return [] (float v) { return shiftText (v); };
    return {};
}

// The spaces on both sides belong to the expected text. The bytes are not ASCII, so they need
// fromUTF8 rather than juce::String's plain char constructor.
const juce::String arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");
} // namespace

// Halves round to the even neighbour: 37.5 gives 38, but 36.5 gives 36 and 2.5 gives 2. Values
// that round to zero lose their sign, so -0.4 reads "0" or "0 ct". Note names put 48 at c3, so the
// octave is the note divided by 12, less one: 61 is 5 x 12 + 1, hence c#4.
TEST (ParameterTexts, ValueTextsMatchTheirDisplayRules)
{
    // Algorithm names sit 12.5 apart up to 75, where vocoder holds until freeze takes over at
    // 99.5. Near a position the plain name shows: 11.0 already reads "fold" and 2.0 still "xfade".
    // The shift grows eightfold for every 10 units away from the centre at 50: 0.50 hz at 40, 4.00
    // at 70, 32 at 80 and 2048 at either end. Out-of-range values read as the nearest end, and
    // volume above zero is labelled drive instead of db.
    const TextCase cases[] = {
        { "integer", 37.6f, "38" },  { "integer", 37.5f, "38" },  { "integer", 36.5f, "36" },
        { "integer", 0.5f, "0" },    { "integer", 2.5f, "2" },    { "integer", 100.0f, "100" },
        { "integer", -0.4f, "0" },
        { "note", 24.0f, "c1" },     { "note", 48.0f, "c3" },     { "note", 61.0f, "c#4" },
        { "note", 95.0f, "b6" },     { "note", 96.0f, "c7" },     { "note", 57.0f, "a3" },
        { "cents", 0.0f, "0 ct" },   { "cents", 7.0f, "+7 ct" },  { "cents", -12.0f, "-12 ct" },
        { "cents", 0.4f, "0 ct" },   { "cents", -0.4f, "0 ct" },  { "cents", 100.0f, "+100 ct" },
        { "volume", 0.0f, "0 db" },  { "volume", 0.04f, "0 db" }, { "volume", 0.06f, "+0.1 drive" },
        { "volume", -0.04f, "0 db" }, { "volume", -0.06f, "-0.1 db" }, { "volume", 3.5f, "+3.5 drive" },
        { "volume", -12.3f, "-12.3 db" }, { "volume", -36.0f, "-36.0 db" }, { "volume", 6.0f, "+6.0 drive" },
        { "algorithm", 0.0f, "xfade" }, { "algorithm", 12.5f, "fold" }, { "algorithm", 25.0f, "diode" },
        { "algorithm", 37.5f, "mult" }, { "algorithm", 50.0f, "xor" }, { "algorithm", 62.5f, "comp" },
        { "algorithm", 75.0f, "vocoder" }, { "algorithm", 99.4f, "vocoder" }, { "algorithm", 99.5f, "freeze" },
        { "algorithm", 100.0f, "freeze" }, { "algorithm", 130.0f, "freeze" }, { "algorithm", -5.0f, "xfade" },
        { "algorithm", 11.0f, "fold" }, { "algorithm", 2.0f, "xfade" },
        { "shift", 50.0f, "0 hz" },  { "shift", 50.1f, "0 hz" },  { "shift", 0.0f, "-2048 hz" },
        { "shift", 100.0f, "+2048 hz" }, { "shift", 40.0f, "-0.50 hz" }, { "shift", 70.0f, "+4.00 hz" },
        { "shift", 80.0f, "+32 hz" }, { "shift", 75.0f, "+11 hz" }, { "shift", -10.0f, "-2048 hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textFunction (c.function) (c.value), juce::String (c.expected)) << c.function << " at " << c.value;

    // Texts with the arrow: a morph between two neighbouring algorithms.
    const struct { float value; const char* from; const char* to; } morphs[] = {
        { 6.25f, "xfade", "fold" }, { 3.0f, "xfade", "fold" }, { 20.0f, "fold", "diode" },
        { 68.0f, "comp", "voc" },   { 70.0f, "comp", "voc" },  { 72.0f, "comp", "voc" }, { 74.9f, "comp", "voc" },
    };
    // The last segment differs from the others: 74.9 still shows the morph although it is almost
    // at 75, and its target is shortened to "voc", while the settled name is "vocoder".
    for (const auto& m : morphs)
        EXPECT_EQ (fenn::params::algorithmText (m.value), juce::String (m.from) + arrow + m.to) << m.value;
}

// Letters are read without regard to case or surrounding spaces. A missing octave counts as 0, so
// "b" is (0 + 1) x 12 + 11 = 23, and a fractional octave is cut, not rounded: "e3.7" is (3 + 1) x
// 12 + 4 = 52. Plain numbers pass through with their fraction, and text that is neither gives 0.
TEST (ParameterTexts, NoteTextParsesBackToPitch)
{
    const struct { const char* text; float expected; } cases[] = {
        { "c3", 48.0f },  { "C4", 60.0f },   { "  c4 ", 60.0f }, { "a#2", 46.0f }, { "A#2", 46.0f },
        { "a2", 45.0f },  { "b", 23.0f },    { "c#4", 61.0f },   { "g#-1", 8.0f }, { "e3.7", 52.0f },
        { "63", 63.0f },  { " 70.5 ", 70.5f }, { "x", 0.0f },    { "", 0.0f },     { "c", 12.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (fenn::params::noteFromText (c.text), c.expected) << '"' << c.text << '"';

    // A runaway octave stays finite, and the parameter limits it to its range.
    EXPECT_TRUE (std::isfinite (fenn::params::noteFromText ("c99999999999999999999")));

    testing_support::ParameterTree tree;
    // noteFromText itself does not limit to the knob's range; the parameter does. "c-5" works out
    // to (-5 + 1) x 12 = -48 and ends at the lower limit, 24.
    auto& pitch = tree.parameter ("pitch");
    EXPECT_FLOAT_EQ (pitch.convertFrom0to1 (pitch.getValueForText (" C4 ")), 60.0f);
    EXPECT_FLOAT_EQ (pitch.convertFrom0to1 (pitch.getValueForText ("c99999999999999999999")), 96.0f);
    EXPECT_FLOAT_EQ (pitch.convertFrom0to1 (pitch.getValueForText ("c-5")), 24.0f);
    // getText takes a normalised value, so 61 is converted first. The lines below pass fractions
    // directly: on a 0 to 100 range 0.376 is 37.6, which rounds to "38".
    EXPECT_EQ (pitch.getText (pitch.convertTo0to1 (61.0f), 8), juce::String ("c#4"));
    EXPECT_EQ (tree.parameter ("volume").getText (tree.parameter ("volume").convertTo0to1 (-12.3f), 8), juce::String ("-12.3 db"));
    EXPECT_EQ (tree.parameter ("fsShift").getText (1.0f, 8), juce::String ("+2048 hz"));
    EXPECT_EQ (tree.parameter ("metaAlgorithm").getText (0.75f, 8), juce::String ("vocoder"));
    EXPECT_EQ (tree.parameter ("dryWet").getText (0.376f, 8), juce::String ("38"));
}

// Compares position by position, so inserting or moving a parameter fails even when the set of ids
// is unchanged. The four Uni switches stand at the very end, apart from the other controls of
// their LFO.
TEST (ParameterLayout, HostOrderIdsAndVersionHints)
{
    const char* const expected[] = {
        "mode", "source", "oscShape", "pitch", "fine", "swap",
        "metaAlgorithm", "metaTimbre", "carrierLevel", "modLevel", "fsShift", "fsBalance", "fsFeedback",
        "dlSpeed", "dlHead", "dlFeedback", "dpX", "dpY", "dpRate", "dpSize", "chOrder", "chGain",
        "bcCrush", "bcCross", "sfCutoff", "sfRes", "driveL", "driveR", "dfCutoff1", "dfRes1", "dfCutoff2",
        "dfRes2", "enTone", "enAmount", "rvDiffusion", "rvTime", "rvAmount", "rvFilter",
        "dlType", "dpSpace", "sfType", "dfType", "rvType", "dryWet", "volume", "limit",
        "lfo1Shape", "lfo1Rate", "lfo1Sync", "lfo1Depth", "lfo2Shape", "lfo2Rate", "lfo2Sync", "lfo2Depth",
        "lfo3Shape", "lfo3Rate", "lfo3Sync", "lfo3Depth", "lfo4Shape", "lfo4Rate", "lfo4Sync", "lfo4Depth",
        "lfo1Uni", "lfo2Uni", "lfo3Uni", "lfo4Uni",
    };
    // Together with the size check on the live list below, this keeps expected[i] within bounds.
    static_assert (std::size (expected) == fenn::params::numParameters);

    testing_support::ParameterTree tree;
    const auto& parameters = tree.processor.getParameters();
    ASSERT_EQ (parameters.size(), fenn::params::numParameters);

    std::set<juce::String> seen;
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* p = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), juce::String (expected[i])) << "position " << i;
        // insert reports false for an id already present, which also catches an id listed twice in
        // the expected table itself.
        EXPECT_TRUE (seen.insert (p->getParameterID()).second) << p->getParameterID();
        // The LFO parameters carry hint 0 and the others 1; a new parameter with another hint
        // needs its own rule here.
        const int hint = p->getParameterID().startsWith ("lfo") ? 0 : 1;
        EXPECT_EQ (p->getVersionHint(), hint) << p->getParameterID();
    }
}

TEST (ParameterLayout, NamesRangesAndDefaults)
{
    testing_support::ParameterTree tree;

    // LFO ids and shown names are numbered differently: lfo1 and lfo3 appear as 1a and 1b, and
    // lfo4 as 2b.
    const struct { const char* id; const char* name; } names[] = {
        { "mode", "mode" }, { "source", "carrier source" }, { "pitch", "oscillator pitch" },
        { "swap", "swap inputs" }, { "metaAlgorithm", "meta algorithm" },
        { "fsBalance", "frequency shifter up/down" }, { "dpRate", "doppler panner orbit rate" },
        { "rvFilter", "reverbs filter" }, { "carrierLevel", "carrier" }, { "modLevel", "modulator" },
        { "driveL", "drive l" }, { "driveR", "drive r" }, { "dpSpace", "doppler panner space" },
        { "dryWet", "dry/wet" }, { "lfo1Shape", "LFO 1a Shape" }, { "lfo4Depth", "LFO 2b Depth" },
        { "lfo3Sync", "LFO 1b Sync" }, { "lfo1Uni", "LFO 1a Unipolar" }, { "lfo4Uni", "LFO 2b Unipolar" },
    };
    for (const auto& n : names)
        EXPECT_EQ (tree.parameter (n.id).getName (64), juce::String (n.name)) << n.id;

    // An interval of 0 means continuous and a skew of 1 means linear; volume is the one row here
    // with a skew. Defaults are in plain units.
    const struct { const char* id; float start, end, interval, skew, defaultValue; } ranges[] = {
        { "pitch", 24, 96, 1, 1, 48 },     { "fine", -100, 100, 1, 1, 0 },    { "metaAlgorithm", 0, 100, 0, 1, 25 },
        { "fsShift", 0, 100, 0, 1, 75 },   { "dlSpeed", 0, 100, 0, 1, 90 },   { "dfCutoff2", 0, 100, 0, 1, 65 },
        { "rvFilter", 0, 100, 0, 1, 70 },  { "dryWet", 0, 100, 0, 1, 100 },   { "volume", -36, 6, 0, 1.6f, 0 },
        { "lfo1Rate", 0, 1, 0, 1, 0.34f }, { "lfo2Rate", 0, 1, 0, 1, 0.45f }, { "lfo4Rate", 0, 1, 0, 1, 0.45f },
        { "lfo3Depth", -1, 1, 0, 1, 0.5f }, { "lfo2Shape", 0, 1, 0, 1, 0 },
    };
    for (const auto& r : ranges)
    {
        auto& p = tree.parameter (r.id);
        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.start) << r.id;
        EXPECT_FLOAT_EQ (range.end, r.end) << r.id;
        EXPECT_FLOAT_EQ (range.interval, r.interval) << r.id;
        EXPECT_FLOAT_EQ (range.skew, r.skew) << r.id;
        // The default is stored normalised, so it makes a round trip through the range; the
        // tolerance absorbs the rounding.
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), r.defaultValue, 1.0e-5f) << r.id;
    }

    const struct { const char* id; int count; int defaultIndex; const char* defaultName; } choices[] = {
        { "mode", 10, 0, "meta" },           { "source", 2, 0, "osc" },      { "oscShape", 5, 0, "sine" },
        { "dlType", 3, 2, "ping-pong" },     { "dpSpace", 4, 2, "large space" }, { "sfType", 4, 0, "low pass" },
        { "dfType", 4, 0, "lp / hp" },       { "rvType", 4, 2, "texture" },
    };
    // A wrong parameter type stops the test at the null check instead of crashing on the next
    // line. Indices count from 0, so dlType's default of 2 is the last of its three entries.
    for (const auto& c : choices)
    {
        auto* p = dynamic_cast<juce::AudioParameterChoice*> (&tree.parameter (c.id));
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_EQ (p->choices.size(), c.count) << c.id;
        EXPECT_EQ (p->getIndex(), c.defaultIndex) << c.id;
        EXPECT_EQ (p->getCurrentChoiceName(), juce::String (c.defaultName)) << c.id;
    }
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (tree.parameter ("mode")).choices[9], juce::String ("reverbs"));

    for (const auto* id : { "swap", "limit", "lfo2Sync", "lfo3Uni" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&tree.parameter (id)), nullptr) << id;
    EXPECT_TRUE (dynamic_cast<juce::AudioParameterBool&> (tree.parameter ("limit")).get());
    EXPECT_FALSE (dynamic_cast<juce::AudioParameterBool&> (tree.parameter ("swap")).get());
}

TEST (ModeTable, EveryKnobIsAParameterWithTheRowDefault)
{
    testing_support::ParameterTree tree;
    // Both arrays are indexed by mode number; nullptr marks a mode without a type choice.
    const char* const choiceIds[] = { nullptr, nullptr, "dlType", "dpSpace", nullptr, nullptr, "sfType", "dfType", nullptr, "rvType" };
    const int knobCounts[] = { 4, 3, 3, 4, 4, 4, 4, 4, 4, 4 };

    for (int m = 0; m < fenn::params::numModes; ++m)
    {
        const auto& row = fenn::params::modeDef (m);
        EXPECT_EQ (row.knobCount, knobCounts[m]) << m;
        // juce::String turns a null pointer into an empty string, so two absent choices compare
        // equal. The next check demands that id and hint are present or absent together.
        EXPECT_EQ (juce::String (row.choiceId), juce::String (choiceIds[m])) << m;
        EXPECT_EQ (row.choiceId == nullptr, row.choiceHint == nullptr) << m;
        for (int k = 0; k < row.knobCount; ++k)
        {
            const auto& knob = row.knobs[k];
            auto* p = tree.apvts.getParameter (knob.id);
            ASSERT_NE (p, nullptr) << knob.id;
            // The default is written twice, in the mode table and in the parameter layout; this
            // catches one being changed without the other.
            EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), knob.defaultValue, 1.0e-4f) << knob.id;
            EXPECT_GT (std::strlen (knob.label), 0u);
            EXPECT_GT (std::strlen (knob.hint), 0u);
        }
    }

    EXPECT_EQ (fenn::modeName (0), juce::String ("meta"));
    EXPECT_EQ (fenn::modeName (3), juce::String ("doppler panner"));
    EXPECT_EQ (fenn::modeName (9), juce::String ("reverbs"));
    // One past the last mode gives an empty name instead of reading beyond the table.
    EXPECT_EQ (fenn::modeName (10), juce::String());
    EXPECT_EQ (juce::String (fenn::params::modeDef (1).knobs[1].label), juce::String ("up/down"));
    EXPECT_EQ (juce::String (fenn::params::modeDef (7).choiceHint), juce::String ("which two filters run side by side"));
    EXPECT_EQ (juce::String (fenn::params::modeDef (4).knobs[2].id), juce::String ("carrierLevel"));
}

// Selecting a mode must not reset knobs that belong to another one.
TEST (ModeTable, KnobsOfOtherModesKeepTheirValues)
{
    testing_support::ParameterTree tree;
    tree.set ("dpSize", 12.0f);
    tree.set ("mode", 1.0f);
    EXPECT_FLOAT_EQ (tree.raw ("dpSize")->load(), 12.0f);
    EXPECT_FLOAT_EQ (tree.raw ("mode")->load(), 1.0f);
}

TEST (ParameterTexts, TypedTextAlwaysGivesAFiniteValueInRange)
{
    // The framework's own parser read "nan" as a value and handed it on.
    testing_support::ParameterTree tree;
    // isDefault marks text that must fall back to the default. 1e39 is too big for a float but not
    // for a double, so it is limited to the range instead; 1e400 exceeds even a double. "abc" need
    // only land in range.
    const struct { const char* text; bool isDefault; } cases[] = {
        { "nan", true }, { "-nan", true }, { "inf", true }, { "-inf", true },
        { "1e39", false }, { "-1e39", false }, { "1e400", true }, { "abc", false },
    };
    for (auto* param : tree.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        for (const auto& c : cases)
        {
            const float normalised = ranged->getValueForText (c.text);
            // Both comparisons are false for NaN, so this rejects it along with out-of-range
            // values.
            ASSERT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << ranged->paramID << " \"" << c.text << '"';
            // Choices and switches are held only to the range check, since the fallback to the
            // default is asked of float parameters alone.
            if (c.isDefault && dynamic_cast<juce::AudioParameterFloat*> (ranged) != nullptr)
                EXPECT_FLOAT_EQ (normalised, ranged->getDefaultValue()) << ranged->paramID << " \"" << c.text << '"';
        }
    }
    EXPECT_FLOAT_EQ (fenn::params::noteFromText ("nan"), 48.0f);
    EXPECT_FLOAT_EQ (fenn::params::numberFromText ("1e39", 0.0f), std::numeric_limits<float>::max());
}

TEST (ParameterTexts, ValueTextsTakeAnyValue)
{
    // Hosts may ask for the text of any value: NaN used to index the algorithm
    // names with INT_MIN, and note numbers near the int's ends overflowed.
    using namespace fenn::params;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (algorithmText (nan), juce::String ("xfade"));
    EXPECT_EQ (shiftText (nan), juce::String ("-2048 hz"));
    // 3.0e9 lies beyond a 32-bit int, whose largest value is 2147483647. Only some text is
    // required here, not a particular one.
    for (float v : { nan, -3.0e9f, 3.0e9f, -std::numeric_limits<float>::infinity() })
        for (const auto& t : { integerText (v), noteText (v), centsText (v), volumeText (v) })
            EXPECT_TRUE (t.isNotEmpty());

    // Exponents too long for the framework's reader (its arithmetic overflowed).
    EXPECT_FLOAT_EQ (numberFromText ("1e99999999999", 7.0f), 7.0f);
    EXPECT_FLOAT_EQ (numberFromText ("-1e99999999999", 7.0f), 7.0f);
    // The second argument is the fallback for numbers that are too large. A vanishingly small
    // number is a valid 0, and so is text without digits such as "db" below; neither gives the
    // fallback 7.
    EXPECT_FLOAT_EQ (numberFromText ("5e-99999999999", 7.0f), 0.0f);
    EXPECT_FLOAT_EQ (numberFromText ("55555555555551e13295555555555", 7.0f), 7.0f);
    EXPECT_FLOAT_EQ (numberFromText ("  +12.5 db", 7.0f), 12.5f);
    EXPECT_FLOAT_EQ (numberFromText ("db", 7.0f), 0.0f);
    // The overflowing text lands on 75, which is also fsShift's default position, not on an end of
    // the range.
    EXPECT_FLOAT_EQ (shiftFromText ("1e99999999999 hz"), 75.0f);
    EXPECT_FLOAT_EQ (shiftFromText ("0 hz"), 50.0f);
}
