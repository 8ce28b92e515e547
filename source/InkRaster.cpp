#include "InkRaster.h"

#include "lumen/vector/Float4.h"
#include "lumen/vector/WideLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

// Eight-lane vectors pass between the always-inlined inking steps below.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fenn::ui
{
namespace
{
using lumen::simd::Float4;
using lumen::simd::Int4;
using lumen::simd::Load4;
using lumen::simd::Max4;
using lumen::simd::Min4;
using lumen::simd::Select4;
using lumen::simd::Splat4;
using lumen::simd::SquareRoot4;
using lumen::simd::Store4;

// Curves (the rings' circles) are followed to within this many pixels.
constexpr float flatness = 0.2f;
// Half-planes are widened by a hair so that neighbouring pieces always meet; a
// pixel measured twice keeps the nearer distance.
constexpr float overlap = 1.0e-3f;

// v as an index no further out than lo - 1 and hi + 1 (so that a piece far off
// the picture, or a NaN, stays an empty range instead of overflowing an int).
int clampedIndex (float v, int lo, int hi) noexcept
{
    return v >= static_cast<float> (lo) ? (v <= static_cast<float> (hi) ? static_cast<int> (v) : hi + 1)
                                        : lo - 1;
}

float transformScale (const juce::AffineTransform& t) noexcept
{
    return std::sqrt (std::abs (t.mat00 * t.mat11 - t.mat01 * t.mat10));
}

// The box of a disc cut by half-planes through (near) its centre: the centre,
// the ends of the cut's rays and the disc's extremes along the axes, those of
// them that are inside every half-plane.
template <typename Piece> void boxOfSector (Piece& piece)
{
    const float R = piece.radius;
    auto inside = [&piece, R] (float x, float y)
    {
        for (int k = 0; k < piece.planes; ++k)
        {
            const auto& p = piece.plane[static_cast<size_t> (k)];
            if (p[0] * x + p[1] * y + p[2] < -1.0e-3f * (R + 1.0f))
                return false;
        }
        return true;
    };
    float left = piece.cx, right = left, top = piece.cy, bottom = top;
    auto take = [&] (float dx, float dy)
    {
        const float x = piece.cx + R * dx, y = piece.cy + R * dy;
        if (inside (x, y))
        {
            left = std::min (left, x);
            right = std::max (right, x);
            top = std::min (top, y);
            bottom = std::max (bottom, y);
        }
    };
    for (int k = 0; k < piece.planes; ++k)
    {
        const auto& p = piece.plane[static_cast<size_t> (k)];
        take (-p[1], p[0]);
        take (p[1], -p[0]);
    }
    take (1.0f, 0.0f);
    take (-1.0f, 0.0f);
    take (0.0f, 1.0f);
    take (0.0f, -1.0f);
    // A hair wider, as the half-planes are.
    piece.left = left - 2.0e-3f;
    piece.right = right + 2.0e-3f;
    piece.top = top - 2.0e-3f;
    piece.bottom = bottom + 2.0e-3f;
}
} // namespace

void InkRaster::setSize (int newWidth, int newHeight)
{
    newWidth = std::max (newWidth, 0);
    newHeight = std::max (newHeight, 0);
    if (newWidth != width || newHeight != height)
    {
        width = newWidth;
        height = newHeight;
        tilesX = (width + tileSize - 1) / tileSize;
        tilesY = (height + tileSize - 1) / tileSize;
        bins.assign (static_cast<size_t> (tilesX * tilesY), {});
        inked.assign (bins.size(), 0);
        usedTiles.clear();
    }
    clear();
}

void InkRaster::clear()
{
    for (int t : usedTiles)
        bins[static_cast<size_t> (t)].clear();
    usedTiles.clear();
    pieces.clear();
    pens.clear();
    layers.clear();
    fillEdges.clear();
    std::fill (inked.begin(), inked.end(), uint8_t{ 0 });
}

void InkRaster::beginLayer (float opacity)
{
    layers.push_back (std::isfinite (opacity) ? std::clamp (opacity, 0.0f, 1.0f) : 0.0f);
}

bool InkRaster::tileInked (int tileX, int tileY) const noexcept
{
    return tileX >= 0 && tileY >= 0 && tileX < tilesX && tileY < tilesY &&
           inked[static_cast<size_t> (tileY * tilesX + tileX)] != 0;
}

void InkRaster::flatten (const juce::Path& path, const juce::AffineTransform& transform)
{
    segments.clear();
    subPaths.clear();
    closing.clear();
    for (juce::PathFlatteningIterator it (path, transform, flatness); it.next();)
        if (std::isfinite (it.x1) && std::isfinite (it.y1) && std::isfinite (it.x2) && std::isfinite (it.y2))
        {
            segments.insert (segments.end(), { it.x1, it.y1, it.x2, it.y2 });
            subPaths.push_back (it.subPathIndex);
            closing.push_back (it.closesSubPath ? 1 : 0);
        }
}

void InkRaster::addPiece (Piece& piece)
{
    // Each half-plane as a bound on x along the rows, or, parallel to the
    // rows, as a bound on the rows.
    piece.lowers = piece.uppers = 0;
    for (int k = 0; k < piece.planes; ++k)
    {
        const auto& p = piece.plane[static_cast<size_t> (k)];
        if (std::abs (p[0]) < 1.0e-6f)
        {
            if (std::abs (p[1]) < 1.0e-6f)
            {
                if (p[2] < 0.0f)
                    return;
            }
            else if (p[1] > 0.0f)
                piece.top = std::max (piece.top, -p[2] / p[1]);
            else
                piece.bottom = std::min (piece.bottom, -p[2] / p[1]);
        }
        else if (p[0] > 0.0f)
            piece.lower[static_cast<size_t> (piece.lowers++)] = { -p[1] / p[0], -p[2] / p[0] };
        else
            piece.upper[static_cast<size_t> (piece.uppers++)] = { -p[1] / p[0], -p[2] / p[0] };
    }
    if (!(piece.top <= piece.bottom))
        return;
    // Unused bounds stay out of the way: x >= -far and x <= far.
    jassert (piece.lowers <= 2 && piece.uppers <= 2);
    for (int k = piece.lowers; k < 2; ++k)
        piece.lower[static_cast<size_t> (k)] = { 0.0f, -1.0e9f };
    for (int k = piece.uppers; k < 2; ++k)
        piece.upper[static_cast<size_t> (k)] = { 0.0f, 1.0e9f };
    // Only the tiles the piece's box meets, and only if it meets the picture.
    const int tx0 = std::max (clampedIndex (std::floor (piece.left / tileSize), 0, tilesX - 1), 0);
    const int tx1 = std::min (clampedIndex (std::floor (piece.right / tileSize), 0, tilesX - 1), tilesX - 1);
    const int ty0 = std::max (clampedIndex (std::floor (piece.top / tileSize), 0, tilesY - 1), 0);
    const int ty1 = std::min (clampedIndex (std::floor (piece.bottom / tileSize), 0, tilesY - 1), tilesY - 1);
    if (!(piece.right >= 0.0f && piece.bottom >= 0.0f) || tx0 > tx1 || ty0 > ty1)
        return;
    const int index = static_cast<int> (pieces.size());
    pieces.push_back (piece);
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx)
        {
            const int t = ty * tilesX + tx;
            auto& bin = bins[static_cast<size_t> (t)];
            if (bin.empty())
                usedTiles.push_back (t);
            bin.push_back (index);
        }
}

void InkRaster::stroke (const juce::Path& path, const juce::AffineTransform& transform, Pen pen)
{
    stroke (path, transform, pen, Pen{});
}

void InkRaster::stroke (const juce::Path& path, const juce::AffineTransform& transform, Pen first, Pen second)
{
    if (tilesX == 0 || tilesY == 0)
        return;
    const float scale = transformScale (transform);
    auto widthOf = [scale] (Pen pen)
    { return std::isfinite (pen.width) ? std::max (pen.width * scale, 0.0f) : 0.0f; };
    auto alphaOf = [] (Pen pen)
    { return std::isfinite (pen.alpha) ? std::clamp (pen.alpha, 0.0f, 1.0f) : 0.0f; };
    const float w0 = widthOf (first), w1 = widthOf (second);
    const float a0 = w0 > 0.0f ? alphaOf (first) : 0.0f, a1 = w1 > 0.0f ? alphaOf (second) : 0.0f;
    if (a0 <= 0.0f && a1 <= 0.0f)
        return;
    // How far from the line either pen still inks.
    const float reach = 0.5f * std::max (a0 > 0.0f ? w0 : 0.0f, a1 > 0.0f ? w1 : 0.0f) + 0.5f;

    flatten (path, transform);
    if (segments.empty())
        return;
    const int index = static_cast<int> (pens.size());
    pens.push_back ({ { 0.5f * w0 + 0.5f, 0.5f * w1 + 0.5f }, { w0, w1 }, { a0, a1 }, currentLayer() });

    // Segments of one sub-path follow each other end to start: gather each
    // sub-path's vertices (repeats dropped) and stroke it as one polyline.
    size_t k = 0;
    while (k < subPaths.size())
    {
        points.clear();
        points.insert (points.end(), { segments[4 * k], segments[4 * k + 1] });
        bool closed = false;
        // The iterator counts the segments of each sub-path from 0.
        for (const size_t start = k; k < subPaths.size() && (k == start || subPaths[k] != 0); ++k)
        {
            const float* seg = segments.data() + 4 * k;
            if (seg[2] != points[points.size() - 2] || seg[3] != points.back())
                points.insert (points.end(), { seg[2], seg[3] });
            closed = closed || closing[k] != 0;
        }
        size_t count = points.size() / 2;
        if (closed && count > 1 && points[0] == points[2 * count - 2] && points[1] == points[2 * count - 1])
            --count; // the closing point is the first one
        strokePolyline (points.data(), count, closed && count > 2, reach, index);
    }
}

void InkRaster::strokePolyline (const float* p, size_t count, bool closed, float R, int pensIndex)
{
    auto disc = [&] (float x, float y)
    {
        Piece piece;
        piece.pens = pensIndex;
        piece.cx = x;
        piece.cy = y;
        piece.radius = R;
        piece.left = x - R;
        piece.right = x + R;
        piece.top = y - R;
        piece.bottom = y + R;
        return piece;
    };
    // Keeps the side where (q - v) . (dx, dy) >= 0.
    auto ahead = [] (Piece& piece, float vx, float vy, float dx, float dy) {
        piece.plane[static_cast<size_t> (piece.planes++)] = { dx, dy, -(dx * vx + dy * vy) + overlap };
    };
    if (count == 1)
    {
        auto dot = disc (p[0], p[1]);
        addPiece (dot);
        return;
    }

    const size_t segmentCount = closed ? count : count - 1;
    auto vertex = [p, count] (size_t k) { return p + 2 * (k % count); };
    auto direction = [&] (size_t k, float& dx, float& dy)
    {
        const float* a = vertex (k);
        const float* b = vertex (k + 1);
        const float l = std::hypot (b[0] - a[0], b[1] - a[1]);
        dx = (b[0] - a[0]) / l;
        dy = (b[1] - a[1]) / l;
    };

    // A join that turns little is cut along the bisector of its two
    // segments, with no piece of its own: beyond a segment's end the distance
    // to its line is then at most 1 - cos(turn / 2) short of the distance to
    // the vertex (1.5 % at 20 degrees, a fifth of a pixel at the glow's edge).
    constexpr float smoothTurn = 0.9397f; // cos 20 degrees
    auto joinAt = [&] (size_t j, float& mx, float& my)
    {
        // The cut at vertex j of segment j's start, as the direction its
        // plane faces; false where the vertex gets a round piece (or is an end).
        float dx, dy;
        direction (j % count, dx, dy);
        mx = dx;
        my = dy;
        if (!closed && (j == 0 || j >= segmentCount))
            return false;
        float px, py;
        direction ((j + count - 1) % count, px, py);
        if (px * dx + py * dy < smoothTurn)
            return false;
        const float l = std::hypot (px + dx, py + dy);
        mx = (px + dx) / l;
        my = (py + dy) / l;
        return true;
    };

    for (size_t k = 0; k < segmentCount; ++k)
    {
        const float* a = vertex (k);
        const float* b = vertex (k + 1);
        float dx, dy;
        direction (k, dx, dy);
        const float nx = -dy, ny = dx;
        float sx, sy, ex, ey;
        joinAt (k, sx, sy);
        const bool smoothEnd = joinAt (k + 1, ex, ey);
        if (!smoothEnd)
        {
            ex = dx;
            ey = dy;
        }
        // The band along the segment: the pixels nearest to its inside, at |n . (q - a)|.
        Piece band;
        band.pens = pensIndex;
        band.toLine = true;
        band.lineA = nx;
        band.lineB = ny;
        band.lineC = -(nx * a[0] + ny * a[1]);
        ahead (band, a[0], a[1], sx, sy);
        ahead (band, b[0], b[1], -ex, -ey);
        ahead (band, a[0] + R * nx, a[1] + R * ny, -nx, -ny);
        ahead (band, a[0] - R * nx, a[1] - R * ny, nx, ny);
        // Its corners: R from the line along each cut.
        const float rs = R / (dx * sx + dy * sy), re = R / (dx * ex + dy * ey);
        const float cornersX[4] = { a[0] - rs * sy, a[0] + rs * sy, b[0] - re * ey, b[0] + re * ey };
        const float cornersY[4] = { a[1] + rs * sx, a[1] - rs * sx, b[1] + re * ex, b[1] - re * ex };
        band.left = *std::min_element (cornersX, cornersX + 4);
        band.right = *std::max_element (cornersX, cornersX + 4);
        band.top = *std::min_element (cornersY, cornersY + 4);
        band.bottom = *std::max_element (cornersY, cornersY + 4);
        addPiece (band);

        // A sharper join after it: the wedge outside the turn, nearest to the vertex.
        if (!smoothEnd && (closed || k + 1 < segmentCount))
        {
            float fx, fy;
            direction (k + 1, fx, fy);
            Piece join = disc (b[0], b[1]);
            ahead (join, b[0], b[1], dx, dy);
            ahead (join, b[0], b[1], -fx, -fy);
            boxOfSector (join);
            addPiece (join);
        }
    }
    if (!closed)
    {
        // Round ends: the half discs beyond the first and the last vertex.
        float dx, dy;
        direction (0, dx, dy);
        Piece start = disc (p[0], p[1]);
        ahead (start, p[0], p[1], -dx, -dy);
        boxOfSector (start);
        addPiece (start);
        direction (count - 2, dx, dy);
        const float* last = vertex (count - 1);
        Piece end = disc (last[0], last[1]);
        ahead (end, last[0], last[1], dx, dy);
        boxOfSector (end);
        addPiece (end);
    }
}

void InkRaster::fill (const juce::Path& path, const juce::AffineTransform& transform, float alpha)
{
    if (tilesX == 0 || tilesY == 0 || !std::isfinite (alpha) || alpha <= 0.0f)
        return;
    flatten (path, transform);
    if (segments.empty())
        return;

    Piece piece;
    piece.left = piece.right = segments[0];
    piece.top = piece.bottom = segments[1];
    for (size_t s = 0; s < segments.size(); s += 2)
    {
        piece.left = std::min (piece.left, segments[s]);
        piece.right = std::max (piece.right, segments[s]);
        piece.top = std::min (piece.top, segments[s + 1]);
        piece.bottom = std::max (piece.bottom, segments[s + 1]);
    }
    // The half pixel of soft edge outside the outline.
    piece.left -= 0.5f;
    piece.top -= 0.5f;
    piece.right += 0.5f;
    piece.bottom += 0.5f;
    piece.pens = static_cast<int> (pens.size());
    pens.push_back ({ { 0.0f, 0.0f }, { 0.0f, 0.0f }, { std::min (alpha, 1.0f), 0.0f }, currentLayer() });
    piece.fillFrom = static_cast<int> (fillEdges.size());
    piece.fillSegments = static_cast<int> (segments.size() / 4);
    fillEdges.insert (fillEdges.end(), segments.begin(), segments.end());
    addPiece (piece);
}

namespace
{
constexpr float far = 1.0e30f;
}

void InkRaster::measure (const Piece& source, int tileX, int tileY, Tile& tile) const
{
    // A copy the compiler may keep in registers: the tile's stores cannot touch it.
    const Piece piece = source;
    const int x0 = tileX * tileSize, y0 = tileY * tileSize;
    const int x1 = std::min (x0 + tileSize, width) - 1, y1 = std::min (y0 + tileSize, height) - 1;
    const int rowFrom = std::max (clampedIndex (std::ceil (piece.top - 0.5f), y0, y1), y0);
    const int rowTo = std::min (clampedIndex (std::floor (piece.bottom - 0.5f), y0, y1), y1);

    const Float4 lane = { 0.5f, 1.5f, 2.5f, 3.5f };
    const Float4 laneStep = Splat4 (piece.lineA) * Float4{ 0.0f, 1.0f, 2.0f, 3.0f };
    const Float4 farAway = Splat4 (far), step = Splat4 (4.0f * piece.lineA);
    const Float4 la = Splat4 (piece.lineA), centreX = Splat4 (piece.cx - static_cast<float> (x0));
    float* __restrict nearestPlane = tile.nearest.data();

    if (rowFrom > rowTo)
        return;
    tile.firstRow = std::min (tile.firstRow, rowFrom - y0);
    tile.lastRow = std::max (tile.lastRow, rowTo - y0);

    // The columns of every row first, four rows at a time: the bounds are the
    // same few lines (and a circle) at each row, so the rows share the work.
    // A row with none gets the empty cells tileSize..-1, which leave the
    // tile's own range of cells as it is.
    alignas (16) int spanFrom[tileSize], spanTo[tileSize];
    {
        const Float4 rowLane = { 0.5f, 1.5f, 2.5f, 3.5f };
        const Float4 lk0 = Splat4 (piece.lower[0][0]), lm0 = Splat4 (piece.lower[0][1]);
        const Float4 lk1 = Splat4 (piece.lower[1][0]), lm1 = Splat4 (piece.lower[1][1]);
        const Float4 uk0 = Splat4 (piece.upper[0][0]), um0 = Splat4 (piece.upper[0][1]);
        const Float4 uk1 = Splat4 (piece.upper[1][0]), um1 = Splat4 (piece.upper[1][1]);
        const Float4 left = Splat4 (static_cast<float> (x0)), right = Splat4 (static_cast<float> (x1) + 1.0f);
        const Float4 cx = Splat4 (piece.cx), cy = Splat4 (piece.cy),
                     r2 = Splat4 (piece.radius * piece.radius);
        const bool round = piece.radius > 0.0f;
        // Centres (i + 0.5) in [from, to], by truncation of positive values (a
        // centre exactly on a bound may go either way: the pieces overlap
        // there, or ink nothing).
        constexpr float offset = 4096.0f;
        const Float4 fromOffset = Splat4 (offset + 0.5f), toOffset = Splat4 (offset - 0.5f);
        const Int4 intOffset = { 4096, 4096, 4096, 4096 }, lastColumn = Int4{ x1, x1, x1, x1 } - x0;
        const Int4 noFrom = { 4 * tileSize, 4 * tileSize, 4 * tileSize, 4 * tileSize },
                   noTo = { -4, -4, -4, -4 };
        const Int4 tileOffset = { x0, x0, x0, x0 };
        const int groupTo = rowTo - y0;
        for (int g = (rowFrom - y0) & ~3; g <= groupTo; g += 4)
        {
            const Float4 yc = Splat4 (static_cast<float> (y0 + g)) + rowLane;
            Float4 from = Max4 (lk0 * yc + lm0, left), to = Min4 (uk0 * yc + um0, right);
            from = Max4 (lk1 * yc + lm1, from);
            to = Min4 (uk1 * yc + um1, to);
            if (round)
            {
                const Float4 dy = yc - cy;
                const Float4 s = SquareRoot4 (Max4 (r2 - dy * dy, Splat4 (0.0f)));
                from = Max4 (cx - s, from);
                to = Min4 (cx + s, to);
            }
            // Also false where either is NaN; elsewhere x0 <= from <= to <= x1 + 1.
            const Int4 some = from <= to;
            const Int4 i0 = lumen::simd::TruncateToInt4 (from + fromOffset) - intOffset - tileOffset;
            Int4 i1 = lumen::simd::TruncateToInt4 (to + toOffset) - intOffset - tileOffset;
            const Int4 below = i1 < lastColumn;
            i1 = (i1 & below) | (lastColumn & ~below);
            const Int4 keep = some & (i0 <= i1);
            const Int4 f = (i0 & keep) | (noFrom & ~keep), t = (i1 & keep) | (noTo & ~keep);
            std::memcpy (spanFrom + g, &f, sizeof (f));
            std::memcpy (spanTo + g, &t, sizeof (t));
        }
        // The cells each row of the tile has measured, widened by these rows'
        // (rows outside the piece's, and empty ones, widen nothing).
        for (int g = (rowFrom - y0) & ~3; g <= groupTo; g += 4)
        {
            Int4 f, t, cf, ct;
            std::memcpy (&f, spanFrom + g, sizeof (f));
            std::memcpy (&t, spanTo + g, sizeof (t));
            std::memcpy (&cf, tile.from.data() + g, sizeof (cf));
            std::memcpy (&ct, tile.to.data() + g, sizeof (ct));
            const Int4 row = Int4{ g, g + 1, g + 2, g + 3 };
            const Int4 inRows = (row >= rowFrom - y0) & (row <= groupTo);
            f = ((f >> 2) & inRows) | (Int4{ tileSize, tileSize, tileSize, tileSize } & ~inRows);
            t = ((t >> 2) & inRows) | (Int4{ -1, -1, -1, -1 } & ~inRows);
            const Int4 lower = f<cf, higher = t> ct;
            cf = (f & lower) | (cf & ~lower);
            ct = (t & higher) | (ct & ~higher);
            std::memcpy (tile.from.data() + g, &cf, sizeof (cf));
            std::memcpy (tile.to.data() + g, &ct, sizeof (ct));
        }
    }

    // Per lane of a cell, those at or after (head) and at or before (tail) each
    // lane: lanes outside the piece must not count, so in the first and last
    // cell of a row they are set far.
    static const Int4 head[4] = { { -1, -1, -1, -1 }, { 0, -1, -1, -1 }, { 0, 0, -1, -1 }, { 0, 0, 0, -1 } };
    static const Int4 tail[4] = { { -1, 0, 0, 0 }, { -1, -1, 0, 0 }, { -1, -1, -1, 0 }, { -1, -1, -1, -1 } };
    const float lineAtTileLeft = piece.lineA * (static_cast<float> (x0) + 0.5f) + piece.lineC;
    for (int r = rowFrom - y0; r <= rowTo - y0; ++r)
    {
        const int i0 = spanFrom[r], i1 = spanTo[r];
        if (i0 > i1)
            continue;
        const int c0 = i0 >> 2, c1 = i1 >> 2;
        float* __restrict nearest = nearestPlane + r * tileSize;
        const Int4 headMask = head[i0 & 3], tailMask = tail[i1 & 3];
        if (piece.toLine)
        {
            // The distance to the line, |a x + b y + c|, steps along the row.
            const float yc = static_cast<float> (r + y0) + 0.5f;
            const Float4 start = Splat4 (piece.lineB * yc + lineAtTileLeft) + laneStep;
            Float4 v = start + Splat4 (static_cast<float> (4 * c0)) * la;
            const Int4 firstMask = c0 == c1 ? headMask & tailMask : headMask;
            Store4 (nearest + 4 * c0,
                    Min4 (Load4 (nearest + 4 * c0), Select4 (firstMask, lumen::simd::Abs4 (v), farAway)));
            for (int c = c0 + 1; c < c1; ++c)
            {
                v += step;
                Store4 (nearest + 4 * c, Min4 (Load4 (nearest + 4 * c), lumen::simd::Abs4 (v)));
            }
            if (c1 > c0)
            {
                v = start + Splat4 (static_cast<float> (4 * c1)) * la;
                Store4 (nearest + 4 * c1,
                        Min4 (Load4 (nearest + 4 * c1), Select4 (tailMask, lumen::simd::Abs4 (v), farAway)));
            }
        }
        else
        {
            const float dy = static_cast<float> (r + y0) + 0.5f - piece.cy;
            const Float4 dy2 = Splat4 (dy * dy);
            // No lane needs masking: the distance to the vertex, a point of the
            // line, is never less than the distance to the line.
            for (int c = c0; c <= c1; ++c)
            {
                const Float4 dx = Splat4 (static_cast<float> (4 * c)) + lane - centreX;
                Store4 (nearest + 4 * c, Min4 (Load4 (nearest + 4 * c), SquareRoot4 (dx * dx + dy2)));
            }
        }
    }
}

namespace
{
// A stroke's pens over the cells its pieces measured, in vectors of V: each
// row's cells from[r]..to[r] (of four pixels), widened to whole vectors, which
// is exact as the cells outside hold far and ink nothing. Every lane does the
// same operations whatever the width, so both widths give the same bits.
template <typename V>
LUMEN_STEP void inkRows (const float (&edge)[2], const float (&cap)[2], const float (&alpha)[2],
                         float* nearestPlane, float* outPlane, int* from, int* to, int firstRow, int lastRow,
                         int rowLength)
{
    using namespace lumen::simd;
    constexpr int cells = static_cast<int> (kLanesOf<V>) / 4;
    const V zero = SplatV<V> (0.0f), one = SplatV<V> (1.0f), farAway = SplatV<V> (far);
    const V edge0 = SplatV<V> (edge[0]), cap0 = SplatV<V> (cap[0]), alpha0 = SplatV<V> (alpha[0]);
    const V edge1 = SplatV<V> (edge[1]), cap1 = SplatV<V> (cap[1]), alpha1 = SplatV<V> (alpha[1]);
    for (int r = firstRow; r <= lastRow; ++r)
    {
        const int first = from[r] / cells, last = to[r] / cells;
        from[r] = rowLength;
        to[r] = -1;
        float* __restrict nearest = nearestPlane + r * rowLength;
        float* __restrict out = outPlane + r * rowLength;
        for (int c = first; c <= last; ++c)
        {
            // The stroke's shape is one: its pens see the nearest distance to
            // any part of it, and lay over what was there once.
            float* at = nearest + static_cast<int> (kLanesOf<V>) * c;
            float* o = out + static_cast<int> (kLanesOf<V>) * c;
            const V d = LoadV<V> (at);
            StoreV<V> (at, farAway);
            const V g = MinV<V> (MaxV<V> (MinV<V> (edge0 - d, cap0), zero), one) * alpha0;
            const V k = MinV<V> (MaxV<V> (MinV<V> (edge1 - d, cap1), zero), one) * alpha1;
            V v = LoadV<V> (o);
            v = v + g * (one - v);
            v = v + k * (one - v);
            StoreV<V> (o, v);
        }
    }
}

#if LUMEN_WIDE
// inkRows in eight lanes, written out: the generic lane helpers leave the
// compiler comparisons and blends for the clamps, where the four-lane form
// has one instruction each; these are the same instructions, eight wide, of
// the same law (a where it is the smaller or larger, else b).
LUMEN_WIDE_TARGET void inkRowsWide (const float (&edge)[2], const float (&cap)[2], const float (&alpha)[2],
                                    float* nearestPlane, float* outPlane, int* from, int* to, int firstRow,
                                    int lastRow, int rowLength)
{
    using lumen::simd::Float8;
    auto splat = [] (float x) LUMEN_WIDE_TARGET { return Float8{} + x; };
    const Float8 zero = splat (0.0f), one = splat (1.0f), farAway = splat (far);
    const Float8 edge0 = splat (edge[0]), cap0 = splat (cap[0]), alpha0 = splat (alpha[0]);
    const Float8 edge1 = splat (edge[1]), cap1 = splat (cap[1]), alpha1 = splat (alpha[1]);
    for (int r = firstRow; r <= lastRow; ++r)
    {
        const int first = from[r] / 2, last = to[r] / 2;
        from[r] = rowLength;
        to[r] = -1;
        float* __restrict nearest = nearestPlane + r * rowLength;
        float* __restrict out = outPlane + r * rowLength;
        for (int c = first; c <= last; ++c)
        {
            Float8 d, v;
            std::memcpy (&d, nearest + 8 * c, sizeof (d));
            std::memcpy (nearest + 8 * c, &farAway, sizeof (farAway));
            const Float8 g =
                __builtin_ia32_minps256 (__builtin_ia32_maxps256 (__builtin_ia32_minps256 (edge0 - d, cap0), zero),
                                         one) *
                alpha0;
            const Float8 k =
                __builtin_ia32_minps256 (__builtin_ia32_maxps256 (__builtin_ia32_minps256 (edge1 - d, cap1), zero),
                                         one) *
                alpha1;
            std::memcpy (&v, out + 8 * c, sizeof (v));
            v = v + g * (one - v);
            v = v + k * (one - v);
            std::memcpy (out + 8 * c, &v, sizeof (v));
        }
    }
}
#endif

// The ink of rows firstRow..lastRow (tileSize values each) at toBytes over
// their coverage bytes, the ink cleared behind: sixteen bytes at a time,
// loaded and stored whole (bytes gathered into a vector through memory stall
// the loads that follow) and widened to lanes by shuffles. Every lane does the
// same operations as the others and as the one-by-one form, so all give the
// same bytes.
typedef uint8_t Bytes16 __attribute__ ((vector_size (16)));
typedef uint8_t Bytes32 __attribute__ ((vector_size (32)));
typedef uint8_t Bytes4 __attribute__ ((vector_size (4)));
typedef uint8_t Bytes8 __attribute__ ((vector_size (8)));

// One lane's step: the ink at its opacity over the byte there, rounded.
template <typename V>
LUMEN_STEP lumen::simd::IntOf<V> foldLanes (V ink, lumen::simd::IntOf<V> before, V scale)
{
    using namespace lumen::simd;
    const V a = ink * scale;
    const V v = a + __builtin_convertvector (before, V) * (SplatV<V> (1.0f) - a * SplatV<V> (1.0f / 255.0f)) +
                SplatV<V> (0.5f);
    return __builtin_convertvector (v, IntOf<V>);
}

LUMEN_STEP void foldRows (float* outPlane, uint8_t* coverPlane, int firstRow, int lastRow, float toBytes)
{
    const Float4 scale = Splat4 (toBytes), zero = Splat4 (0.0f);
    const Bytes16 none{};
    for (int r = firstRow; r <= lastRow; ++r)
        for (int x = 0; x < InkRaster::tileSize; x += 16)
        {
            float* o = outPlane + r * InkRaster::tileSize + x;
            uint8_t* line = coverPlane + r * InkRaster::tileSize + x;
            Bytes16 c;
            std::memcpy (&c, line, sizeof (c));
            const Bytes16 w[4] = {
                __builtin_shufflevector (c, none, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3, 16, 16, 16),
                __builtin_shufflevector (c, none, 4, 16, 16, 16, 5, 16, 16, 16, 6, 16, 16, 16, 7, 16, 16, 16),
                __builtin_shufflevector (c, none, 8, 16, 16, 16, 9, 16, 16, 16, 10, 16, 16, 16, 11, 16, 16, 16),
                __builtin_shufflevector (c, none, 12, 16, 16, 16, 13, 16, 16, 16, 14, 16, 16, 16, 15, 16, 16, 16)
            };
            Bytes16 n[4];
            for (int k = 0; k < 4; ++k)
            {
                const Int4 f = foldLanes<Float4> (Load4 (o + 4 * k), reinterpret_cast<Int4> (w[k]), scale);
                Store4 (o + 4 * k, zero);
                n[k] = reinterpret_cast<Bytes16> (f);
            }
            const Bytes16 low = __builtin_shufflevector (n[0], n[1], 0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0,
                                                         0, 0);
            const Bytes16 high = __builtin_shufflevector (n[2], n[3], 0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0,
                                                          0, 0);
            c = __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
            std::memcpy (line, &c, sizeof (c));
        }
}

#if LUMEN_WIDE
LUMEN_WIDE_TARGET void foldRowsWide (float* outPlane, uint8_t* coverPlane, int firstRow, int lastRow,
                                     float toBytes)
{
    using lumen::simd::Float8;
    using lumen::simd::Int8;
    const Float8 scale = Float8{} + toBytes, zero{};
    const Bytes16 none{};
    for (int r = firstRow; r <= lastRow; ++r)
        for (int x = 0; x < InkRaster::tileSize; x += 16)
        {
            float* o = outPlane + r * InkRaster::tileSize + x;
            uint8_t* line = coverPlane + r * InkRaster::tileSize + x;
            Bytes16 c;
            std::memcpy (&c, line, sizeof (c));
            const Bytes32 w0 = __builtin_shufflevector (c, none, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3, 16,
                                                        16, 16, 4, 16, 16, 16, 5, 16, 16, 16, 6, 16, 16, 16, 7, 16,
                                                        16, 16);
            const Bytes32 w1 = __builtin_shufflevector (c, none, 8, 16, 16, 16, 9, 16, 16, 16, 10, 16, 16, 16, 11, 16,
                                                        16, 16, 12, 16, 16, 16, 13, 16, 16, 16, 14, 16, 16, 16, 15,
                                                        16, 16, 16);
            Float8 i0, i1;
            std::memcpy (&i0, o, sizeof (i0));
            std::memcpy (&i1, o + 8, sizeof (i1));
            std::memcpy (o, &zero, sizeof (zero));
            std::memcpy (o + 8, &zero, sizeof (zero));
            const Bytes32 f0 = reinterpret_cast<Bytes32> (foldLanes<Float8> (i0, reinterpret_cast<Int8> (w0), scale));
            const Bytes32 f1 = reinterpret_cast<Bytes32> (foldLanes<Float8> (i1, reinterpret_cast<Int8> (w1), scale));
            c = __builtin_shufflevector (f0, f1, 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60);
            std::memcpy (line, &c, sizeof (c));
        }
}
#endif
} // namespace

void InkRaster::ink (int pensIndex, Tile& tile) const
{
    const auto& pen = pens[static_cast<size_t> (pensIndex)];
#if LUMEN_WIDE
    if (lumen::simd::WideLanes())
        inkRowsWide (pen.edge, pen.cap, pen.alpha, tile.nearest.data(), tile.out.data(), tile.from.data(),
                     tile.to.data(), tile.firstRow, tile.lastRow, tileSize);
    else
#endif
        inkRows<Float4> (pen.edge, pen.cap, pen.alpha, tile.nearest.data(), tile.out.data(), tile.from.data(),
                         tile.to.data(), tile.firstRow, tile.lastRow, tileSize);
    tile.layerFirst = std::min (tile.layerFirst, tile.firstRow);
    tile.layerLast = std::max (tile.layerLast, tile.lastRow);
    tile.firstRow = tileSize;
    tile.lastRow = -1;
}

void InkRaster::coverFill (const Piece& piece, int tileX, int tileY, Tile& tile) const
{
    const int x0 = tileX * tileSize, y0 = tileY * tileSize;
    const int i0 = std::max (clampedIndex (std::floor (piece.left), x0, x0 + tileSize), x0);
    const int i1 = std::min (clampedIndex (std::ceil (piece.right), x0, x0 + tileSize),
                             std::min (x0 + tileSize, width) - 1);
    const int j0 = std::max (clampedIndex (std::floor (piece.top), y0, y0 + tileSize), y0);
    const int j1 = std::min (clampedIndex (std::ceil (piece.bottom), y0, y0 + tileSize),
                             std::min (y0 + tileSize, height) - 1);
    const float alpha = pens[static_cast<size_t> (piece.pens)].alpha[0];
    const float* edges = fillEdges.data() + 4 * piece.fillFrom;
    if (j0 <= j1)
    {
        tile.layerFirst = std::min (tile.layerFirst, j0 - y0);
        tile.layerLast = std::max (tile.layerLast, j1 - y0);
    }
    for (int y = j0; y <= j1; ++y)
    {
        const float py = static_cast<float> (y) + 0.5f;
        for (int x = i0; x <= i1; ++x)
        {
            const float px = static_cast<float> (x) + 0.5f;
            float r2 = std::numeric_limits<float>::max();
            int winding = 0;
            for (int s = 0; s < piece.fillSegments; ++s)
            {
                const float* e = edges + 4 * s;
                const float ax = e[0], ay = e[1], dx = e[2] - ax, dy = e[3] - ay, l2 = dx * dx + dy * dy;
                const float t =
                    l2 > 1.0e-12f ? std::clamp (((px - ax) * dx + (py - ay) * dy) / l2, 0.0f, 1.0f) : 0.0f;
                const float ex = px - ax - t * dx, ey = py - ay - t * dy;
                r2 = std::min (r2, ex * ex + ey * ey);
                // Crossings of the ray from the pixel's centre to the right.
                if ((ay <= py) != (e[3] <= py) && ax + (py - ay) * dx / dy > px)
                    winding += e[3] > ay ? 1 : -1;
            }
            const float r = std::sqrt (r2);
            const float cover =
                alpha * (winding != 0 ? std::min (0.5f + r, 1.0f) : std::max (0.5f - r, 0.0f));
            float& out = tile.out[static_cast<size_t> ((y - y0) * tileSize + (x - x0))];
            out += cover * (1.0f - out);
        }
    }
}

void InkRaster::foldLayer (int layer, float scale, Tile& tile) const
{
    // Rows the layer left alone hold no ink, which leaves their bytes as they are.
    const float opacity = layer >= 0 ? layers[static_cast<size_t> (layer)] : 1.0f;
    const float toBytes = 255.0f * opacity * scale;
#if LUMEN_WIDE
    if (lumen::simd::WideLanes())
        foldRowsWide (tile.out.data(), tile.coverage.data(), tile.layerFirst, tile.layerLast, toBytes);
    else
#endif
        foldRows (tile.out.data(), tile.coverage.data(), tile.layerFirst, tile.layerLast, toBytes);
    tile.layerFirst = tileSize;
    tile.layerLast = -1;
}

void InkRaster::lay (float scale, const std::function<void (int, int, uint8_t*)>& load, const TileSink& sink)
{
    scale = std::isfinite (scale) ? std::clamp (scale, 0.0f, 1.0f) : 0.0f;
    auto tile = std::make_unique<Tile>();
    tile->nearest.fill (far);
    tile->out.fill (0.0f);
    tile->from.fill (tileSize);
    tile->to.fill (-1);
    // In rows of tiles from the top, for sinks that walk the picture.
    std::sort (usedTiles.begin(), usedTiles.end());
    for (int t : usedTiles)
    {
        auto& bin = bins[static_cast<size_t> (t)];
        const int tileX = t % tilesX, tileY = t / tilesX;
        load (tileX, tileY, tile->coverage.data());
        // A stroke's pieces follow each other in the bin: measured together,
        // inked once when the next stroke begins; a layer's strokes are laid
        // on when the next layer begins.
        int measuring = -1, layer = pens[static_cast<size_t> (pieces[static_cast<size_t> (bin[0])].pens)].layer;
        for (int index : bin)
        {
            const auto& piece = pieces[static_cast<size_t> (index)];
            if (measuring >= 0 && piece.pens != measuring)
            {
                ink (measuring, *tile);
                measuring = -1;
            }
            if (const int next = pens[static_cast<size_t> (piece.pens)].layer; next != layer)
            {
                foldLayer (layer, scale, *tile);
                layer = next;
            }
            if (piece.fillFrom >= 0)
                coverFill (piece, tileX, tileY, *tile);
            else
            {
                measure (piece, tileX, tileY, *tile);
                measuring = piece.pens;
            }
        }
        if (measuring >= 0)
            ink (measuring, *tile);
        foldLayer (layer, scale, *tile);
        bin.clear();
        inked[static_cast<size_t> (t)] = 1;
        sink (tileX, tileY, tile->coverage.data());
    }
    usedTiles.clear();
    pieces.clear();
    pens.clear();
    layers.clear();
    fillEdges.clear();
}

void InkRaster::layDown (const TileSink& sink)
{
    lay (
        1.0f, [] (int, int, uint8_t* coverage) { std::memset (coverage, 0, tileSize * tileSize); }, sink);
}

void InkRaster::layOnto (const juce::Image::BitmapData& coverage, float opacity)
{
    jassert (coverage.width == width && coverage.height == height && coverage.pixelStride == 1);
    auto rows = [this] (int tileX, int tileY, auto&& copy)
    {
        const int x0 = tileX * tileSize, y0 = tileY * tileSize;
        const int w = std::min (tileSize, width - x0), h = std::min (tileSize, height - y0);
        for (int y = 0; y < h; ++y)
            copy (y, x0, y0, static_cast<size_t> (w));
    };
    lay (
        opacity,
        [&] (int tileX, int tileY, uint8_t* bytes)
        {
            rows (tileX, tileY,
                  [&] (int y, int x0, int y0, size_t w)
                  { std::memcpy (bytes + y * tileSize, coverage.getLinePointer (y0 + y) + x0, w); });
        },
        [&] (int tileX, int tileY, const uint8_t* bytes)
        {
            rows (tileX, tileY,
                  [&] (int y, int x0, int y0, size_t w)
                  { std::memcpy (coverage.getLinePointer (y0 + y) + x0, bytes + y * tileSize, w); });
        });
}
} // namespace fenn::ui
