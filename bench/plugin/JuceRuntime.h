#pragma once

#include <juce_events/juce_events.h>

// Parameter trees and processors expect the framework's singletons. Started on
// first use and kept for the rest of the run.
inline void ensureJuceRuntime()
{
    static const juce::ScopedJuceInitialiser_GUI runtime;
}
