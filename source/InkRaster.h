#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace fenn::ui
{
// Draws strokes and small fills of one ink as coverage (0..1) at whole pixels,
// for the visualizer, whose figures are hundreds of wide, overlapping, rounded
// polylines per frame: JUCE builds an edge table of the outline of each, this
// measures each pixel's distance to the polyline once and reads both the glow
// and the core of a stroke off it. A pixel's coverage by a pen of width w at
// distance r is clamp(w / 2 + 0.5 - r, 0, 1), never more than w, which gives
// round joins and ends. Within one stroke the shape is one (a path crossing
// itself is not inked twice); strokes lay over each other as layers of the one
// ink do.
//
// A stroke is cut into pieces (the band along each segment, the wedge outside
// each join, the half discs at the ends), each measured only where it is the
// nearest part of the line; pieces are sorted into tiles, and laying the
// picture down works one tile at a time in a buffer that stays in the cache.
//
// Used by one thread at a time (the visualizer's: the message thread). Owns its
// pieces and tiles, which keep their memory from picture to picture.
class InkRaster
{
public:
    static constexpr int tileSize = 64;

    // A stroke's width (in the path's units, before the transform) and opacity.
    struct Pen
    {
        float width = 0.0f, alpha = 0.0f;
    };

    // Sets the size in pixels and starts an empty picture.
    void setSize (int width, int height);
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    // Starts an empty picture and forgets which tiles have been laid down.
    void clear();

    // Strokes the path as moved by transform (round joins and ends), with the
    // first pen and then the second over it; a pen of no opacity adds nothing.
    void stroke (const juce::Path& path, const juce::AffineTransform& transform, Pen first, Pen second);
    void stroke (const juce::Path& path, const juce::AffineTransform& transform, Pen pen);
    // Fills the path (non-zero winding) as moved by transform. Each pixel of the
    // shape's box is measured against every edge: for dots and small shapes.
    void fill (const juce::Path& path, const juce::AffineTransform& transform, float alpha);

    // Starts a layer: what is drawn from here to the next layer is laid down
    // at opacity 0..1 over what came before, as a transparency layer of the
    // one ink (its strokes over each other first, then the whole faded). A
    // picture without one is a single layer at full opacity.
    void beginLayer (float opacity);

    // Lays the picture drawn since the last clear or lay over the 8-bit
    // coverage (getWidth() x getHeight() pixels), each layer at its opacity
    // times opacity (0..1), then starts an empty picture.
    void layOnto (const juce::Image::BitmapData& coverage, float opacity);

    // Lays the picture down from nothing, tile by tile in rows of tiles from
    // the top: each tile with ink hands its coverage in 0..255 (tileSize rows
    // of tileSize bytes; those past the picture's edge hold nothing) to sink,
    // which must not call back into the raster. Then starts an empty picture.
    using TileSink = std::function<void (int tileX, int tileY, const uint8_t* coverage)>;
    void layDown (const TileSink& sink);

    // Whether anything has been laid down in the tile since the last clear.
    bool tileInked (int tileX, int tileY) const noexcept;
    int tilesAcross() const noexcept { return tilesX; }
    int tilesDown() const noexcept { return tilesY; }

private:
    // A stroke's two pens in pixels: half width + 0.5 and cap (the width) of
    // each, and their opacities; a fill's opacity is the first.
    struct Pens
    {
        float edge[2], cap[2], alpha[2];
        int layer = 0;
    };
    // The pixels one piece measures: those inside up to four half-planes
    // (a x + b y + c >= 0) and, if radius > 0, within radius of (cx, cy). A
    // band measures the distance to its line (|a x + b y + c|), the rest to
    // (cx, cy); a fill measures its edges.
    struct Piece
    {
        std::array<std::array<float, 3>, 4> plane{};
        int planes = 0;
        // The half-planes as bounds on x along a row, x >= k y + m (lower) or
        // x <= k y + m (upper), made by addPiece.
        std::array<std::array<float, 2>, 4> lower{}, upper{}; // two of each are read
        int lowers = 0, uppers = 0;
        float cx = 0.0f, cy = 0.0f, radius = 0.0f;
        float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
        bool toLine = false;
        float lineA = 0.0f, lineB = 0.0f, lineC = 0.0f;
        int pens = 0;                        // index into pens: one per stroke, also its stamp
        int fillFrom = -1, fillSegments = 0; // a fill's edges in fillEdges
    };
    // One tile as it is worked on: the coverage so far, the nearest distance
    // to the stroke being drawn (far where it is not near), and per row the
    // cells of four pixels that stroke has measured.
    struct Tile
    {
        alignas (16) std::array<float, static_cast<size_t> (tileSize* tileSize)> out, nearest;
        alignas (16) std::array<uint8_t, static_cast<size_t> (tileSize* tileSize)> coverage;
        std::array<int, static_cast<size_t> (tileSize)> from, to;
        int firstRow = tileSize, lastRow = -1; // the rows the stroke's pieces span
        int layerFirst = tileSize, layerLast = -1; // the rows the layer has inked
    };

    void flatten (const juce::Path& path, const juce::AffineTransform& transform);
    void strokePolyline (const float* points, size_t count, bool closed, float reach, int pens);
    void addPiece (Piece& piece);
    void measure (const Piece& piece, int tileX, int tileY, Tile& tile) const;
    void ink (int pensIndex, Tile& tile) const;
    void coverFill (const Piece& piece, int tileX, int tileY, Tile& tile) const;
    int currentLayer() const noexcept { return static_cast<int> (layers.size()) - 1; }
    // The tile's ink so far at the layer's opacity over its coverage bytes,
    // and the ink cleared for the next layer.
    void foldLayer (int layer, float scale, Tile& tile) const;
    // Works out every tile with ink into its coverage bytes, which start as
    // loaded, and hands them to sink; each layer's opacity is scaled.
    void lay (float scale, const std::function<void (int, int, uint8_t*)>& load, const TileSink& sink);

    int width = 0, height = 0, tilesX = 0, tilesY = 0;
    std::vector<Piece> pieces;
    std::vector<Pens> pens;
    std::vector<float> layers; // the opacity of each layer begun since the clear
    std::vector<std::vector<int>> bins; // per tile: its pieces in drawing order
    std::vector<int> usedTiles;
    std::vector<uint8_t> inked; // per tile: laid down since the clear
    std::vector<float> fillEdges;
    std::vector<float> segments;  // x0, y0, x1, y1 of the flattened path
    std::vector<int> subPaths;    // per segment: its place in its sub-path, from 0
    std::vector<uint8_t> closing; // per segment: whether it closes its sub-path
    std::vector<float> points;    // one sub-path's vertices, x and y
};
} // namespace fenn::ui
