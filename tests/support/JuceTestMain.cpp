#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE objects (parameters, value trees, the processor) expect the framework's
// singletons to exist for the whole run.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
