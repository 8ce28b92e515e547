#include "EditorTexts.h"

#include "EditorLayout.h"
#include "Parameters.h"
#include "lfo/Bank.h"
#include "lfo/Frames.h"

#include <algorithm>
#include <cmath>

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
