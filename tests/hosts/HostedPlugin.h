#pragma once

// The built bundles loaded the way a JUCE-based host loads them. Message thread.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace host_support
{
struct Loaded
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

inline Loaded load (bool vst3, double rate = 48000.0, int block = 512)
{
    Loaded l;
    juce::String identifier;
    if (vst3)
    {
        l.format = std::make_unique<juce::VST3PluginFormat>();
        identifier = ORVELLA_VST3_BUNDLE;
    }
    else
    {
        l.format = std::make_unique<juce::LV2PluginFormat>();
        // LV2 plug-ins are found by URI once the folder holding the bundle is searched.
        l.format->searchPathsForPlugins (
            juce::FileSearchPath (juce::File (ORVELLA_LV2_BUNDLE).getParentDirectory().getFullPathName()),
            false, false);
        identifier = ORVELLA_LV2_URI;
    }
    juce::OwnedArray<juce::PluginDescription> types;
    l.format->findAllTypesForFile (types, identifier);
    if (types.size() != 1)
    {
        l.error = "found " + juce::String (types.size()) + " plug-ins for " + identifier;
        return l;
    }
    l.instance = l.format->createInstanceFromDescription (*types[0], rate, block, l.error);
    return l;
}

// Our parameters as the host lists them, without a bypass the wrapper may add.
inline juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& p)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter())
            result.add (param);
    return result;
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : ownParameters (p))
        if (param->getName (256) == name)
            return param;
    return nullptr;
}
} // namespace host_support
