/*
 * Rebuilds a loaded parameter tree child by child, passing stored values through finiteNumber and
 * then the matching parameter's range; the loaded tree itself stays unchanged.
 */
#include "util/ParameterTreeCheck.h"
#include "util/TextNumbers.h"

#include <cmath>

namespace tolvar
{
std::optional<double> finiteNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const double v = value;
        return std::isfinite (v) ? std::optional<double> (v) : std::nullopt;
    }
    if (!value.isString())
        return std::nullopt;

    // "12abc" gives nothing here, while "1e999" comes back as an infinity and is refused by the
    // check below.
    const auto v = leadingNumber (value.toString(), true);
    return v.has_value() && std::isfinite (*v) ? v : std::nullopt;
}

juce::ValueTree checkedParameterTree (const juce::ValueTree& loaded,
                                      juce::AudioProcessorValueTreeState& apvts)
{
    static const juce::Identifier paramTag ("PARAM"), idKey ("id"), valueKey ("value");

    juce::ValueTree result (loaded.getType());
    result.copyPropertiesFrom (loaded, nullptr);
    for (const auto& child : loaded)
    {
        if (!child.hasType (paramTag))
            continue;
        // A node can have only one parent, so the result takes a deep copy.
        auto copy = child.createCopy();
        if (auto* parameter = apvts.getParameter (child.getProperty (idKey).toString()))
        {
            const auto& range = parameter->getNormalisableRange();
            const auto stored = finiteNumber (child.getProperty (valueKey));
            // Stored values are in the parameter's own units, but getDefaultValue is normalised
            // and needs converting. With a range of 0 to 10, a stored 12 becomes 10; a missing
            // value gives the default.
            const double value =
                stored.has_value()
                    ? juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end),
                                    *stored)
                    : static_cast<double> (parameter->convertFrom0to1 (parameter->getDefaultValue()));
            copy.setProperty (valueKey, value, nullptr);
        }
        result.appendChild (copy, nullptr);
    }
    return result;
}
} // namespace tolvar
