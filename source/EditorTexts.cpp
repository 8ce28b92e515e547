#include "EditorTexts.h"

#include "EditorLayout.h"
#include "Parameters.h"
#include "lfo/Bank.h"
#include "lfo/Frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fenn::ui
{
juce::String lfoShapeText (float shape)
{
    const float x = juce::jlimit (0.0f, 1.0f, shape) * 17.0f;
    const int frame = std::min (static_cast<int> (std::floor (x + 0.5f)), tolvar::lfo::kNumFrames - 1);
    return tolvar::lfo::frameName (frame);
}

juce::String lfoRateText (float rate, bool synced)
{
    if (synced)
    {
        const int division =
            juce::jlimit (0, tolvar::lfo::kNumDivisions - 1, static_cast<int> (std::floor (rate * 15.0f)));
        return tolvar::lfo::kDivisionNames[division];
    }
    // The same curve the bank runs the LFO on: 0.02 Hz to 200 Hz.
    const double hz = 0.02 * std::pow (10000.0, static_cast<double> (rate));
    const juce::String number = hz < 10.0    ? juce::String (hz, 2)
                                : hz < 100.0 ? juce::String (hz, 1)
                                             : juce::String (juce::roundToInt (hz));
    return number + " hz";
}

juce::String lfoDepthText (float depth)
{
    return juce::String (juce::roundToInt (depth * 100.0f));
}

namespace
{
// Lower case with the blanks dropped, so "Thin  Pulse" meets "thin pulse" and "1/4d" meets "1/4 d".
juce::String squeezed (const juce::String& text)
{
    return text.toLowerCase().removeCharacters (" \t\r\n");
}

// The whole text as a plain decimal number (sign, digits, point, exponent), or
// nothing: "12abc", "inf", "nan" and hex are not what a knob shows, and "1e999"
// overflows to infinity.
std::optional<double> plainNumber (const juce::String& text)
{
    const auto t = text.trim();
    auto p = t.getCharPointer();
    if (*p == '-' || *p == '+')
        ++p;
    int digits = 0;
    while (juce::CharacterFunctions::isDigit (*p))
        ++p, ++digits;
    if (*p == '.')
        for (++p; juce::CharacterFunctions::isDigit (*p); ++p)
            ++digits;
    if (digits == 0)
        return std::nullopt;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '-' || *p == '+')
            ++p;
        if (!juce::CharacterFunctions::isDigit (*p))
            return std::nullopt;
        while (juce::CharacterFunctions::isDigit (*p))
            ++p;
    }
    if (!p.isEmpty())
        return std::nullopt;
    const double v = t.getDoubleValue();
    if (!std::isfinite (v))
        return std::nullopt;
    return v;
}

// The text without a trailing unit (any case), or the empty text when it has none.
juce::String withoutUnit (const juce::String& text, const char* unit)
{
    const auto t = text.trim();
    return t.endsWithIgnoreCase (unit) ? t.dropLastCharacters (static_cast<int> (std::strlen (unit)))
                                       : juce::String();
}
} // namespace

std::optional<float> lfoShapeFromText (const juce::String& text)
{
    const auto typed = squeezed (text);
    if (typed.isEmpty())
        return std::nullopt;
    for (int frame = 0; frame < tolvar::lfo::kNumFrames; ++frame)
        if (squeezed (tolvar::lfo::frameName (frame)) == typed)
            return static_cast<float> (frame) / static_cast<float> (tolvar::lfo::kNumFrames - 1);
    return std::nullopt;
}

std::optional<float> lfoRateFromText (const juce::String& text, bool synced)
{
    if (synced)
    {
        // The middle of the division's stretch of the knob, well away from its neighbours.
        const auto typed = squeezed (text);
        for (int division = 0; division < tolvar::lfo::kNumDivisions; ++division)
            if (typed.isNotEmpty() && squeezed (tolvar::lfo::kDivisionNames[division]) == typed)
                return (static_cast<float> (division) + 0.5f) /
                       static_cast<float> (tolvar::lfo::kNumDivisions);
        return std::nullopt;
    }
    auto hz = plainNumber (text);
    if (!hz)
        hz = plainNumber (withoutUnit (text, "hz"));
    if (!hz)
        return std::nullopt;
    // The inverse of 0.02 x 10000^rate; zero and below clamp to the slowest rate.
    const double clamped = juce::jlimit (0.02, 200.0, *hz);
    return juce::jlimit (0.0f, 1.0f, static_cast<float> (std::log10 (clamped / 0.02) / 4.0));
}

std::optional<float> lfoDepthFromText (const juce::String& text)
{
    auto percent = plainNumber (text);
    if (!percent)
        percent = plainNumber (withoutUnit (text, "%"));
    if (!percent)
        return std::nullopt;
    return static_cast<float> (juce::jlimit (-1.0, 1.0, *percent / 100.0));
}

bool usesCarrier (int mode) noexcept
{
    return mode == 0 || mode == 4 || mode == 5;
}

static juce::String separator()
{
    return juce::String::fromUTF8 (layout::text::separator);
}

juce::String modeLine (const StatusInputs& in)
{
    juce::String line = fenn::modeName (juce::jlimit (0, 9, in.mode));
    if (in.detailText.isNotEmpty())
        line << separator() << in.detailText;
    return line;
}

juce::String hintLine (const StatusInputs& in)
{
    const juce::String sep = separator();
    if (in.armedLfo >= 1)
        return "click knobs to assign them to lfo " +
               tolvar::lfo::Bank::pageName (std::min (in.armedLfo - 1, 3));
    if (!usesCarrier (in.mode))
        return "track, left and right";

    const juce::String carrier = in.source == 0 ? "osc " + in.oscShapeText : in.swap ? "track" : "sidechain";
    const juce::String modulator = in.swap ? "sidechain" : "track";
    juce::String line = "carrier: " + carrier + sep + "modulator: " + modulator;
    const bool sidechainInUse = in.swap || in.source != 0;
    if (sidechainInUse && !in.sidechainConnected)
        line << sep << "no sidechain connected";
    return line;
}
} // namespace fenn::ui
