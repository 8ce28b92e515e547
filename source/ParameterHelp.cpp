#include "ParameterHelp.h"

#include "Parameters.h"

namespace fenn::params
{
namespace
{
struct Line
{
    const char* id;
    const char* help;
};

// Parameters outside the mode table. The LFO lines are per suffix.
constexpr Line lines[] = {
    { "mode", "what the effect does: meta or one of nine effects" },
    { "source", "carrier of meta, wavefolder and bit crusher: the oscillator or the sidechain input" },
    { "oscShape", "wave of the built-in oscillator" },
    { "pitch", "note of the built-in oscillator" },
    { "fine", "fine tuning of the oscillator in cents" },
    { "swap", "exchanges carrier and modulator: the track becomes the carrier" },
    { "dryWet", "mix of the untouched input and the effect" },
    { "volume", "output level. above 0 it drives a warm saturation instead" },
    { "limit", "keeps the output peaks below -1 dBFS" },
    { "Shape", "LFO wave, morphing through eighteen frames from sine to noise" },
    { "Rate", "LFO speed, or the note length when synced to the host's tempo" },
    { "Sync", "follows the host's tempo" },
    { "Depth", "how far the LFO moves the knobs linked to it; negative turns it over" },
    { "Uni", "moves the linked knobs only upwards from where they are" },
};

const char* lfoSuffix (const juce::String& id)
{
    if (!id.startsWith ("lfo") || id.length() < 5 || !juce::CharacterFunctions::isDigit (id[3]))
        return nullptr;
    for (const auto* s : { "Shape", "Rate", "Sync", "Depth", "Uni" })
        if (id.substring (4) == s)
            return s;
    return nullptr;
}
} // namespace

juce::String help (const juce::String& id)
{
    for (int m = 0; m < numModes; ++m)
    {
        const auto& row = modeDef (m);
        for (int k = 0; k < row.knobCount; ++k)
            if (id == row.knobs[k].id)
                return row.knobs[k].hint;
        if (row.choiceId != nullptr && id == row.choiceId)
            return row.choiceHint;
    }
    const juce::String key = lfoSuffix (id) != nullptr ? juce::String (lfoSuffix (id)) : id;
    for (const auto& line : lines)
        if (key == line.id)
            return line.help;
    return {};
}

Unit unitOf (const juce::String& id)
{
    if (id == "pitch")
        return Unit::midiNote;
    if (id == "fine")
        return Unit::cent;
    if (id == "volume")
        return Unit::decibel;
    if (id == "dryWet")
        return Unit::percent;
    if (const auto* suffix = lfoSuffix (id))
        return juce::String (suffix) == "Sync" || juce::String (suffix) == "Uni" ? Unit::none : Unit::coefficient;
    for (int m = 0; m < numModes; ++m)
        for (int k = 0; k < modeDef (m).knobCount; ++k)
            if (id == modeDef (m).knobs[k].id)
                return Unit::percent;
    return Unit::none;
}
} // namespace fenn::params
