#pragma once

#include <juce_events/juce_events.h>

// Parameter trees and processors expect the framework's singletons. Started on
// first use and deliberately never shut down: at exit the framework's own
// statics may already be gone, and the process ends anyway.
inline void ensureJuceRuntime()
{
    [[maybe_unused]] static const auto* runtime = new juce::ScopedJuceInitialiser_GUI();
}
