/*
 * The painter draws the field, its outline and then the two inks at a fractional segment position,
 * which SlidingHighlight supplies. Its owner calls show when painting and, while that returns
 * true, tick from a timer.
 */
#include "ui/SwitchBox.h"

#include "ui/Motion.h"
#include "ui/Riso.h"

#include <algorithm>
#include <cmath>

namespace tolvar::ui
{
void paintSwitchBox (juce::Graphics& g, const Palette& palette, float width, juce::Rectangle<float> row,
                     float segmentWidth, float position)
{
    const float top = row.getY();
    const float height = row.getHeight();

    g.setColour (palette.field);
    g.fillRoundedRectangle (row, 1.5f);

    juce::Path outline;
    // The half-unit inset centres the 1-unit stroke just inside the row's edge.
    outline.addRoundedRectangle (0.5f, top + 0.5f, std::max (width - 1.0f, 0.0f),
                                 std::max (height - 1.0f, 0.0f), 1.5f);
    g.setColour (palette.keyInk);
    g.strokePath (riso::rough (outline),
                  { 1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    // The ends are held 1 unit inside the box. At width 120 with segments of 40, position 2 gives
    // 80 to 119; less the 1.2 offset, teal ends at 117.8 and pink at 119.
    const float left = std::max (segmentWidth * position, 1.0f);
    const float right = std::min (segmentWidth * (position + 1.0f), width - 1.0f);
    const float w = std::max (std::max (right - left, 0.0f) - 1.2f, 0.0f);
    const float h = std::max (height - 3.0f, 0.0f);
    g.setColour (palette.pink);
    g.fillRoundedRectangle (left + 1.2f, top + 2.0f, w, h, 1.0f);
    g.setColour (palette.teal);
    g.fillRoundedRectangle (left, top + 1.0f, w, h, 1.0f);
}

bool SlidingHighlight::show (int target) noexcept
{
    if (position < 0.0f)
        position = static_cast<float> (target);
    return position != static_cast<float> (target);
}

bool SlidingHighlight::tick (int target) noexcept
{
    const float t = static_cast<float> (target);
    // Assigning the target lets both methods compare floats exactly. Eight steps cover 0.914 of a
    // segment, and the ninth tick lands.
    if (position < 0.0f || std::abs (t - position) <= step || Motion::reduced())
        position = t;
    else
        position += t > position ? step : -step;
    return position == t;
}
} // namespace tolvar::ui
