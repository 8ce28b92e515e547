/*
 * Defines the host's parameters and turns their values into text and back. One static table gives
 * each mode its knobs; createLayout walks it to make the parameters, and modeDef hands out its
 * rows. Two guards keep non-finite numbers from the engine: the Finite classes catch values the
 * host sets, and the parsers catch typed ones. Notes, algorithms and shifts have a text function
 * and a parser that undo each other, so a change to the curve or the steps of one has to be made
 * in the other as well.
 */
#include "Parameters.h"
#include "util/TextNumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace fenn
{
namespace
{
// Indexed by mode, in the same order as modeTable, and the index is the value of the "mode"
// parameter. Reordering would make saved states and automation select another mode. createLayout
// also builds knob names from these strings.
const char* const modeNames[params::numModes] = {
    "meta",       "frequency shifter", "delay",       "doppler panner", "wavefolder",
    "bit crusher", "stereo filter",    "dual filter", "ensemble",       "reverbs",
};

// These shared definitions stand before modeTable because its initialiser copies them. Each row
// that uses one carries the same id, so the modes share a single parameter and its level stays put
// when the mode changes.
const params::KnobDef carrier { "carrierLevel", "carrier", "carrier level. with the oscillator on, how far the sidechain bends its phase", 80.0f };
const params::KnobDef modulator { "modLevel", "modulator", "modulator level. the top of the range overdrives", 80.0f };
const params::KnobDef driveLeft { "driveL", "drive l", "left input level. the top of the range overdrives", 80.0f };
const params::KnobDef driveRight { "driveR", "drive r", "right input level. the top of the range overdrives", 80.0f };
// Filler for the fourth slot of rows with three knobs. Its id is null, so loops have to stop at
// knobCount and not build a name or a key from it.
const params::KnobDef none { nullptr, nullptr, nullptr, 0.0f };

// Each row holds the knob count, four slots, then the type choice's id and hint, or two nulls. A
// choice id named here needs a matching makeChoice in createLayout, since the editor dereferences
// the parameter it finds under that id.
const params::ModeDef modeTable[params::numModes] = {
    { 4, { { "metaAlgorithm", "algorithm", "morphs through crossfade, fold, two ring mods, xor, comparator and vocoder", 25.0f },
           { "metaTimbre", "timbre", "tone of the current algorithm", 50.0f },
           carrier, modulator },
      nullptr, nullptr },
    { 3, { { "fsShift", "shift", "frequency shift. centre is none, left is down, right is up", 75.0f },
           { "fsBalance", "up/down", "balance between the up-shifted and down-shifted signals", 50.0f },
           { "fsFeedback", "feedback", "feeds the shifted signal back in", 0.0f },
           none },
      nullptr, nullptr },
    { 3, { { "dlSpeed", "speed", "tape speed and direction. centre stops the tape, left plays backwards", 90.0f },
           { "dlHead", "head", "distance between the write and read heads", 40.0f },
           { "dlFeedback", "feedback", "delay feedback", 40.0f },
           none },
      "dlType", "delay type" },
    { 4, { { "dpX", "x", "where the source sits, left to right", 50.0f },
           { "dpY", "y", "where the source sits, near to far", 30.0f },
           { "dpRate", "orbit rate", "how fast the source circles", 30.0f },
           { "dpSize", "orbit size", "how wide the source circles", 50.0f } },
      "dpSpace", "size of the space" },
    { 4, { { "chOrder", "order", "waveshaper order. higher shifts the harmonics further", 30.0f },
           { "chGain", "gain", "waveshaper gain", 50.0f },
           carrier, modulator },
      nullptr, nullptr },
    { 4, { { "bcCrush", "crush", "bit reduction", 30.0f },
           { "bcCross", "cross", "morphs from dry to bitwise and to bitwise xor of the two inputs", 50.0f },
           carrier, modulator },
      nullptr, nullptr },
    { 4, { { "sfCutoff", "cutoff", "filter cutoff", 60.0f },
           { "sfRes", "resonance", "filter resonance. drives into distortion near the top", 30.0f },
           driveLeft, driveRight },
      "sfType", "filter type" },
    { 4, { { "dfCutoff1", "cutoff 1", "cutoff of the first filter (left)", 40.0f },
           { "dfRes1", "res 1", "resonance of the first filter", 30.0f },
           { "dfCutoff2", "cutoff 2", "cutoff of the second filter (right)", 65.0f },
           { "dfRes2", "res 2", "resonance of the second filter", 30.0f } },
      "dfType", "which two filters run side by side" },
    { 4, { { "enTone", "tone", "low-pass filter before the chorus", 80.0f },
           { "enAmount", "amount", "chorus amount and depth", 50.0f },
           driveLeft, driveRight },
      nullptr, nullptr },
    { 4, { { "rvDiffusion", "diffusion", "how smeared the reverb is", 60.0f },
           { "rvTime", "time", "reverb decay time", 60.0f },
           { "rvAmount", "amount", "reverb amount", 50.0f },
           { "rvFilter", "filter", "low-pass filter in the reverb", 70.0f } },
      "rvType", "which reverb" },
};

// Knobs that several modes share are named by their bare label.
bool isSharedKnob (const juce::String& id)
{
    // Has to list the ids that occur in more than one row of modeTable. An id left out would be
    // named after the first mode that uses it, for instance "meta carrier" for a knob the
    // wavefolder shows too.
    return id == "carrierLevel" || id == "modLevel" || id == "driveL" || id == "driveR";
}


// Rounded to the nearest integer, halves to even, kept inside int so the
// conversion is defined for any float a host may pass.
int roundedInt (double value)
{
    if (! std::isfinite (value))
        return 0;
    // The limit is symmetric, so the lowest result is -2147483647. 1e12 gives 2147483647; in the
    // default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double limit = static_cast<double> (std::numeric_limits<int>::max());
    return static_cast<int> (std::nearbyint (std::clamp (value, -limit, limit)));
}

// A knob value on the 0..100 scale as a position 0..1. Hosts may ask for the
// text of any value, NaN included; that reads as the knob's start.
double knobPosition (float value)
{
    // -5 gives 0, 50 gives 0.5 and 130 gives 1. Infinity is not limited to 1: it takes the same
    // branch as NaN and gives 0.
    return std::isfinite (value) ? std::clamp (static_cast<double> (value) / 100.0, 0.0, 1.0) : 0.0;
}

// JUCE uses this hint to order the parameters of an Audio Unit, so changing it for an existing
// parameter can move that parameter in such hosts.
constexpr int versionHint = 1;
constexpr int lfoVersionHint = 0;

juce::ParameterID pid (const juce::String& id, int hint = versionHint) { return juce::ParameterID { id, hint }; }

// A host's automation enters through setValue, which the framework's
// parameters take as it comes: a NaN would reach the engine as a NaN knob or a
// wild choice index. Each of ours puts its default back when handed a value
// that is no finite number, before any listener or the audio thread reads it.
template <typename Base>
void restoreDefaultIfNotFinite (Base& self)
{
    // The framework's parameter classes make getValue and setValue private, so they are called
    // through the base class. setValue runs valueChanged again and control comes back here a
    // second time; the default is finite, so that pass changes nothing and the recursion ends.
    auto& parameter = static_cast<juce::AudioProcessorParameter&> (self);
    if (! std::isfinite (parameter.getValue()))
        parameter.setValue (parameter.getDefaultValue());
}

// JUCE calls valueChanged from inside setValue, after the new value is stored, so the check looks
// at the stored value and can replace it there.
struct FiniteFloat final : juce::AudioParameterFloat
{
    using juce::AudioParameterFloat::AudioParameterFloat;
    void valueChanged (float) override { restoreDefaultIfNotFinite (*this); }
};

// An int argument cannot carry a NaN, because the conversion has already happened. The check
// therefore ignores it and reads the parameter's own float value.
struct FiniteChoice final : juce::AudioParameterChoice
{
    using juce::AudioParameterChoice::AudioParameterChoice;
    void valueChanged (int) override { restoreDefaultIfNotFinite (*this); }
};

struct FiniteBool final : juce::AudioParameterBool
{
    using juce::AudioParameterBool::AudioParameterBool;
    void valueChanged (bool) override { restoreDefaultIfNotFinite (*this); }
};

// Typed text enters here: every knob reads it with a parser that yields a
// finite number (the framework's own would pass "nan" on to the engine).
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id,
                                                      const juce::String& name,
                                                      juce::NormalisableRange<float> range,
                                                      float defaultValue,
                                                      juce::AudioParameterFloatAttributes attributes = {},
                                                      int hint = versionHint)
{
    // A parser the caller supplies is kept: pitch, metaAlgorithm and fsShift bring their own. The
    // other knobs get numberFromText, with the default captured by value as the result for a
    // number that is not finite.
    if (attributes.getValueFromStringFunction() == nullptr)
        attributes = attributes.withValueFromStringFunction (
            [defaultValue] (const juce::String& text) { return params::numberFromText (text, defaultValue); });
    return std::make_unique<FiniteFloat> (pid (id, hint), name, range, defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const juce::String& id,
                                                        const juce::String& name,
                                                        const juce::StringArray& choices,
                                                        int defaultIndex)
{
    return std::make_unique<FiniteChoice> (pid (id), name, choices, defaultIndex);
}

juce::AudioParameterFloatAttributes textFor (const juce::String& id)
{
    // The with... calls return changed copies and leave attributes as it was, so their result has
    // to be returned.
    juce::AudioParameterFloatAttributes attributes;
    if (id == "metaAlgorithm")
        return attributes.withStringFromValueFunction (params::algorithmText).withValueFromStringFunction (params::algorithmFromText);
    if (id == "fsShift")
        return attributes.withStringFromValueFunction (params::shiftText).withValueFromStringFunction (params::shiftFromText);
    return attributes.withStringFromValueFunction (params::integerText);
}
} // namespace

juce::String modeName (int mode)
{
    if (mode < 0 || mode >= params::numModes)
        return {};
    return modeNames[mode];
}

namespace params
{
const ModeDef& modeDef (int mode)
{
    // The assertion is compiled out of release builds. There the clamp alone keeps the index
    // inside the table: -1 reads row 0 and 12 reads row 9.
    jassert (mode >= 0 && mode < numModes);
    return modeTable[std::clamp (mode, 0, numModes - 1)];
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    // The order of the add calls is the order the host sees, so a parameter inserted in the middle
    // shifts the index of those after it. The count has to match numParameters: 6 before the mode
    // knobs, 32 different knobs from the table, 5 type choices, 3 for dry/wet, volume and limit,
    // 16 for the LFOs and 4 polarity switches make 66.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    juce::StringArray modes;
    for (int m = 0; m < numModes; ++m)
        modes.add (modeName (m));

    layout.add (makeChoice ("mode", "mode", modes, 0));
    layout.add (makeChoice ("source", "carrier source", { "osc", "sidechain" }, 0));
    layout.add (makeChoice ("oscShape", "oscillator shape", { "sine", "triangle", "saw", "white noise", "pink noise" }, 0));
    layout.add (makeFloat ("pitch", "oscillator pitch", { 24.0f, 96.0f, 1.0f, 1.0f }, 48.0f,
                           juce::AudioParameterFloatAttributes()
                               .withStringFromValueFunction (noteText)
                               .withValueFromStringFunction (noteFromText)));
    layout.add (makeFloat ("fine", "oscillator fine", { -100.0f, 100.0f, 1.0f, 1.0f }, 0.0f,
                           juce::AudioParameterFloatAttributes().withStringFromValueFunction (centsText)));
    layout.add (std::make_unique<FiniteBool> (pid ("swap"), "swap inputs", false));

    std::set<juce::String> created;
    for (int m = 0; m < numModes; ++m)
    {
        const auto& row = modeTable[m];
        for (int k = 0; k < row.knobCount; ++k)
        {
            const auto& knob = row.knobs[k];
            const juce::String id (knob.id);
            // insert reports whether the id is new. The carrier level stands in the meta,
            // wavefolder and bit crusher rows and is added at the first; parameter ids must be
            // unique within one tree.
            if (! created.insert (id).second)
                continue;
            const auto name = isSharedKnob (id) ? juce::String (knob.label) : modeName (m) + " " + knob.label;
            layout.add (makeFloat (id, name, { 0.0f, 100.0f, 0.0f, 1.0f }, knob.defaultValue, textFor (id)));
        }
    }

    layout.add (makeChoice ("dlType", "delay type", { "dual", "analog", "ping-pong" }, 2));
    layout.add (makeChoice ("dpSpace", "doppler panner space", { "tiny space", "small space", "large space", "huge space" }, 2));
    layout.add (makeChoice ("sfType", "stereo filter type", { "low pass", "high pass", "band pass", "notch" }, 0));
    layout.add (makeChoice ("dfType", "dual filter type", { "lp / hp", "lp / bp", "bp / hp", "bp / bp" }, 0));
    layout.add (makeChoice ("rvType", "reverbs type", { "caveman", "resonator", "texture", "modal" }, 2));

    layout.add (makeFloat ("dryWet", "dry/wet", { 0.0f, 100.0f, 0.0f, 1.0f }, 100.0f,
                           juce::AudioParameterFloatAttributes().withStringFromValueFunction (integerText)));
    // The skew of 1.6 gives the upper part of the range more travel. The middle of the control
    // lies 0.5^(1/1.6), about 0.65, of the way from -36 to 6, which is near -8.8 dB.
    layout.add (makeFloat ("volume", "volume", { -36.0f, 6.0f, 0.0f, 1.6f }, 0.0f,
                           juce::AudioParameterFloatAttributes().withStringFromValueFunction (volumeText)));
    layout.add (std::make_unique<FiniteBool> (pid ("limit"), "limit", true));

    // Identifiers follow tolvar::lfo::Bank::pid; slot names are the editor's pages.
    const char* const slots[4] = { "1a", "2a", "1b", "2b" };
    for (int n = 1; n <= 4; ++n)
    {
        const auto prefix = "lfo" + juce::String (n);
        const auto name = juce::String ("LFO ") + slots[n - 1] + " ";
        layout.add (makeFloat (prefix + "Shape", name + "Shape", { 0.0f, 1.0f }, 0.0f, {}, lfoVersionHint));
        layout.add (makeFloat (prefix + "Rate", name + "Rate", { 0.0f, 1.0f }, n == 1 ? 0.34f : 0.45f, {}, lfoVersionHint));
        layout.add (std::make_unique<FiniteBool> (pid (prefix + "Sync", lfoVersionHint), name + "Sync", false));
        layout.add (makeFloat (prefix + "Depth", name + "Depth", { -1.0f, 1.0f }, 0.5f, {}, lfoVersionHint));
    }
    // A loop of its own puts the polarity switches after the other LFO parameters. Folding it into
    // the loop above would change the host index of each parameter from lfo2Shape on.
    for (int n = 1; n <= 4; ++n)
        layout.add (std::make_unique<FiniteBool> (pid ("lfo" + juce::String (n) + "Uni", lfoVersionHint),
                                                                juce::String ("LFO ") + slots[n - 1] + " Unipolar",
                                                                false));
    return layout;
}

juce::String integerText (float value, int)
{
    return juce::String (roundedInt (value));
}

juce::String noteText (float value, int)
{
    static const char* const names[12] = { "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b" };
    // In 64 bits: a host may ask for the text of any value, the int ends included.
    const long long n = roundedInt (value);
    // A remainder in C++ takes the sign of the dividend, so negative notes are lifted into 0..11:
    // -1 % 12 is -1, which becomes 11.
    const int pitchClass = static_cast<int> (((n % 12) + 12) % 12);
    // Floor division keeps the octave right below note 0 as well.
    const long long octave = (n - pitchClass) / 12 - 1;
    // Note 48 gives "c3": pitch class 0 and octave 48 / 12 - 1 = 3. Note -1 gives "b-2", from (-1
    // - 11) / 12 - 1.
    return juce::String (names[pitchClass]) + juce::String (octave);
}

float noteFromText (const juce::String& text)
{
    // Sharps before their naturals so "a#" is not read as "a".
    static const struct { const char* name; int index; } notes[] = {
        { "b", 11 }, { "a#", 10 }, { "a", 9 }, { "g#", 8 }, { "g", 7 }, { "f#", 6 },
        { "f", 5 },  { "e", 4 },   { "d#", 3 }, { "d", 2 }, { "c#", 1 }, { "c", 0 },
    };
    const auto t = text.trim().toLowerCase();
    for (const auto& note : notes)
    {
        if (t.startsWith (note.name))
        {
            const auto octave = static_cast<long long> (tolvar::leadingInteger (t.substring (static_cast<int> (std::strlen (note.name))).getCharPointer()));
            // Undoes noteText: "f#2" is 12 * 2 + 12 + 6 = 42. The added 12 makes up for the octave
            // count starting at -1.
            return static_cast<float> (12 * octave + 12 + note.index);
        }
    }
    // Text that starts with none of the note letters is taken as a note number, so "60" gives 60.
    return numberFromText (t, 48.0f);
}

float numberFromText (const juce::String& text, float fallback)
{
    // Leading-number semantics, as the framework reads typed text (no digits
    // read as 0); the double is limited before it narrows, so no finite text
    // turns into an infinity.
    const auto v = tolvar::leadingNumber (text);
    if (! v.has_value())
        return 0.0f;
    if (! std::isfinite (*v))
        return fallback;
    const double limit = static_cast<double> (std::numeric_limits<float>::max());
    return static_cast<float> (std::clamp (*v, -limit, limit));
}

juce::String centsText (float value, int)
{
    const int n = roundedInt (value);
    // Only positive values need a sign added, since negative ones bring their own: 7 gives "+7
    // ct", 0 gives "0 ct".
    return (n > 0 ? "+" + juce::String (n) : juce::String (n)) + " ct";
}

juce::String volumeText (float value, int)
{
    const double v = value;
    // Values above 0 dB are labelled as drive, which the output stage adds there: 3 gives "+3.0
    // drive". Close to zero, one decimal could print as "-0.0", so a plain "0" is written instead.
    if (v > 0.05)
        return "+" + juce::String (v, 1) + " drive";
    return (std::abs (v) < 0.05 ? juce::String ("0") : juce::String (v, 1)) + " db";
}

juce::String algorithmText (float value, int)
{
    static const char* const names[7] = { "xfade", "fold", "diode", "mult", "xor", "comp", "voc" };
    const juce::String arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");

    const double x = knobPosition (value);
    // Tested from the top down: freeze from 99.5, vocoder from 75, the last pair of names from 70.
    // Only values below 70 reach the even steps further on.
    if (x >= 0.995)
        return "freeze";
    if (x >= 0.75)
        return "vocoder";
    if (x >= 0.7)
        return juce::String (names[5]) + arrow + names[6];

    // Each 12.5 on the knob is one step. y stays below 5.6 here, so i + 1 is at most 6, the last
    // name. 25 gives y = 2 and "diode"; 30 gives y = 2.4 and the pair of diode and mult; 36 gives
    // y = 2.88 and "mult".
    const double y = std::min (8.0 * x, 5.999);
    const int i = static_cast<int> (y);
    const double f = y - i;
    if (f < 0.2)
        return names[i];
    if (f > 0.8)
        return names[i + 1];
    return juce::String (names[i]) + arrow + names[i + 1];
}

namespace
{
// Size of the shift in Hz for a knob value: cubic near the centre for fine
// shifts, exponential beyond; 4 Hz at a = 0.4, 2048 Hz at a = 1.
double shiftHz (float value)
{
    // a is the distance from the centre, 0 at knob value 50 and 1 at either end, so the direction
    // is lost here and shiftText adds the sign. The default of 75 gives a = 0.5 and 4 * 2^1.5,
    // about 11.3 Hz. Both pieces meet at 4 Hz and rise with a, which the inverse in shiftFromText
    // relies on.
    const double x = knobPosition (value);
    const double a = 2.0 * std::abs (x - 0.5);
    return a <= 0.4 ? 62.5 * a * a * a : 4.0 * std::pow (2.0, 15.0 * (a - 0.4));
}
} // namespace

juce::String shiftText (float value, int)
{
    const double x = std::clamp (static_cast<double> (value) / 100.0, 0.0, 1.0);
    const double h = shiftHz (value);
    // Below this, two decimals would round to 0.00, so the sign is dropped as well. It covers knob
    // values from about 47.85 to 52.15.
    if (h < 0.005)
        return "0 hz";
    const juce::String sign = x >= 0.5 ? "+" : "-";
    const juce::String magnitude = h < 10.0 ? juce::String (h, 2) : juce::String (roundedInt (h));
    return sign + magnitude + " hz";
}

float algorithmFromText (const juce::String& text)
{
    static const char* const names[7] = { "xfade", "fold", "diode", "mult", "xor", "comp", "voc" };
    // Blanks around the arrow are optional when typed; "->" stands for it.
    const auto t = text.trim().toLowerCase().replace ("->", juce::String::fromUTF8 ("\xe2\x86\x92")).removeCharacters (" ");
    // These two names lie outside the even steps of the loop. 87.5 is the middle of 75..100;
    // freeze starts at 99.5 and is set to the end of the range.
    if (t == "freeze")
        return 100.0f;
    if (t == "vocoder")
        return 87.5f;
    // The middle of each name's stretch: a name alone at y = i, a pair at y = i + 0.5.
    for (int i = 0; i < 6; ++i)
    {
        if (t == names[i])
            return 12.5f * static_cast<float> (i);
        // "fold -> diode" has by now become one word around the arrow. It gives 12.5 * 1.5 =
        // 18.75, which algorithmText shows as the same pair.
        if (t == juce::String (names[i]) + juce::String::fromUTF8 ("\xe2\x86\x92") + names[i + 1])
            return 12.5f * (static_cast<float> (i) + 0.5f);
    }
    return numberFromText (text, 25.0f);
}

float shiftFromText (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    // Without the unit the number is a knob position, not a shift: "60" gives 60, while "60 hz" is
    // converted through the curve.
    if (! t.endsWith ("hz"))
        return numberFromText (text, 75.0f);
    // Read without the framework's parser, which overflows on long exponents.
    const double hz = tolvar::leadingNumber (t.dropLastCharacters (2)).value_or (0.0);
    if (! std::isfinite (hz))
        return 75.0f;
    const double h = std::abs (hz);
    // Inverse of the cubic and exponential stretches of shiftText.
    const double a = h <= 4.0 ? std::cbrt (h / 62.5) : 0.4 + std::log2 (h / 4.0) / 15.0;
    // For "+150 hz" a is 0.4 + log2(37.5) / 15, about 0.749, which gives a knob value near 87.4. A
    // shift above 2048 Hz gives a above 1 and so a value outside 0..100.
    const double x = 0.5 + (hz < 0.0 ? -0.5 : 0.5) * a;
    auto value = static_cast<float> (100.0 * x);
    // Rounding to float can land a hair inside the shift asked for, where the
    // text turns over ("+10 hz" would show "+10.00 hz"): step outward.
    const float outward = hz < 0.0 ? -1000.0f : 1000.0f;
    // The number of steps is bounded because a shift above 2048 Hz is never reached: shiftHz
    // limits the position to 0..1 and stops growing there. A shift of 0 needs no step, as it sits
    // exactly at 50.
    for (int k = 0; k < 8 && h > 0.0 && shiftHz (value) < h; ++k)
        value = std::nextafter (value, outward);
    return value;
}

TextToValue textToValueFor (const juce::String& id)
{
    if (id == "pitch")
        return noteFromText;
    if (id == "metaAlgorithm")
        return algorithmFromText;
    if (id == "fsShift")
        return shiftFromText;
    return nullptr;
}
} // namespace params
} // namespace fenn
