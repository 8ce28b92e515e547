#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

// A parameter's path over time: breakpoints of seconds and value, linear between
// them, held before the first and after the last. Built on the message thread
// before rendering; read once per host block. Owns its points.
namespace render
{
struct Breakpoint
{
    double seconds;
    float value;
};

class Automation
{
public:
    // Reads "0:20,4:90" (seconds:value pairs) or, for "@FILE", a file of the same
    // pairs, separated by commas or line breaks,
    // with "#" starting a comment. `readValue` turns each value text into the
    // parameter's value or sets `error` and returns nullopt. Times must be
    // numbers from 0 up and must not go back.
    static std::optional<Automation>
    parse (const juce::String& text,
           const std::function<std::optional<float> (const juce::String&, juce::String&)>& readValue,
           juce::String& error);

    float valueAt (double seconds) const noexcept;
    const std::vector<Breakpoint>& points() const noexcept { return breakpoints; }

private:
    std::vector<Breakpoint> breakpoints;
};
} // namespace render
