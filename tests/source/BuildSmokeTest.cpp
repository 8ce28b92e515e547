/*
 * Constructs the whole processor without a host and checks its name.
 */
#include <gtest/gtest.h>
#include "PluginProcessor.h"
TEST (Build, ProcessorConstructs)
{
    OrvellaProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("orvella lumen"));
}
