/*
 * Edits Turtle text by exact string matching instead of parsing it, so tabs, line breaks and the
 * order of neighbouring lines in the patterns all matter. correctDsp splits its input into blocks,
 * swaps the parameter blocks for the output of parameterBlock and patches the plug-in and
 * sidechain entries; correctUi and correctManifest patch their text in place. The functions share
 * no state and can run in any order, but correctManifest and presetFile must get the same uri and
 * presets, since the identifier built by presetUri links their outputs. A layout that does not
 * match ends in std::runtime_error.
 */
#include "Lv2Description.h"

#include <stdexcept>

namespace fenn::lv2
{
namespace
{
juce::String quoted (const juce::String& text)
{
    // Backslashes go first; otherwise the ones added before quotes would be doubled in turn. A
    // line break becomes a space because a Turtle string in single double-quotes cannot span
    // lines.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", " ") + "\"";
}

// Plain numbers as Turtle reads them: integers bare, others with a point.
juce::String number (float value)
{
    // The size limit keeps the cast to int within range.
    if (value == std::floor (value) && std::abs (value) < 1.0e7f)
        return juce::String (static_cast<int> (value));
    // Six decimals, then the padding goes: 0.25 becomes 0.250000 and ends as 0.25.
    return juce::String (value, 6).trimCharactersAtEnd ("0");
}

bool isParameterBlock (const juce::String& block)
{
    return block.startsWith ("plug:") && block.contains ("\n\ta lv2:Parameter ;");
}

// Replaces exactly one occurrence; the helper's layout is all this tool knows, so
// anything else is an error rather than a silent skip.
juce::String replaceOnce (const juce::String& text, const juce::String& from, const juce::String& to)
{
    const int at = text.indexOf (from);
    // Searching again from at + 1 finds a second match even if it overlaps the first.
    if (at < 0 || text.indexOf (at + 1, from) >= 0)
        throw std::runtime_error (("expected exactly one \"" + from + "\" in the description").toStdString());
    return text.replaceSection (at, from.length(), to);
}

juce::String presetUri (const juce::String& uri, const Preset& preset)
{
    // "Warm Pad" gives the ending preset-warm-pad. Names that differ only in case, or in space
    // against hyphen, would share one identifier, so they must differ in more than that.
    return uri + ":preset-" + preset.name.toLowerCase().replaceCharacter (' ', '-');
}
} // namespace

int lv2MinorVersion (Version v) noexcept
{
    // Doubling keeps the result even: 1.2 gives 204. The order holds while minor stays below 100,
    // as 1.99 gives 398 and 2.0 gives 400.
    return 2 * (100 * v.major + v.minor);
}

juce::String parameterBlock (const Parameter& p)
{
    juce::String s;
    s << "plug:" << p.id << "\n\ta lv2:Parameter ;\n"
      << "\trdfs:label " << quoted (p.label) << " ;\n";
    if (p.help.isNotEmpty())
        s << "\trdfs:comment " << quoted (p.help) << " ;\n";
    switch (p.kind)
    {
        case Parameter::Kind::toggle: s << "\trdfs:range atom:Bool ;\n"; break;
        case Parameter::Kind::choice:
        case Parameter::Kind::integer: s << "\trdfs:range atom:Int ;\n"; break;
        case Parameter::Kind::real: s << "\trdfs:range atom:Float ;\n"; break;
    }
    if (p.unit.isNotEmpty())
        s << "\tunits:unit units:" << p.unit << " ;\n";
    // The maximum is left without a terminator, because either the scale points or the closing
    // full stop follows it.
    s << "\tlv2:default " << number (p.defaultValue) << " ;\n"
      << "\tlv2:minimum " << number (p.minimum) << " ;\n"
      << "\tlv2:maximum " << number (p.maximum);
    if (p.kind == Parameter::Kind::choice)
    {
        s << " ;\n\tlv2:scalePoint";
        // Values count up from the minimum in steps of one, so three choices from 0 get 0, 1 and
        // 2. A choice needs at least one text, or the property would have no object.
        for (int i = 0; i < p.choices.size(); ++i)
            s << (i == 0 ? " [\n" : " , [\n") << "\t\trdfs:label " << quoted (p.choices[i]) << " ;\n"
              << "\t\trdf:value " << number (p.minimum + static_cast<float> (i)) << "\n\t]";
    }
    return s + " .";
}

juce::String correctDsp (const juce::String& dsp, const std::vector<Parameter>& parameters, Version version,
                         const juce::String& licence)
{
    auto blocks = juce::StringArray::fromTokens (dsp, "\n", {});
    // Blocks are separated by blank lines; rebuild them as a list of texts.
    juce::StringArray parts;
    juce::String current;
    for (const auto& line : blocks)
    {
        if (line.trim().isEmpty())
        {
            if (current.isNotEmpty())
                parts.add (current.trimEnd());
            current.clear();
        }
        else
            current << line << "\n";
    }
    // The last block has no blank line after it to flush it.
    if (current.isNotEmpty())
        parts.add (current.trimEnd());

    juce::StringArray out;
    bool parametersWritten = false, pluginSeen = false, sidechainGroupSeen = false;
    for (auto part : parts)
    {
        if (isParameterBlock (part))
        {
            // The whole new set goes where the first old parameter block stood; later old blocks
            // are dropped, so other blocks keep their order.
            if (!parametersWritten)
            {
                for (const auto& p : parameters)
                    out.add (parameterBlock (p));
                // The wrapper's state key, the one property its presets carry.
                out.add ("plug:StateString\n\ta rdf:Property ;\n\trdfs:label \"plug-in state\" ;\n"
                         "\trdfs:comment \"the whole setting of the plug-in, as a host stores it\" ;\n"
                         "\trdfs:range atom:String .");
                parametersWritten = true;
            }
            continue;
        }
        if (part.startsWith ("plug:input_group_2\n"))
        {
            // The old last statement now ends in a semicolon, so that the added one can close the
            // block.
            part = replaceOnce (part, "\tlv2:symbol \"input_group_2\" .",
                                "\tlv2:symbol \"input_group_2\" ;\n\tpg:sideChainOf plug:input_group_1 .");
            sidechainGroupSeen = true;
        }
        if (part.contains ("\ta lv2:Plugin ;"))
        {
            part = replaceOnce (part, "\ta lv2:Plugin ;", "\ta lv2:Plugin , lv2:ModulatorPlugin , doap:Project ;");
            part = replaceOnce (part, "\tdoap:description ", "\tdoap:license <" + licence + "> ;\n\tdoap:description ");
            part = replaceOnce (part, "\tlv2:minorVersion 0 ;",
                                "\tlv2:minorVersion " + juce::String (lv2MinorVersion (version)) + " ;");
            part = replaceOnce (part, "\tlv2:microVersion 0 ;", "\tlv2:microVersion " + juce::String (version.micro) + " ;");
            // No address is better than an empty one, which hosts show as a file path.
            part = replaceOnce (part, "\t\tfoaf:mbox <> ;\n", "");
            // Inputs 3 and 4 are the sidechain pair. Including the group line in the pattern ties
            // the new port property to the right port.
            for (int channel : { 3, 4 })
            {
                const auto side = channel == 3 ? "Sidechain L" : "Sidechain R";
                part = replaceOnce (part, "\t\tlv2:name \"Audio In " + juce::String (channel) + "\" ;\n\t\tpg:group plug:input_group_2 ;\n",
                                    "\t\tlv2:name \"" + juce::String (side) + "\" ;\n\t\tpg:group plug:input_group_2 ;\n"
                                    "\t\tlv2:portProperty lv2:isSideChain ;\n");
            }
            // A sidechain port the wrapper already marks optional keeps that mark.
            part = part.replace ("\t\tlv2:portProperty lv2:isSideChain ;\n\t\tlv2:portProperty lv2:connectionOptional ;\n",
                                 "\t\tlv2:portProperty lv2:isSideChain , lv2:connectionOptional ;\n");
            pluginSeen = true;
        }
        out.add (part);
    }
    // Without this check, an absent block would pass unnoticed, since replaceOnce runs only inside
    // blocks that were found.
    if (!parametersWritten || !pluginSeen || !sidechainGroupSeen)
        throw std::runtime_error ("the description lacks its parameters, its plug-in entry or its sidechain group");
    return out.joinIntoString ("\n\n") + "\n";
}

juce::String correctUi (const juce::String& ui)
{
    // noUserResize is a feature, and contradicts resize; options:interface is
    // extension data, which the entry lists already.
    auto s = replaceOnce (ui, "\t\tui:noUserResize ,\n", "");
    return replaceOnce (s, "\t\topts:interface ,\n\t\topts:options ;", "\t\topts:options ;");
}

juce::String correctManifest (const juce::String& manifest, const juce::String& uri, const std::vector<Preset>& presets)
{
    const int start = manifest.indexOf ("<" + uri + ":preset1>");
    if (start < 0)
        throw std::runtime_error ("the manifest has no program preset to replace");
    // Takes the first closing bracket after the preset's start as its end, so the block must not
    // hold an earlier "] ." line end.
    const int end = manifest.indexOf (start, "] .\n");
    if (end < 0)
        throw std::runtime_error ("the manifest's program preset is not closed");
    // The label is escaped, but the file name in seeAlso is the raw name, so it must be valid
    // inside angle brackets and match the file written for the preset.
    juce::String entries;
    for (const auto& preset : presets)
        entries << "<" << presetUri (uri, preset) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> ;\n"
                << "\trdfs:label " << quoted (preset.name) << " ;\n\trdfs:seeAlso <" << preset.name << ".ttl> .\n\n";
    // The 4 is the length of the closing "] ." with its line break. With no presets, the old entry
    // is simply removed.
    return manifest.substring (0, start) + entries.trimEnd() + "\n" + manifest.substring (end + 4);
}

juce::String presetFile (const juce::String& uri, const Preset& preset)
{
    juce::String s;
    // The subject comes from presetUri, as in the manifest, so a host can join the two. The state
    // key is the StateString property that correctDsp declares, which relies on the plug: prefix
    // standing for uri plus a colon.
    s << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
      << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
      << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
      << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
      << "<" << presetUri (uri, preset) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> ;\n"
      << "\trdfs:label " << quoted (preset.name) << " ;\n"
      << "\tstate:state [\n\t\t<" << uri << ":StateString> " << quoted (preset.state) << "\n\t] .\n";
    return s;
}
} // namespace fenn::lv2
