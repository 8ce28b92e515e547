/*
 * Turns the current knob values, meter levels and animation phases in Inputs into a list of marks:
 * glowing paths, plain lines and filled discs, each with its own opacity. build picks the figure
 * by mode number, and the two filter modes share buildFilters and filterCurve. Nothing is painted
 * here; each figure appends to the caller's list, and the order of appending matters where one
 * mark should lie over another. No state is kept between calls, so all movement comes from the
 * phases, positions and levels passed in. Sizes mix fractions of the figure's rectangle with fixed
 * pixel lengths.
 */
#include "VisualizerFigures.h"

#include <algorithm>
#include <cmath>

namespace fenn::ui::figures
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Rounds to the nearest integer, halves away from zero.
float nearest (float v) noexcept { return std::round (v); }

// Fractional part taken upward, into 0..1, also for negative values.
float wrap01 (float v) noexcept { return v - std::floor (v); }

// The figure's rectangle unpacked: left, top, width, height, then the centre. The centre is
// computed from the members before it, so cx and cy must stay declared after a, b, c and d.
struct Frame
{
    float a, b, c, d, cx, cy;

    explicit Frame (const Inputs& in) noexcept
        : a (in.area.getX()), b (in.area.getY()), c (in.area.getWidth()), d (in.area.getHeight()),
          cx (a + c / 2.0f), cy (b + d / 2.0f)
    {
    }
};

// The fourth value of a mark depends on its kind: a glow carries extra weight there, a line its
// own width, and a fill leaves it at zero.
void addGlow (Marks& out, juce::Path path, float alpha, float extra)
{
    out.push_back ({ Mark::Kind::glow, std::move (path), alpha, extra });
}

void addLine (Marks& out, juce::Point<float> from, juce::Point<float> to, float alpha, float width = 1.0f)
{
    juce::Path path;
    path.startNewSubPath (from);
    path.lineTo (to);
    out.push_back ({ Mark::Kind::line, std::move (path), alpha, width });
}

void addCircle (Marks& out, float x, float y, float diameter, float alpha, float width = 1.0f)
{
    juce::Path path;
    path.addEllipse (x - diameter / 2.0f, y - diameter / 2.0f, diameter, diameter);
    out.push_back ({ Mark::Kind::line, std::move (path), alpha, width });
}

void addDisc (Marks& out, float x, float y, float diameter, float alpha)
{
    juce::Path path;
    path.addEllipse (x - diameter / 2.0f, y - diameter / 2.0f, diameter, diameter);
    out.push_back ({ Mark::Kind::fill, std::move (path), alpha, 0.0f });
}

// Lissajous-like loops: the algorithm picks the frequency ratio, the timbre adds
// a faster ripple, the two input levels open the loops up.
void meta (const Inputs& in, Marks& out)
{
    const Frame f (in);
    const float A = in.knobs[0], T = in.knobs[1];
    // The factor 7.99 keeps a knob at 1 on the last ratio: F runs from 1 to 8 and cannot reach 9.
    // With A = 0.3, F is floor(2.397) + 1 = 3 and phi is 1.2 * 0.4 = 0.48, so the phase drifts
    // within a step before the ratio jumps.
    const float F = std::floor (7.99f * A) + 1.0f;
    const float phi = 1.2f * (8.0f * A - std::floor (8.0f * A));
    // The largest sum the two sines can reach; dividing by it keeps the loop within rx however
    // strong the ripple is.
    const float g = 1.0f + 0.12f * T;
    // The 0.35 floor keeps the loops open in silence, at 0.45 + 0.55 * 0.35 = 0.64 of the full
    // half width; ry does the same with the modulator level.
    const float rx = f.c / 2.0f * (0.45f + 0.55f * std::max (in.levelCarrier, 0.35f));
    const float ry = f.d / 2.0f * (0.45f + 0.55f * std::max (in.levelModulator, 0.35f));

    for (int i = 0; i < 5; ++i)
    {
        const float s = 1.0f - 0.15f * static_cast<float> (i);
        const float tau = in.phase + static_cast<float> (i) * (0.2f + 0.12f * T);
        juce::Path loop;
        loop.preallocateSpace (3 * 182);
        for (int j = 0; j <= 180; ++j)
        {
            // F is a whole number, so every sine completes whole turns from j = 0 to j = 180 and
            // the last point meets the first without a visible seam.
            const float theta = twoPi * static_cast<float> (j) / 180.0f;
            const float x = f.cx + s * rx * (0.12f * T * std::sin ((F + 4.0f) * theta - tau) + std::sin ((F + 1.0f) * theta + tau)) / g;
            const float y = f.cy + s * ry * std::sin (F * theta + phi);
            if (j == 0)
                loop.startNewSubPath (x, y);
            else
                loop.lineTo (x, y);
        }
        loop.closeSubPath();
        addGlow (out, std::move (loop), (0.95f - 0.19f * static_cast<float> (i)) * (0.45f + 0.55f * in.levelOut), 1.0f);
    }
}

// Eight partials, each with echoes shifted sideways by the shift, the balance
// weighting the up- against the down-shifted side, the feedback adding steps.
void frequencyShifter (const Inputs& in, Marks& out)
{
    const Frame f (in);
    const float S = in.knobs[0], B = in.knobs[1];
    // One to five echoes on each side, five only with the knob at exactly 1. The count is checked
    // first because not every use of this figure supplies a third knob.
    const int steps = in.knobCount >= 3 ? static_cast<int> (std::floor (4.0f * in.knobs[2])) + 1 : 1;
    // Pixels between echoes, from -34 to 34. At S = 0.5 it is zero and all echoes fall on their
    // partial; below that the sign flips and the two sides change places.
    const float D = 68.0f * (S - 0.5f);
    const float y0 = std::floor (f.b + f.d - 6.0f);
    addLine (out, { f.a, y0 }, { f.a + f.c, y0 }, 0.25f);

    for (int i = 0; i < 8; ++i)
    {
        const float fi = static_cast<float> (i);
        const float x = f.a + f.c * (0.1f + 0.105f * fi);
        // Both varying factors peak at 1, so the tallest partial is d - 14 pixels high and,
        // standing 6 pixels above the bottom edge, stays about 8 pixels below the top.
        const float h = (f.d - 14.0f) * std::pow (0.8f, fi) * (0.35f + 0.65f * in.levelOut)
                        * (0.85f + 0.15f * std::sin (3.0f * in.phase + 1.7f * fi));
        addLine (out, { x, y0 }, { x, y0 - 0.9f * h }, 0.25f);
        for (int k = 1; k <= steps; ++k)
        {
            const float fade = std::pow (0.6f, static_cast<float> (k - 1));
            const float dx = static_cast<float> (k) * D;
            // The two sides trade opacity: at B = 0 this side has 0.95 and the other 0.24 before
            // fading, at B = 0.5 both have 0.59, and at B = 1 they are reversed.
            addLine (out, { x + dx, y0 }, { x + dx, y0 - h * fade }, 0.95f * (1.0f - 0.75f * B) * fade);
            addLine (out, { x - dx, y0 }, { x - dx, y0 - 0.75f * h * fade }, 0.95f * (0.25f + 0.75f * B) * fade);
        }
    }
}

// A stadium-shaped loop: two straights of length 2l joined by half circles of
// radius r around (cx -+ l, cy). Positions run clockwise from the top-left end.
struct Stadium
{
    // The initialiser list uses straight to compute perimeter, so straight has to be declared
    // first.
    float cx, cy, l, r, straight, perimeter;

    Stadium (float centreX, float centreY, float halfStraight, float radius) noexcept
        : cx (centreX), cy (centreY), l (halfStraight), r (radius), straight (2.0f * halfStraight),
          perimeter (2.0f * straight + twoPi * radius)
    {
    }

    float wrap (float s) const noexcept { return perimeter > 0.0f ? perimeter * wrap01 (s / perimeter) : 0.0f; }

    // The point at arc position s, at distance rho from the loop's spine (rho = r
    // is on the track): moving rho moves across the track.
    juce::Point<float> at (float s, float rho) const noexcept
    {
        // Any position is accepted, including negative ones and several laps, so callers can add
        // offsets freely. What remains is then used up segment by segment: top straight, right
        // half circle, bottom straight, left half circle.
        s = wrap (s);
        const float arc = pi * r;
        if (s < straight)
            return { cx - l + s, cy - rho };
        s -= straight;
        if (s < arc)
        {
            // Reaching this branch means s is below pi * r, so r is above zero and the division
            // needs no guard. The angle comes from the track radius r while the point uses rho, so
            // changing rho alone moves straight across the track.
            const float beta = s / r;
            return { cx + l + rho * std::sin (beta), cy - rho * std::cos (beta) };
        }
        s -= arc;
        if (s < straight)
            return { cx + l - s, cy + rho };
        s -= straight;
        // This branch takes whatever is left, including a loop with no radius, hence the guard. A
        // position rounded up to the full perimeter gives beta = pi, which is the starting point
        // again.
        const float beta = r > 0.0f ? s / r : 0.0f;
        return { cx - l - rho * std::sin (beta), cy + rho * std::cos (beta) };
    }
};

// A tape loop with a write and a read head; the marks on the tape travel with
// the tape speed and shorten with their age as the feedback lets echoes die.
void delay (const Inputs& in, Marks& out)
{
    const Frame f (in);
    const Stadium loop (f.cx, f.cy, 0.34f * f.c, 0.27f * f.d);
    const float N = loop.perimeter;
    const float H = in.hover;
    const int hot = in.highlighted;

    juce::Path tape;
    tape.preallocateSpace (3 * 202);
    // The last position, N, wraps to 0, so the tape ends on its own starting point.
    for (int j = 0; j <= 200; ++j)
    {
        const auto p = loop.at (N * static_cast<float> (j) / 200.0f, loop.r);
        if (j == 0)
            tape.startNewSubPath (p);
        else
            tape.lineTo (p);
    }
    tape.closeSubPath();
    addGlow (out, std::move (tape), 0.5f, 1.0f);

    const float writeAt = 0.2f * loop.straight;
    // The read head sits 6 to 66 percent of a lap past the write head, so it can neither touch it
    // nor come round to it again; the wrap carries it past the start of the loop.
    const float readAt = loop.wrap (writeAt + N * (0.06f + 0.6f * in.knobs[1]));
    // While a knob is highlighted, the parts it does not control fade by up to 35 percent as the
    // hover amount rises. The write head belongs to no knob here, so it fades for any highlight.
    const float dimmed = 1.0f - 0.35f * H;

    addLine (out, loop.at (writeAt, loop.r - 9.0f), loop.at (writeAt, loop.r + 9.0f), hot >= 0 ? dimmed : 1.0f, 1.5f);

    const bool headHot = hot == 1;
    const float readHalf = 9.0f + (headHot ? 5.0f * H : 0.0f);
    addLine (out, loop.at (readAt, loop.r - readHalf), loop.at (readAt, loop.r + readHalf),
             hot >= 0 && ! headHot ? dimmed : 1.0f, 1.5f + (headHot ? H : 0.0f));

    // What is left after a third of a lap. At the end of a lap a mark keeps decay cubed of its
    // length: 0.25 gives about 0.016, 0.95 gives about 0.86.
    const float decay = 0.25f + 0.7f * in.knobs[2];
    const float markDim = hot >= 0 && hot != 2 ? dimmed : 1.0f;
    const float markWidth = 1.0f + (hot == 2 ? 0.8f * H : 0.0f);
    for (int i = 0; i < 28; ++i)
    {
        const float along = static_cast<float> (i) / 28.0f + in.tapePosition;
        const float s = writeAt + N * along;
        // Distance past the write head as a fraction of a lap. A mark that reaches the head again
        // drops from nearly 1 to 0 and is redrawn at full length, as if newly written.
        const float age = wrap01 (along);
        const float v = std::pow (decay, 3.0f * age);
        // Marks start on the track and point outwards, because rho only grows beyond loop.r; a
        // fresh one is 3 to 12 pixels long, depending on the output level.
        addLine (out, loop.at (s, loop.r), loop.at (s, loop.r + (3.0f + 9.0f * in.levelOut) * v),
                 (0.9f - 0.6f * age) * markDim, markWidth);
    }
}

// A listener in the middle and a source circling it, trailed by wave rings; the
// space scales the picture, x and y move the orbit, size and rate shape it.
void dopplerPanner (const Inputs& in, Marks& out)
{
    const Frame f (in);
    const float X = 2.0f * in.knobs[0] - 1.0f;
    const float Y = (in.knobCount >= 2 ? in.knobs[1] : 0.0f) + 0.15f;
    const float size = in.knobs[3], rate = in.knobs[2];
    // Higher types give a smaller scale: type 0 makes u = 0.49 of the height, type 3 makes it
    // 0.34. Without a type the scale is that of type 0.
    const float sigma = in.hasType ? 3.0f - nearest (in.type) : 3.0f;
    const float H = in.hover;
    const int hot = in.highlighted;

    addCircle (out, f.cx, f.cy, 22.0f, 1.0f);
    addLine (out, { f.cx, f.cy - 11.0f }, { f.cx, f.cy - 18.0f }, 1.0f);

    const float u = f.d * (0.34f + 0.05f * sigma);
    // Orbit radius: for a height of 100, type 0 and size 0.5, u is 49 and Q is 36.75.
    const float Q = 1.5f * size * u;
    const float ox = f.cx + 2.2f * X * u, oy = f.cy - 0.9f * Y * u;
    const float hs = hot == 2 || hot == 3 ? H : 0.0f;
    float spacing = 0.0f;
    // For a tiny orbit no circle is drawn and spacing stays zero, so the rings are concentric
    // around the source instead of trailing a movement that cannot be seen.
    if (Q > 2.0f)
    {
        addCircle (out, ox, oy, 2.0f * Q, 0.22f + 0.6f * hs, 1.0f + 0.5f * hs);
        spacing = 5.0f + 6.0f * rate;
    }

    const float w = in.orbitAngle;
    const float px = ox + Q * std::cos (w), py = oy + Q * std::sin (w);
    static constexpr float ringAlpha[] = { 175.0f, 145.0f, 116.0f, 87.0f, 57.0f, 28.0f };
    for (int k = 1; k <= 6; ++k)
    {
        const float fk = static_cast<float> (k);
        // The offset runs along the orbit's tangent, against the direction of growing w. At w = 0
        // the source is at the right and heading down the screen, and the rings lie above it, each
        // further back and wider than the one before.
        addCircle (out, px + fk * spacing * std::sin (w), py - fk * spacing * std::cos (w),
                   22.0f * fk * (0.8f + 0.4f * in.levelOut), ringAlpha[k - 1] / 255.0f);
    }
    const float hx = hot == 0 || hot == 1 ? H : 0.0f;
    // Added last so the source lies over its rings; hovering either position knob enlarges it.
    addDisc (out, px, py, 6.0f + 3.0f * hx, 1.0f);
}

// Chebyshev polynomials T1.. on crossed axes, the one of the current order
// printed strongly; the gain scales their height.
void wavefolder (const Inputs& in, Marks& out)
{
    const Frame f (in);
    const float order = 1.0f + 15.0f * in.knobs[0];
    const float G = in.knobs[1];
    const float W = 0.72f * f.c, U = f.a + 0.14f * f.c;
    const float axisAlpha = 46.0f / 255.0f;
    const float midY = f.b + f.d / 2.0f;
    addLine (out, { U, std::floor (midY) }, { U + W, std::floor (midY) }, axisAlpha);
    addLine (out, { std::floor (U + W / 2.0f), f.b }, { std::floor (U + W / 2.0f), f.b + f.d }, axisAlpha);

    // The order runs from 1 to 16, with halves rounded up: a knob at 0.5 gives 8.5 and prints
    // order 9.
    const int n = static_cast<int> (nearest (order));
    const float amplitude = 0.46f * f.d * (0.35f + 0.65f * G);
    // Samples T_i(u) = cos(i * acos(u)) at 161 points for u from -1 to 1, subtracting because y
    // grows downwards.
    auto curve = [&] (int i) {
        juce::Path path;
        path.preallocateSpace (3 * 162);
        for (int j = 0; j <= 160; ++j)
        {
            // Rounding must not push u past either end, since acos would return NaN there and
            // spoil the path.
            const float u = std::clamp (2.0f * static_cast<float> (j) / 160.0f - 1.0f, -1.0f, 1.0f);
            const float x = U + W * static_cast<float> (j) / 160.0f;
            const float y = midY - amplitude * std::cos (static_cast<float> (i) * std::acos (u));
            if (j == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }
        return path;
    };

    // The faint family first so the current order prints on top of it.
    for (int i = 1; i <= std::max (n, 7); ++i)
        if (i != n)
            addGlow (out, curve (i), 0.08f + 0.03f * static_cast<float> (std::min (i, 7)), 1.0f);
    addGlow (out, curve (n), 0.55f + 0.45f * in.levelOut, 1.4f);
}

// A staircase across the figure: value v(x), held for one step, then a jump.
template <typename Level>
juce::Path staircase (float a, float c, float cy, float step, float amplitude, Level v)
{
    // The step must be above zero, or x would never reach the end. Each tread takes the value at
    // its left edge, and the last one is cut short: a width of 100 with steps of 30 gives treads
    // ending at 30, 60, 90 and 100.
    juce::Path path;
    float x = a;
    float y = cy - amplitude * v (x);
    path.startNewSubPath (x, y);
    const float end = a + c;
    while (x < end)
    {
        const float next = std::min (x + step, end);
        path.lineTo (next, y);
        // Leaving here ends the path on a flat tread, without a jump at the right edge.
        if (next >= end)
            break;
        y = cy - amplitude * v (next);
        path.lineTo (next, y);
        x = next;
    }
    return path;
}

// Two quantised waves, the crush coarsening both their levels and their steps;
// the cross knob brings the second one forward.
void bitCrusher (const Inputs& in, Marks& out)
{
    const Frame f (in);
    const float C = in.knobs[0], X = in.knobs[1];
    // Levels on each side of zero, from 12 down to 1. The lower limit avoids dividing by zero at
    // full crush, where the wave still takes the values -1, 0 and 1.
    const float q = std::max (nearest (12.0f * (1.0f - C)), 1.0f);
    const float t = in.phase;
    // As t grows this wave moves left and the second moves right. The treads are laid out from the
    // figure's left edge, so they stand still while the waves pass through them.
    auto first = [q, t] (float x) { return nearest (q * std::sin ((40.0f * t + x) * twoPi / 210.0f)) / q; };
    auto second = [q, t] (float x) { return nearest (q * std::sin ((x - 28.0f * t) * twoPi / 134.0f)) / q; };
    const float amplitude1 = 0.42f * f.d * (0.5f + 0.5f * std::max (in.levelCarrier, 0.3f));
    const float amplitude2 = 0.42f * f.d * (0.5f + 0.5f * std::max (in.levelModulator, 0.3f));
    addGlow (out, staircase (f.a, f.c, f.cy, 8.0f + 22.0f * C, amplitude1, first), 0.95f, 1.0f);
    addGlow (out, staircase (f.a, f.c, f.cy, 12.0f + 22.0f * C, amplitude2, second), 0.25f + 0.55f * X, 1.0f);
}

// Six detuned waves, the amount spreading their phases and wavelengths, the
// tone adding a third harmonic.
void ensemble (const Inputs& in, Marks& out)
{
    const Frame f (in);
    const float T = in.knobs[0], M = in.knobs[1];
    const float g = 1.0f + 0.3f * T;
    for (int i = 0; i < 6; ++i)
    {
        const float fi = static_cast<float> (i);
        // With M = 0 the phase, speed and wavelength are the same for all six waves, which then
        // differ only in height and opacity. With M = 1 the last wave runs 2.75 times as fast as
        // the first and is 278 pixels long instead of 168.
        const float psi = fi * 1.2f * M + (1.0f + 0.35f * fi * M) * in.phase;
        const float lambda = 168.0f + 22.0f * fi * M;
        const float amplitude = f.d * (0.38f - 0.02f * fi) * (0.45f + 0.55f * in.levelOut);
        juce::Path wave;
        wave.preallocateSpace (3 * 202);
        for (int j = 0; j <= 200; ++j)
        {
            const float x = f.a + f.c * static_cast<float> (j) / 200.0f;
            const float theta = psi + twoPi * x / lambda;
            const float y = f.cy + amplitude * (0.3f * T * std::sin (3.0f * theta) + std::sin (theta)) / g;
            if (j == 0)
                wave.startNewSubPath (x, y);
            else
                wave.lineTo (x, y);
        }
        addGlow (out, std::move (wave), 0.95f - 0.15f * fi, 1.0f);
    }
}

// Nested superellipses: the time adds rings, the diffusion twists them, the type
// squares them off, the amount (or the output level) darkens them.
void reverbs (const Inputs& in, Marks& out)
{
    const Frame f (in);
    const float D = in.knobs[0];
    // Three to nine rings, nine only with the knob at exactly 1.
    const int n = in.knobCount >= 2 ? static_cast<int> (std::floor (6.0f * in.knobs[1])) + 3 : 3;
    const float amount = in.knobs[2];
    const float tau = in.hasType ? nearest (in.type) : 0.0f;
    // Exponent of the superellipse: 1 would be a plain ellipse and smaller values push the outline
    // towards a rectangle, so type 0 (0.35) is the squarest and type 2 (0.85) is nearly round.
    const float p = 0.35f + 0.25f * tau;
    const float darkness = 0.35f + 0.65f * std::max (amount, in.levelOut);

    std::array<float, 97> cosines {}, sines {};
    for (int i = 0; i <= 96; ++i)
    {
        const float theta = twoPi * static_cast<float> (i) / 96.0f;
        const float c = std::cos (theta), s = std::sin (theta);
        // A fractional power of a negative number is NaN, so the power is taken of the magnitude
        // and the sign put back. The table is shared by all rings, which differ only in scale and
        // rotation.
        cosines[static_cast<size_t> (i)] = std::copysign (std::pow (std::abs (c), p), c);
        sines[static_cast<size_t> (i)] = std::copysign (std::pow (std::abs (s), p), s);
    }

    for (int z = 0; z < n; ++z)
    {
        const float fz = static_cast<float> (z);
        const float s = (fz + 1.0f) / static_cast<float> (n);
        const float wobble = 1.0f + 0.03f * (in.levelOut + 0.5f) * std::sin (2.0f * in.phase - 0.6f * fz);
        const float rx = 0.48f * f.c * s * wobble, ry = 0.46f * f.d * s * wobble;
        // Rotation in radians, growing by 0.125 * D per ring around the middle of the stack. Three
        // rings at D = 1 turn by -0.1875, -0.0625 and 0.0625, so inner and outer rings twist in
        // opposite directions.
        const float rho = 0.125f * D * (fz - static_cast<float> (n) / 2.0f);
        const float cr = std::cos (rho), sr = std::sin (rho);
        juce::Path ring;
        ring.preallocateSpace (3 * 98);
        for (size_t i = 0; i <= 96; ++i)
        {
            const float x = rx * cosines[i], y = ry * sines[i];
            const float px = f.cx + x * cr - y * sr, py = f.cy + x * sr + y * cr;
            if (i == 0)
                ring.startNewSubPath (px, py);
            else
                ring.lineTo (px, py);
        }
        ring.closeSubPath();
        // Inner rings are the darkest; the added 0.08 keeps the outermost one faintly visible.
        addGlow (out, std::move (ring), (1.0f - 0.85f * s) * darkness + 0.08f, 1.0f);
    }
}

// The magnitude response of a resonant second-order filter of type k (0 low
// pass, 1 high pass, 2 band pass, 3 notch) on a log-frequency axis of 30 pixels
// per octave, 26 pixels per doubling of gain.
void filterCurve (const Frame& f, int k, float cutoff, float resonance, float alpha, Marks& out)
{
    const float xc = f.a + f.c * (0.08f + 0.84f * cutoff);
    // Effective Q from 0.7 to 9.7; squaring the knob leaves the finer control at the low end.
    const float qe = 9.0f * resonance * resonance + 0.7f;
    const float floorY = f.b + f.d - 6.0f;
    const float zeroY = f.b + 0.42f * f.d;
    juce::Path curve;
    curve.preallocateSpace (3 * 222);
    for (int j = 0; j <= 220; ++j)
    {
        const float x = f.a + f.c * static_cast<float> (j) / 220.0f;
        // Frequency relative to the cutoff: 30 pixels to the right gives 2, 30 to the left 0.5.
        // Doubles are used because m squares h2, which would overflow a float about 960 pixels
        // right of the cutoff.
        const double h = std::exp2 (static_cast<double> (x - xc) / 30.0);
        const double h2 = h * h;
        // The shared denominator. At the cutoff it is 1 / qe and not zero, so low and high pass
        // peak at qe there: 9.7 lies about 85 pixels above the zero line.
        const double m = std::sqrt ((1.0 - h2) * (1.0 - h2) + (h / qe) * (h / qe));
        double magnitude = 0.0;
        switch (k)
        {
            case 0: magnitude = 1.0 / m; break;
            case 1: magnitude = h2 / m; break;
            // The band pass peaks at qe but no higher than 2.5, about 34 pixels above the zero
            // line, so more resonance then only narrows it.
            case 2: magnitude = std::min (static_cast<double> (qe), 2.5) * (h / qe) / m; break;
            default: magnitude = std::abs (1.0 - h2) / m; break;
        }
        // The notch reaches zero at its centre, where log2 would be minus infinity; the small
        // minimum keeps it finite, and the outer limit lays deep values flat on the floor.
        const float y = std::min (zeroY - 26.0f * static_cast<float> (std::log2 (std::max (magnitude, 0.0001))), floorY);
        if (j == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }
    addGlow (out, std::move (curve), alpha, 1.0f);
}
} // namespace

void buildFilters (bool dual, const Inputs& in, Marks& out)
{
    const Frame f (in);
    const float y0 = std::floor (f.b + f.d - 6.0f);
    addLine (out, { f.a, y0 }, { f.a + f.c, y0 }, 0.2f);

    // One number with two meanings: the response of the single filter, or the row of pairs for the
    // dual one. The clamp keeps it a valid index for that table.
    const int type = std::clamp (static_cast<int> (nearest (in.hasType ? in.type : 0.0f)), 0, 3);
    const auto& K = in.knobs;
    if (! dual)
    {
        filterCurve (f, type, K[0], K[1], 0.95f, out);
        // The second, fainter print a little off register.
        filterCurve (f, type, std::clamp (K[0] - 0.02f, 0.0f, 1.0f), K[1], 0.35f, out);
        return;
    }

    // "lp / hp", "lp / bp", "bp / hp", "bp / bp"
    static constexpr int pairs[4][2] = { { 0, 1 }, { 0, 2 }, { 2, 1 }, { 2, 2 } };
    const int hot = in.highlighted;
    const float h1 = hot == 0 || hot == 1 ? in.hover : 0.0f;
    const float h2 = hot == 2 || hot == 3 ? in.hover : 0.0f;
    // Hovering one filter's knobs dims the other: with h2 = 1 this curve falls from 0.95 to 0.52
    // while the second rises from 0.6 to 0.95.
    filterCurve (f, pairs[type][0], K[0], K[1], 0.95f * (1.0f - 0.45f * h2), out);
    filterCurve (f, pairs[type][1], K[2], K[3], (1.0f - 0.45f * h1) * (0.6f + 0.35f * h2), out);
}

// Appends to out without clearing it, so marks already there remain. A mode outside 0 to 9 adds
// nothing.
void build (int mode, const Inputs& in, Marks& out)
{
    switch (mode)
    {
        case 0: meta (in, out); break;
        case 1: frequencyShifter (in, out); break;
        case 2: delay (in, out); break;
        case 3: dopplerPanner (in, out); break;
        case 4: wavefolder (in, out); break;
        case 5: bitCrusher (in, out); break;
        case 6: buildFilters (false, in, out); break;
        case 7: buildFilters (true, in, out); break;
        case 8: ensemble (in, out); break;
        case 9: reverbs (in, out); break;
        default: break;
    }
}
} // namespace fenn::ui::figures
