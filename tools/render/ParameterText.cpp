#include "ParameterText.h"

#include <set>

#include "Numbers.h"
#include "Parameters.h"

namespace render
{
namespace
{
// "0 to 100", and what the ends show when that is not the same number
// ("-36 to 6, shown as -36.0 db to +6.0 drive").
juce::String rangeText (juce::RangedAudioParameter& p)
{
    const auto& range = p.getNormalisableRange();
    auto s = formatNumber (range.start) + " to " + formatNumber (range.end);
    const auto low = p.getText (0.0f, 1024), high = p.getText (1.0f, 1024);
    if (low != formatNumber (range.start) || high != formatNumber (range.end))
        s << ", shown as " << low << " to " << high;
    return s;
}

// A display text made comparable: case, blanks and the typed arrow do not matter.
juce::String canonical (const juce::String& text)
{
    return text.toLowerCase()
        .replace ("->", juce::String::fromUTF8 ("\xe2\x86\x92"))
        .removeCharacters (" \t");
}

// The units the parameter's display texts carry after their number ("db",
// "drive", "ct", "hz"), sampled across its range.
std::set<juce::String> unitsOf (juce::RangedAudioParameter& p)
{
    std::set<juce::String> units;
    for (float x : { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f, p.getDefaultValue() })
        if (const auto n = readNumberWithUnit (p.getText (x, 1024)))
            units.insert (n->unit.removeCharacters (" \t"));
    return units;
}

bool inRange (const juce::NormalisableRange<float>& range, double v)
{
    const double slack = 1e-6 * (range.end - range.start);
    return v >= range.start - slack && v <= range.end + slack;
}

ParameterTextError outOfRange (const juce::String& id, const juce::String& text, const juce::String& accepted)
{
    return { "value out of range for " + id + ": " + text + " (" + accepted + ")" };
}
} // namespace

std::variant<ParameterValue, ParameterTextError> readParameterText (juce::RangedAudioParameter& p,
                                                                    const juce::String& rawText)
{
    const auto id = p.paramID;
    const auto text = rawText.trim();
    const auto lower = text.toLowerCase();

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
    {
        const auto count = choice->choices.size();
        const auto names = choice->choices.joinIntoString (", ");
        for (int i = 0; i < count; ++i)
            if (choice->choices[i].toLowerCase() == lower)
                return ParameterValue{ static_cast<float> (i) };
        if (const auto index = readInteger (text))
        {
            if (*index >= 0 && *index < count)
                return ParameterValue{ static_cast<float> (*index) };
            return outOfRange (id, text, "0 to " + juce::String (count - 1) + " or one of: " + names);
        }
        return ParameterTextError{ "unknown choice for " + id + ": \"" + text + "\" (one of: " + names +
                                   ")" };
    }

    if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
    {
        if (lower == "on" || lower == "true" || lower == "yes" || lower == "1")
            return ParameterValue{ 1.0f };
        if (lower == "off" || lower == "false" || lower == "no" || lower == "0")
            return ParameterValue{ 0.0f };
        return ParameterTextError{ "unreadable value for " + id + ": \"" + text + "\" (on or off)" };
    }

    const auto& range = p.getNormalisableRange();
    const auto fromText = fenn::params::textToValueFor (id);
    const auto accepted = rangeText (p) + ", or a text it shows";

    // A number, bare or with a unit of the parameter's own texts.
    if (const auto n = readNumberWithUnit (text))
    {
        const auto unit = n->unit.removeCharacters (" \t");
        const auto units = unitsOf (p);
        if (unit.isEmpty() || units.count (unit) > 0)
        {
            // A bare number is always the knob's own value; a unit may change what
            // the number means (Hz of the shift), which the host's function knows.
            const double v = (unit.isEmpty() || fromText == nullptr) ? n->number : fromText (text);
            if (!std::isfinite (v) || !inRange (range, v))
                return outOfRange (id, text, rangeText (p));
            return ParameterValue{ static_cast<float> (
                juce::jlimit (range.start, range.end, static_cast<float> (v))) };
        }
    }

    // One of the parameter's display texts, read by its own function and accepted
    // only when the value shows the same text again.
    if (fromText != nullptr)
    {
        const double v = fromText (text);
        if (std::isfinite (v) && inRange (range, v))
        {
            const float value = juce::jlimit (range.start, range.end, static_cast<float> (v));
            if (canonical (p.getText (range.convertTo0to1 (value), 1024)) == canonical (text))
                return ParameterValue{ value };
        }
        else if (std::isfinite (v) && v != 0.0)
            return outOfRange (id, text, accepted);
    }
    return ParameterTextError{ "unreadable value for " + id + ": \"" + text + "\" (" + accepted + ")" };
}

juce::String acceptedTexts (juce::RangedAudioParameter& p)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
        return choice->choices.joinIntoString ("|");
    if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
        return "off|on";
    juce::StringArray units;
    for (const auto& u : unitsOf (p))
        if (u.isNotEmpty())
            units.add (u);
    juce::String s = "number";
    if (!units.isEmpty())
        s << " [" << units.joinIntoString ("|") << "]";
    if (const auto id = p.paramID; id == "pitch")
        s << " or note name (c3, a#2)";
    else if (id == "metaAlgorithm")
        s << " or algorithm (xfade, fold, diode, mult, xor, comp, a pair like \"fold -> diode\", vocoder, "
             "freeze)";
    return s;
}
} // namespace render
