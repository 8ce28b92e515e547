#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Whole-text readings of the numbers typed on the command line: the text must be
// a number and nothing else ("1.2.3", "5e", "." and "" are not), finite, and an
// integer must fit without wrapping. Pure functions; any thread.
namespace render
{
// Optional sign, digits with at most one point (a digit on at least one side),
// optional exponent with digits. Surrounding blanks are allowed.
std::optional<double> readDecimal (const juce::String& text);

// Optional sign and decimal digits only; nullopt when it does not fit a 64-bit integer.
std::optional<long long> readInteger (const juce::String& text);

// The longest leading part of the text that is a number by readDecimal's rules
// and what follows it, for texts with units ("-6 db"); nullopt when it does not
// start with a number.
struct NumberAndUnit
{
    double number;
    juce::String unit; // trimmed, lower case
};
std::optional<NumberAndUnit> readNumberWithUnit (const juce::String& text);

// The value with up to six decimals, trailing zeros dropped.
juce::String formatNumber (double value);
} // namespace render
