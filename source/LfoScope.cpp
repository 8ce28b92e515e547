/*
 * Draws one LFO as a small plot: its waveform over one cycle, with a dot at the phase and value
 * the bank currently displays. Each paint turns the Shape parameter into a position among 18
 * frames, samples the morphed wave there and passes each sample through the polarity rule before
 * mapping it to pixels. The dot comes from the bank's display values, not from the sampled curve.
 */
#include "LfoScope.h"

#include "lfo/Frames.h"
#include "ui/Riso.h"

#include <algorithm>

namespace fenn::ui
{
LfoScope::LfoScope (tolvar::ui::Theme& t, tolvar::lfo::Bank& b, int lfoIndex)
    : theme (t), bank (b), index (lfoIndex)
{
    jassert (lfoIndex >= 0 && lfoIndex < tolvar::lfo::Bank::maxLfos);
}

// A missing source counts as bipolar.
bool LfoScope::unipolar() const
{
    const auto* uni = bank.uniSource (index);
    return uni != nullptr && uni->load() > 0.5f;
}

// A unipolar LFO pushes one way from the knob, in the direction its depth points.
float LfoScope::polarity (float v) const
{
    if (!unipolar())
        return v;
    // Maps -1..1 onto 0..1, so -1 rests on the centre line; a negative depth mirrors the result
    // below it.
    const float u = (v + 1.0f) * 0.5f;
    return bank.displayDepth[static_cast<size_t> (index)].load() < 0.0f ? -u : u;
}

float LfoScope::shapePosition() const
{
    // Parameter ids count LFOs from 1, index from 0.
    const auto id = tolvar::lfo::Bank::pid (index + 1, "Shape");
    return 17.0f * std::clamp (bank.modulatedNorm (id), 0.0f, 1.0f);
}

// The frame at the shape's position, morphed linearly towards the next one; the
// random frames show their fixed previews.
float LfoScope::waveAt (float position, double u)
{
    using tolvar::lfo::frameValue;
    // Position 8.25 gives frame 8 plus a quarter of the way to frame 9; at 17 there is no next
    // frame to read.
    const int e = static_cast<int> (position);
    const float f = position - static_cast<float> (e);
    float v = frameValue (std::min (e, 17), u, nullptr);
    if (e < 17 && f > 0.0f)
        v += (frameValue (e + 1, u, nullptr) - v) * f;
    return v;
}

float LfoScope::curveValue (double u) const
{
    return polarity (waveAt (shapePosition(), u));
}

void LfoScope::paint (juce::Graphics& g)
{
    const auto& pal = theme.palette;
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    // The inner max calls keep a tiny component from producing a negative plot size.
    const float plotWidth = std::max (std::max (w - 1.0f, 0.0f) - 10.0f, 0.0f);
    const float plotHeight = std::max (std::max (h - 1.0f, 0.0f) - 14.0f, 0.0f);
    const float y0 = 7.5f + plotHeight * 0.5f;
    auto yOf = [&] (float v) { return y0 - plotHeight * 0.5f * std::clamp (v, -1.0f, 1.0f); };
    auto xOf = [&] (float u) { return 5.5f + plotWidth * u; };
    // Indices above 3 share the fourth colour.
    const auto colour = pal.lfo[static_cast<size_t> (std::clamp (index, 0, 3))];

    tolvar::ui::riso::box (g, getLocalBounds().toFloat(), pal, false, 1.5f);

    const float dashes[] = { 2.0f, 1.5f };
    g.setColour (pal.grid);
    g.drawDashedLine ({ 5.5f, y0 + 0.5f, 5.5f + plotWidth, y0 + 0.5f }, dashes, 2, 1.0f);

    // The shape is read once: the curve is one picture of one moment.
    const float position = shapePosition();
    juce::Path curve;
    for (int k = 0; k < curvePoints; ++k)
    {
        // Dividing by curvePoints - 1 puts the last point exactly at u = 1, the right edge.
        const double u = static_cast<double> (k) / (curvePoints - 1);
        const float v = waveAt (position, u);
        const juce::Point<float> p (xOf (static_cast<float> (u)), yOf (polarity (v)));
        if (k == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    // The wider stroke goes first, leaving about 0.95 pixels of yellow on either side of the
    // coloured line.
    g.setColour (pal.yellow);
    g.strokePath (curve, { 3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    g.setColour (colour);
    g.strokePath (curve, { 1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    const auto i = static_cast<size_t> (index);
    const float phase = bank.displayPhase[i].load();
    float value = bank.displayValue[i].load();
    // Subtracting 1 cancels the 1 polarity adds, so the dot sits at half the displayed value: 2
    // reaches full height, 0 the centre.
    if (unipolar())
        value = polarity (value - 1.0f);
    g.fillEllipse (xOf (phase) - 2.5f, yOf (value) - 2.5f, 5.0f, 5.0f);
}
} // namespace fenn::ui
