/*
 * Looks up help text and units by comparing a parameter id with static tables. help tries the mode
 * table first, then the LFO pattern, then the small table of fixed lines, and the first match
 * wins. lfoSuffix is the shared test for ids such as lfo2Rate; both help and unitOf build on it.
 * An id that matches nowhere gets an empty string and Unit::none.
 */
#include "ParameterHelp.h"

#include "EditorLayout.h"
#include "Parameters.h"
#include "lfo/Bank.h"

namespace fenn::params
{
namespace
{
namespace text = fenn::ui::layout::text;

struct Line
{
    const char* id;
    const char* help;
};

// Parameters outside the mode table: the editor's tooltips of their controls.
constexpr Line lines[] = {
    { "mode", text::modeTip },       { "source", text::sourceTip }, { "oscShape", text::oscShapeTip },
    { "pitch", text::pitchTip },     { "fine", text::fineTip },     { "swap", text::swapTip },
    { "dryWet", text::dryWetTip },   { "volume", text::volumeTip }, { "limit", text::limitTip },
    { "Sync", text::syncTip },       { "Uni", text::polarityTip },
};

// Returns one of the literals in the list, not a pointer into id, so the result outlives the
// argument. "lfo3Depth" gives "Depth". Only one digit is accepted: "lfo12Rate" leaves "2Rate" and
// gives null.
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

juce::String lfoKnobHelp (int lfo, const juce::String& suffix)
{
    const auto page = tolvar::lfo::Bank::pageName (lfo - 1);
    if (suffix == "Shape")
        return "lfo " + page + " wave shape";
    if (suffix == "Rate")
        return "lfo " + page + " rate, or a note division when synced";
    if (suffix == "Depth")
        return "how far lfo " + page + " moves its knobs";
    return {};
}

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
    if (const auto* suffix = lfoSuffix (id))
        if (auto knob = lfoKnobHelp (id.substring (3, 4).getIntValue(), suffix); knob.isNotEmpty())
            return knob;
    // lfoKnobHelp has no text for Sync and Uni, so those ids arrive here and are looked up by the
    // bare suffix: lfo1Sync and lfo4Sync share one line.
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
