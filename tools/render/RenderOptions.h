#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// What one run of orvella-render was asked to do, read from its arguments.
struct RenderOptions
{
    juce::StringArray files;                                // IN.wav OUT.wav
    std::vector<std::pair<juce::String, juce::String>> sets; // --set ID=VALUE, in order
    juce::String sidechain, stateIn, stateOut, demoOut;
    int block = 512;
    double tailSeconds = 0.0;
    double demoSeconds = 8.0;
    std::optional<double> rate;
    bool rawLatency = false, listParameters = false, info = false, help = false, version = false;
};

// Parses argv; on a bad argument returns false and a one-line reason.
bool parseRenderOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error);

juce::String renderUsage();
