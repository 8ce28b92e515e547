// orvella-lv2-ttl BUNDLE_DIR LV2_URI VERSION LICENCE_URI
// Runs after JUCE's helper has written the LV2 bundle's description and corrects
// it in place from the plug-in's own parameters (see Lv2Description.h). Writes the
// factory patches as preset files. Exit status 0, or 1 with a message.
#include "Lv2Description.h"

#include "PluginProcessor.h"
#include "source/ParameterHelp.h"

#include "kit/patches/PresetStore.h"

#include <cstdio>
#include <stdexcept>

namespace
{
// Unit::none ends in the empty string below. With no default label, a compiler that warns about
// unhandled enumerators points here when a Unit is added.
juce::String unitName (fenn::params::Unit unit)
{
    using U = fenn::params::Unit;
    switch (unit)
    {
        case U::percent: return "pc";
        case U::decibel: return "db";
        case U::midiNote: return "midiNote";
        case U::cent: return "cent";
        case U::coefficient: return "coef";
        case U::none: break;
    }
    return {};
}

// Keeps the processor's own parameter order and skips parameters that carry no range. Limits and
// defaults go out in real units, not the host's 0 to 1.
std::vector<fenn::lv2::Parameter> describe (OrvellaProcessor& processor)
{
    std::vector<fenn::lv2::Parameter> out;
    for (auto* base : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (ranged == nullptr)
            continue;
        fenn::lv2::Parameter p;
        p.id = ranged->getParameterID();
        p.label = ranged->getName (1024);
        p.help = fenn::params::help (p.id);
        p.unit = unitName (fenn::params::unitOf (p.id));
        const auto& range = ranged->getNormalisableRange();
        p.minimum = range.start;
        p.maximum = range.end;
        // getDefaultValue is normalised, so it is converted to the scale of minimum and maximum:
        // on a linear range of 0 to 200, a stored 0.25 becomes 50.
        p.defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
        // Choice and bool parameters also have an interval of 1, so their types are tested before
        // the interval; the other way round they would come out as integers. An interval of 0
        // matches no branch and keeps the kind p started with.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
        {
            p.kind = fenn::lv2::Parameter::Kind::choice;
            p.choices = choice->choices;
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
            p.kind = fenn::lv2::Parameter::Kind::toggle;
        else if (range.interval >= 1.0f)
            p.kind = fenn::lv2::Parameter::Kind::integer;
        if (p.help.isEmpty())
            throw std::runtime_error (("no help text for parameter " + p.id).toStdString());
        out.push_back (p);
    }
    return out;
}

// "init" and the factory patches, each as the state a host would store after
// loading it.
std::vector<fenn::lv2::Preset> presets (OrvellaProcessor& processor)
{
    tolvar::ui::PresetStore store ("orvella lumen", processor.apvts);
    store.shipped = tolvar::ui::PresetStore::shippedPatches();
    store.attachLinks (processor.lfoBank);
    std::vector<fenn::lv2::Preset> out;
    const auto names = store.factoryNames();
    for (int i = 0; i < names.size(); ++i)
    {
        // Entry 0 has its own loader; the later ones use the same index for name and patch. Each
        // load changes the processor's state, which is then captured below.
        if (i == 0)
            store.loadInit();
        else
            store.loadFactory (i);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        // JUCE's own text form with the size in front, not standard Base64;
        // MemoryBlock::fromBase64Encoding reads it back.
        out.push_back ({ names[i], state.toBase64Encoding() });
    }
    return out;
}

void write (const juce::File& file, const juce::String& text)
{
    if (!file.replaceWithText (text, false, false, "\n"))
        throw std::runtime_error (("cannot write " + file.getFullPathName()).toStdString());
}

// loadFileAsString gives an empty string for a missing file, so absence is checked first and
// becomes an error.
juce::String read (const juce::File& file)
{
    if (!file.existsAsFile())
        throw std::runtime_error (("missing " + file.getFullPathName()).toStdString());
    return file.loadFileAsString();
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: orvella-lv2-ttl BUNDLE_DIR LV2_URI VERSION LICENCE_URI\n");
        return 1;
    }
    // Declared outside the try block so that it outlives the processor, which relies on JUCE's
    // message system.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    // The patch store reads the maker's folder; keep a build from touching a real one.
    const auto scratch = juce::File::createTempFile ("orvella-lv2-ttl");
    scratch.createDirectory();
    // Set before the processor and the store exist, so that folders they look up through these
    // variables lie under scratch.
    setenv ("XDG_CONFIG_HOME", scratch.getFullPathName().toRawUTF8(), 1);
    setenv ("HOME", scratch.getFullPathName().toRawUTF8(), 1);
    int status = 0;
    try
    {
        const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
        const juce::String uri (argv[2]);
        // "1.4.2" gives 1, 4 and 2; "1.4" has only two parts and is refused.
        const auto numbers = juce::StringArray::fromTokens (argv[3], ".", {});
        if (numbers.size() != 3)
            throw std::runtime_error ("the version is not major.minor.micro");
        const fenn::lv2::Version version { numbers[0].getIntValue(), numbers[1].getIntValue(), numbers[2].getIntValue() };

        OrvellaProcessor processor;
        const auto parameters = describe (processor);
        const auto shipped = presets (processor);

        const auto dsp = bundle.getChildFile ("dsp.ttl"), ui = bundle.getChildFile ("ui.ttl"),
                   manifest = bundle.getChildFile ("manifest.ttl");
        // All three corrected texts are built before the first write, so a missing file or an
        // exception while correcting leaves the bundle as it was.
        const auto dspText = fenn::lv2::correctDsp (read (dsp), parameters, version, argv[4]);
        const auto uiText = fenn::lv2::correctUi (read (ui));
        const auto manifestText = fenn::lv2::correctManifest (read (manifest), uri, shipped);
        write (dsp, dspText);
        write (ui, uiText);
        write (manifest, manifestText);
        for (const auto& preset : shipped)
            write (bundle.getChildFile (preset.name + ".ttl"), fenn::lv2::presetFile (uri, preset));
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "orvella-lv2-ttl: %s\n", e.what());
        status = 1;
    }
    // Reached after success and after a caught error alike, with the processor already destroyed
    // at the end of the try block.
    scratch.deleteRecursively();
    return status;
}
