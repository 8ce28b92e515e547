#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace tolvar::lfo
{
class Bank;
}

namespace tolvar::ui
{
// Named snapshots of every parameter and of the LFO links, kept as "<name>.patch"
// files (sub-folders allowed) in the plug-in's "patches" folder, plus the patches
// shipped inside the program and the "init" reset. The current patch's name lives
// in the parameter tree's root, so the host project carries it. Needs no editor:
// a tool can load a patch into a processor's parameters with it.
// Message thread only. Owns the morph timer; refers to the parameter tree.
class PresetStore
{
public:
    // A patch shipped inside the program: its name and its document, a static
    // zero-terminated UTF-8 text.
    struct Shipped
    {
        juce::String name;
        const char* text = nullptr;
    };

    class Morpher;

    PresetStore (juce::String pluginDisplayName, juce::AudioProcessorValueTreeState& parameters);
    virtual ~PresetStore();

    // The maker's folder's child named after the plug-in; creates nothing.
    virtual juce::File pluginFolder() const;
    // "init", then the shipped patches in order.
    virtual juce::StringArray factoryNames() const;
    // 1..shipped.size() loads that shipped patch; any other index, or a shipped
    // text that fails to load, resets to init.
    virtual void loadFactory (int index);
    // The current patch's name, "init" when none was set.
    virtual juce::String current() const;
    // Every parameter to its default, the links cleared, current "init".
    virtual void loadInit();
    // Loads the patch file of a relative name; false when there is none.
    virtual bool load (const juce::String& name);
    // Applies a patch document under the given name; false, changing nothing,
    // when the text is not an XML document.
    virtual bool loadText (const juce::String& name, const juce::String& text);
    // Writes the current state under the cleaned name; false when the name cleans
    // to nothing or the file could not be written (the old file then stays whole).
    virtual bool save (const juce::String& typedName);

    // The patches folder. The first call of each store moves an old "presets"
    // folder into place and renames old patch files; creates nothing else.
    juce::File folder() const;
    // The file of a relative name inside the patches folder; no cleaning.
    juce::File fileFor (const juce::String& name) const;
    void setCurrent (const juce::String& name);

    // Typed text to a safe relative patch path: only plain parts joined by "/",
    // never absolute, never climbing out. May be empty.
    static juce::String cleanName (const juce::String& text);

    // Runs a loading action, then glides the continuous parameters it changed
    // from their old values to the new ones in about a third of a second.
    void morph (std::function<void()> action);

    // Sets onSave and onLoad so patches carry the bank's links.
    void attachLinks (lfo::Bank& bank);

    // The program's own patches, "ghent" then "trieste".
    static std::vector<Shipped> shippedPatches();

    std::vector<Shipped> shipped;
    // Called with the patch tree just before it is written.
    std::function<void (juce::ValueTree&)> onSave;
    // Called with the loaded tree after the parameters were set ("init" tree on reset).
    std::function<void (const juce::ValueTree&)> onLoad;

    juce::AudioProcessorValueTreeState& apvts;
    const juce::String pluginName;
    std::unique_ptr<Morpher> morpher;

private:
    void setParameter (juce::RangedAudioParameter& parameter, float normalisedValue);

    mutable bool migrated = false;

    JUCE_DECLARE_NON_COPYABLE (PresetStore)
};
} // namespace tolvar::ui
