#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Corrects the LV2 description that JUCE's helper writes into the bundle: plain
// values on every scale point, units, help texts, the plug-in's class, licence,
// maintainer and version, the sidechain group and the factory patches as presets.
// Pure text functions over the helper's output; any thread, owns nothing.
namespace fenn::lv2
{
struct Parameter
{
    juce::String id, label, help;
    enum class Kind { real, integer, choice, toggle } kind = Kind::real;
    float minimum = 0, maximum = 1, defaultValue = 0;
    juce::StringArray choices;  // the texts of a choice, in order of their plain values
    juce::String unit;          // an LV2 units: name ("pc", "db") or empty
};

struct Preset
{
    juce::String name;   // "ghent"
    juce::String state;  // the plug-in's state, base64, as the wrapper stores it
};

struct Version
{
    int major = 0, minor = 0, micro = 0;
};

// The parameter's description in the wrapper's plug: prefix, one "plug:id ... ." block.
juce::String parameterBlock (const Parameter&);
// dsp.ttl with its parameter blocks replaced by these and the plug-in entry corrected.
// Throws std::runtime_error when the text is not the helper's layout.
juce::String correctDsp (const juce::String& dsp, const std::vector<Parameter>&, Version, const juce::String& licence);
// ui.ttl without the features filed under the wrong heading.
juce::String correctUi (const juce::String& ui);
// manifest.ttl with the wrapper's program preset replaced by these presets.
juce::String correctManifest (const juce::String& manifest, const juce::String& uri, const std::vector<Preset>&);
// One preset's own file (<name>.ttl) in the bundle.
juce::String presetFile (const juce::String& uri, const Preset&);
// LV2 minor versions: even and non-zero for a release, rising with major and minor.
int lv2MinorVersion (Version) noexcept;
} // namespace fenn::lv2
