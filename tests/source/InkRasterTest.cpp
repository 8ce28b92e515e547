/*
 * Draws shapes through InkRaster and compares the resulting alpha, pixel by pixel, with a
 * reference: JUCE's own strokes, layers laid down one by one, the four-lane form, or values worked
 * out by hand. Both sides end up in single-channel images that start cleared, so the helpers can
 * read either one the same way. A raster is given its size first, then strokes and fills, and is
 * then emptied into an image by layOnto or into a callback by layDown. Several tests reuse one
 * raster for many pictures, which also checks that nothing is carried over from one to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "InkRaster.h"
#include "lumen/vector/WideLanes.h"

using fenn::ui::InkRaster;

namespace
{
// Cleared to zero, so ink found later can only come from the drawing. A juce::Image needs a
// positive width and height, hence the floor of 1.
juce::Image blank (int w, int h)
{
    return juce::Image (juce::Image::SingleChannel, std::max (w, 1), std::max (h, 1), true);
}

// What JUCE's own renderer makes of the same strokes (round joins and ends),
// each laid over the last in one ink.
juce::Image juceStrokes (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    auto image = blank (w, h);
    // The returned Image is a counted reference to the pixels this context draws into, so the
    // drawing is not copied.
    juce::Graphics g (image);
    draw (g);
    return image;
}

// White at the given alpha is enough, because a single-channel image keeps the alpha alone.
// Separate calls blend over each other, which is what the raster's several pens are held against.
void juceStroke (juce::Graphics& g, const juce::Path& path, float width, float alpha)
{
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.strokePath (path,
                  juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Runs one whole picture through the raster: size, strokes, then coverage laid over an empty
// image. The raster comes from the caller so that one can be used again for several pictures;
// opacity applies to the picture as a whole, not to single strokes.
juce::Image rastered (InkRaster& raster, int w, int h, const std::function<void (InkRaster&)>& draw,
                      float opacity = 1.0f)
{
    auto image = blank (w, h);
    raster.setSize (w, h);
    draw (raster);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    raster.layOnto (pixels, opacity);
    return image;
}

// Gives 0 to 255. JUCE returns transparent black outside the image, so a stray coordinate reads as
// 0 rather than failing.
int at (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

// The distance to the nearer edge stands for the whole shape's area in a
// pixel, so where two edges cross one (inside a sharp join, where sub-paths
// meet) the raster inks a little less than JUCE; a pixel or two per corner.
struct Difference
{
    int apart = 0;     // pixels that differ by more than a sixth of full ink
    double mean = 0.0; // of the difference, in 0..255
    int inked = 0;     // pixels the reference inks
};

// The order of the arguments matters: b is the reference, and inked counts its pixels alone. Both
// images need the same size, since the loops run over a's.
Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    double total = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            // A sixth of 255 is 42.5, so a difference of 42 still passes and 43 counts as apart.
            const int diff = std::abs (at (a, x, y) - at (b, x, y));
            d.apart += diff > 42 ? 1 : 0;
            total += diff;
            d.inked += at (b, x, y) > 0 ? 1 : 0;
        }
    d.mean = total / (a.getWidth() * a.getHeight());
    return d;
}

// The first point opens the sub-path and the rest extend it. With closed set, the last point gets
// an edge back to the first, so that corner is a join instead of two round ends.
juce::Path polyline (std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    juce::Path path;
    bool first = true;
    for (auto p : points)
    {
        if (first)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        first = false;
    }
    if (closed)
        path.closeSubPath();
    return path;
}
} // namespace

// The raster's coverage against JUCE's stroke of the same path: ends, sharp and
// gentle joins, a closed loop, a wide glow under a core, two sub-paths, a path
// running off the picture. A missing join or end, or a shape inked twice where
// it crosses itself, differs by a quarter of full ink or more.
TEST (InkRasterTest, StrokesCoverWhatJuceStrokesCover)
{
    // A wave between y = 10 and y = 70 whose swings crowd together towards both ends, giving steep
    // and gentle bends in one path. The argument of acos runs from -0.9875 to 1, within its
    // domain, and the last x is 4 + 0.7 * 160 = 116, past the right edge at 100.
    juce::Path wave;
    wave.startNewSubPath (4.0f, 40.0f);
    for (int j = 1; j <= 160; ++j)
        wave.lineTo (4.0f + 0.7f * j, 40.0f - 30.0f * std::cos (9.0f * std::acos (2.0f * j / 160.0f - 1.0f)));
    juce::Path twoParts = polyline ({ { 10, 10 }, { 60, 12 } });
    twoParts.startNewSubPath (60.0f, 12.0f); // starts where the other ends: still its own ends
    twoParts.lineTo (20.0f, 70.0f);
    juce::Path circle;
    circle.addEllipse (20.0f, 15.0f, 60.0f, 50.0f);

    struct Case
    {
        const char* name;
        juce::Path path;
        float width, alpha;
        float glowWidth = 0.0f, glowAlpha = 0.0f; // drawn first, when there is one
    };
    // The last path has its three points outside the 100 by 80 picture, so just the middles of its
    // edges show and its ends must leave no mark.
    const Case cases[] = {
        { "a hairline", polyline ({ { 5.3f, 7.7f }, { 90.2f, 60.1f } }), 0.6f, 1.0f },
        { "sharp and gentle joins", polyline ({ { 10, 70 }, { 30, 10 }, { 50, 70 }, { 90, 60 }, { 92, 20 } }),
          6.0f, 0.9f },
        { "a closed loop", polyline ({ { 20, 20 }, { 80, 25 }, { 50, 70 } }, true), 4.0f, 1.0f },
        { "crossing itself", polyline ({ { 10, 10 }, { 90, 70 }, { 90, 10 }, { 10, 70 } }), 9.0f, 0.5f },
        { "a glow under a core", wave, 2.2f, 0.95f, 6.6f, 0.21f },
        { "two sub-paths", twoParts, 5.0f, 0.7f },
        { "a circle", circle, 1.5f, 1.0f },
        { "running off the picture", polyline ({ { -30, 40 }, { 50, -20 }, { 130, 60 } }), 12.0f, 0.8f },
    };
    constexpr int w = 100, h = 80;
    // Shared by the cases on purpose: ink left from one picture would show up as a difference in
    // the next.
    InkRaster raster;
    for (const auto& c : cases)
    {
        const auto reference = juceStrokes (w, h,
                                            [&] (juce::Graphics& g)
                                            {
                                                if (c.glowAlpha > 0.0f)
                                                    juceStroke (g, c.path, c.glowWidth, c.glowAlpha);
                                                juceStroke (g, c.path, c.width, c.alpha);
                                            });
        const auto ours =
            rastered (raster, w, h,
                      [&] (InkRaster& r)
                      {
                          // Two pens in one call must give what JUCE gives for two strokes, the
                          // first one underneath. In the middle of the wave that is 0.21 + 0.95 *
                          // (1 - 0.21), about 0.96.
                          if (c.glowAlpha > 0.0f)
                              r.stroke (c.path, {}, { c.glowWidth, c.glowAlpha }, { c.width, c.alpha });
                          else
                              r.stroke (c.path, {}, { c.width, c.alpha });
                      });
        const auto d = compare (ours, reference);
        // The two limits catch different errors: the count finds a few badly wrong pixels, the
        // mean a faint error spread widely. Over 8000 pixels a mean of 0.5 is a total of 4000
        // levels, about sixteen pixels wrong by full ink.
        EXPECT_LE (d.apart, 4) << c.name;
        EXPECT_LT (d.mean, 0.5) << c.name;
        EXPECT_GT (d.inked, 50) << c.name << ": nothing to compare";
    }
}

// Checks how ink adds up at pixels whose value can be worked out by hand: within one stroke an
// overlap counts once, while separate strokes and separate pictures blend over what is there.
TEST (InkRasterTest, AShapeCrossingItselfIsInkedOnceAndStrokesLayOverEachOther)
{
    InkRaster raster;
    const auto cross = polyline ({ { 0, 0 }, { 40, 40 }, { 40, 0 }, { 0, 40 } });
    // The two diagonals meet at (20, 20). Half ink is 127.5 of 255; a crossing inked twice would
    // read about 191 instead.
    const auto once = rastered (raster, 40, 40, [&] (InkRaster& r) { r.stroke (cross, {}, { 6.0f, 0.5f }); });
    EXPECT_NEAR (at (once, 20, 20), 128, 2) << "the crossing is one shape";

    // Two strokes of 0.5: 0.5 + 0.5 (1 - 0.5).
    const auto line = polyline ({ { 0, 20 }, { 40, 20 } });
    const auto twice = rastered (raster, 40, 40,
                                 [&] (InkRaster& r)
                                 {
                                     r.stroke (line, {}, { 6.0f, 0.5f });
                                     r.stroke (line, {}, { 6.0f, 0.5f });
                                 });
    // 0.75 of 255 is 191.25.
    EXPECT_NEAR (at (twice, 20, 20), 191, 2);

    // A picture laid at an opacity over coverage already there.
    auto layered = rastered (
        raster, 40, 40,
        [&] (InkRaster& r) {
            r.stroke (line, {}, { 6.0f, 1.0f });
        },
        0.5f);
    // No setSize here: the raster keeps its 40 by 40 size and must have been emptied by the
    // layOnto inside rastered. If the horizontal line were still in it, that line would be laid a
    // second time and (5, 20) would read 191 instead of 128.
    raster.stroke (polyline ({ { 20, 0 }, { 20, 40 } }), {}, { 6.0f, 1.0f });
    {
        const juce::Image::BitmapData pixels (layered, juce::Image::BitmapData::readWrite);
        raster.layOnto (pixels, 0.5f);
    }
    // Where the bars cross, the second picture's half lands on the first one's half, giving 0.75.
    // On one bar alone there is a single half, and the corner is touched by neither.
    EXPECT_NEAR (at (layered, 20, 20), 191, 2);
    EXPECT_NEAR (at (layered, 5, 20), 128, 2);
    EXPECT_NEAR (at (layered, 20, 5), 128, 2);
    EXPECT_EQ (at (layered, 5, 5), 0);
}

// Layers in one picture fade as transparency layers of the one ink: the same
// bytes as laying each layer down on its own at its opacity, the older way of
// a cross-fade. layDown hands over each inked tile once, in rows of tiles from
// the top, with the bytes layOnto gives over nothing.
TEST (InkRasterTest, LayersInOnePictureFadeAsLaidOnOneByOne)
{
    constexpr int w = 75, h = 70; // tiles cut at the right and the bottom
    // Called on the spot, so ring is the path itself: an ellipse around (35, 33) reaching from x =
    // 15 to 55 and from y = 15 to 51.
    const auto ring = [] (float cx, float cy)
    {
        juce::Path p;
        p.addEllipse (cx - 20.0f, cy - 18.0f, 40.0f, 36.0f);
        return p;
    }(35.0f, 33.0f);
    const auto across = polyline ({ { 2, 60 }, { 40, 20 }, { 73, 66 } });
    juce::Path dot;
    dot.addEllipse (50.0f, 40.0f, 8.0f, 8.0f);
    // Both routes draw through the same two lambdas, so a difference can come only from the way
    // the layers are combined.
    auto first = [&] (InkRaster& r) { r.stroke (ring, {}, { 7.0f, 0.3f }, { 1.6f, 0.9f }); };
    auto second = [&] (InkRaster& r)
    {
        r.stroke (across, {}, { 9.0f, 0.25f }, { 2.0f, 1.0f });
        r.stroke (ring, juce::AffineTransform::scale (0.94f, 0.94f, 35.0f, 33.0f), { 2.0f, 0.8f });
        r.fill (dot, {}, 0.7f);
    };
    struct Case
    {
        float fadeOut, fadeIn;
    };
    // The pairs with 1 and 0 check that a layer at no opacity leaves the other one untouched.
    for (const auto c : { Case { 0.7f, 0.3f }, Case { 1.0f, 0.0f }, Case { 0.0f, 1.0f }, Case { 0.05f, 0.95f } })
    {
        InkRaster raster;
        auto oneByOne = blank (w, h);
        raster.setSize (w, h);
        {
            const juce::Image::BitmapData pixels (oneByOne, juce::Image::BitmapData::readWrite);
            // The older way: each layer is a picture of its own, emptied onto the image before the
            // next is drawn, so the second blends over the first.
            first (raster);
            raster.layOnto (pixels, c.fadeOut);
            second (raster);
            raster.layOnto (pixels, c.fadeIn);
        }

        auto layered = blank (w, h);
        // An opacity given here holds for the strokes and fills that follow, until the next
        // beginLayer. Both layers stay in the raster until layDown.
        raster.beginLayer (c.fadeOut);
        first (raster);
        raster.beginLayer (c.fadeIn);
        second (raster);
        int last = -1;
        std::vector<int> seen;
        {
            const juce::Image::BitmapData pixels (layered, juce::Image::BitmapData::readWrite);
            raster.layDown (
                [&] (int tx, int ty, const uint8_t* coverage)
                {
                    // Numbers the tiles along each row, then down, so a strictly rising number
                    // proves both the order and that no tile comes twice.
                    const int t = ty * raster.tilesAcross() + tx;
                    EXPECT_GT (t, last) << "tiles in rows from the top, each once";
                    last = t;
                    seen.push_back (t);
                    // The coverage comes as a full tile of tileSize by tileSize bytes even where
                    // the picture ends inside it. The second half of each loop condition keeps the
                    // copy from writing past the image's right and bottom edges.
                    for (int y = 0; y < InkRaster::tileSize && ty * InkRaster::tileSize + y < h; ++y)
                        for (int x = 0; x < InkRaster::tileSize && tx * InkRaster::tileSize + x < w; ++x)
                            pixels.getLinePointer (ty * InkRaster::tileSize + y)[tx * InkRaster::tileSize + x] =
                                coverage[y * InkRaster::tileSize + x];
                });
        }
        int inked = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // Exact equality, with no tolerance: rounding has to happen at the same steps in
                // both routes.
                ASSERT_EQ (at (layered, x, y), at (oneByOne, x, y)) << x << ", " << y << " at " << c.fadeOut;
                inked += at (layered, x, y) > 0 ? 1 : 0;
            }
        EXPECT_GT (inked, 500);
        // This has to hold for the pairs with 1 and 0 too, where one of the layers is faded out
        // completely.
        EXPECT_EQ (seen.size(), static_cast<size_t> (raster.tilesAcross() * raster.tilesDown()))
            << "every tile meets the ring or the line";

        // The next picture starts empty, in one layer at full opacity.
        raster.stroke (across, {}, { 2.0f, 1.0f });
        auto after = blank (w, h);
        {
            const juce::Image::BitmapData pixels (after, juce::Image::BitmapData::readWrite);
            raster.layOnto (pixels, 1.0f);
        }
        // (40, 20) is the peak of the new line. (35, 15) is the top of the ring, 18 above its
        // centre, and well clear of that line.
        EXPECT_EQ (at (after, 40, 20), 255);
        EXPECT_EQ (at (after, 35, 15), 0) << "nothing of the last picture's ring";
    }
}

// Holds the raster's transform argument against a transformed JUCE context. The context scales the
// pen along with the path, so the raster must too: a width of 1.6 becomes 4 pixels.
TEST (InkRasterTest, AMovedPathAndAFilledDotLandWhereJuceDrawsThem)
{
    // The move comes after the scaling and is not scaled itself: a point at x = 3 lands on 3 * 2.5
    // - 3 = 4.5.
    const auto move = juce::AffineTransform::scale (2.5f).translated (-3.0f, 4.5f);
    const auto zigzag = polyline ({ { 3, 3 }, { 15, 25 }, { 27, 3 }, { 38, 25 } });
    juce::Path dot;
    dot.addEllipse (20.0f, 14.0f, 9.0f, 9.0f);
    InkRaster raster;
    const auto reference = juceStrokes (100, 80,
                                        [&] (juce::Graphics& g)
                                        {
                                            g.addTransform (move);
                                            juceStroke (g, zigzag, 1.6f, 0.8f);
                                            g.setColour (juce::Colours::white);
                                            g.fillPath (dot);
                                        });
    const auto ours = rastered (raster, 100, 80,
                                [&] (InkRaster& r)
                                {
                                    r.stroke (zigzag, move, { 1.6f, 0.8f });
                                    r.fill (dot, move, 1.0f);
                                });
    const auto d = compare (ours, reference);
    EXPECT_LE (d.apart, 4);
    EXPECT_LT (d.mean, 0.5);
    // The dot's centre (24.5, 18.5) lands on (58.25, 50.75), so pixel (58, 51) is read, deep
    // inside a radius of 11.25 pixels.
    EXPECT_EQ (at (ours, juce::roundToInt (24.5f * 2.5f - 3.0f), juce::roundToInt (18.5f * 2.5f + 4.5f)),
               255);
}

TEST (InkRasterTest, EmptyAndDegenerateInputDrawNothingOrADot)
{
    InkRaster raster;
    // No pixels at all, and a single pixel.
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (0, 5), juce::Point<int> (1, 1) })
    {
        // For the sizes without pixels there is nothing to lay down, so the check is simply that
        // stroke and fill return.
        raster.setSize (size.x, size.y);
        raster.stroke (polyline ({ { 0, 0 }, { 3, 3 } }), {}, { 4.0f, 1.0f });
        raster.fill (polyline ({ { 0, 0 }, { 3, 0 }, { 0, 3 } }, true), {}, 1.0f);
        if (size.x > 0 && size.y > 0)
        {
            auto image = blank (size.x, size.y);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
            raster.layOnto (pixels, 1.0f);
            EXPECT_GT (pixels.getLinePointer (0)[0], 0);
        }
    }

    // A line of no length still has its two round ends, which together make a dot as wide as the
    // pen.
    juce::Path point;
    point.startNewSubPath (20.0f, 20.0f);
    point.lineTo (20.0f, 20.0f);
    struct Case
    {
        const char* name;
        juce::Path path;
        InkRaster::Pen pen;
        bool inks;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A width that is no number needs its own case, because comparing NaN with zero is false
    // either way. The coordinates around 1.0e30 do not fit an int, and converting such a float is
    // undefined in C++, so they have to be cut to the picture while still floats.
    const Case cases[] = {
        { "an empty path", juce::Path(), { 4.0f, 1.0f }, false },
        { "no width", polyline ({ { 5, 5 }, { 30, 30 } }), { 0.0f, 1.0f }, false },
        { "no opacity", polyline ({ { 5, 5 }, { 30, 30 } }), { 4.0f, 0.0f }, false },
        { "a width that is no number", polyline ({ { 5, 5 }, { 30, 30 } }), { nan, 1.0f }, false },
        { "all off the picture", polyline ({ { -50, -50 }, { -10, 100 } }), { 8.0f, 1.0f }, false },
        { "a point", point, { 4.0f, 1.0f }, true },
        { "far beyond any pixel index",
          polyline ({ { 1.0e30f, 1.0e30f }, { 3.0e30f, -1.0e30f } }),
          { 4.0f, 1.0f },
          false },
        { "reaching far beyond the picture",
          polyline ({ { -1.0e30f, 20.0f }, { 1.0e30f, 20.0f } }),
          { 4.0f, 1.0f },
          true },
    };
    for (const auto& c : cases)
    {
        const auto image = rastered (raster, 40, 40, [&] (InkRaster& r) { r.stroke (c.path, {}, c.pen); });
        int inked = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                inked += at (image, x, y) > 0 ? 1 : 0;
        EXPECT_EQ (inked > 0, c.inks) << c.name;
        // With a pen 4 wide the ink reaches 2 from (20, 20) or from the line y = 20. The far
        // corner of pixel (19, 19) is about 1.41 from that point, so the pixel is covered
        // completely.
        if (c.inks)
            EXPECT_EQ (at (image, 19, 19), 255) << c.name << ": a round dot of the pen's width";
        // Only the cases meant to draw nothing are tested here; where ink is expected the
        // condition is false whatever the tile says.
        EXPECT_FALSE (raster.tileInked (0, 0) && !c.inks) << c.name;
    }
}

// The eight-lane copy of the inking (where the processor has it) must give
// the four-lane form's coverage to the bit: many overlapping two-pen strokes
// whose rows start and end on every lane, one picture laid over another.
TEST (InkRasterTest, EightLaneInkingMatchesTheFourLaneForm)
{
    auto picture = [] (bool wide)
    {
        lumen::simd::SetWideLanesAllowed (wide);
        InkRaster raster;
        auto image = blank (97, 71);
        // Neither side is a multiple of four or eight, so rows end in a partly used group of
        // lanes.
        raster.setSize (97, 71);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        for (int k = 0; k < 2; ++k)
        {
            for (int i = 0; i < 12; ++i)
            {
                // Twelve steps of 0.53 make nearly a full turn, which spreads the middle points
                // around a circle of radius 30. Adding k turns them by one radian, so the second
                // picture does not simply repeat the first.
                const float a = 0.53f * static_cast<float> (i) + static_cast<float> (k);
                raster.stroke (polyline ({ { 3.3f + 7.1f * i, 2.0f },
                                           { 48.0f + 30.0f * std::cos (a), 35.0f + 30.0f * std::sin (a) },
                                           { 90.0f - 3.7f * i, 68.5f } }),
                               {}, { 9.0f + 0.3f * i, 0.22f }, { 1.7f, 0.9f });
            }
            raster.layOnto (pixels, k == 0 ? 0.4f : 0.7f);
        }
        // The setting outlives this lambda, so it is put back before returning; otherwise later
        // tests would run without the wide lanes.
        lumen::simd::SetWideLanesAllowed (true);
        return image;
    };
    const auto wide = picture (true), narrow = picture (false);
    int inked = 0;
    for (int y = 0; y < wide.getHeight(); ++y)
        for (int x = 0; x < wide.getWidth(); ++x)
        {
            ASSERT_EQ (at (wide, x, y), at (narrow, x, y)) << x << ", " << y;
            inked += at (wide, x, y) > 0 ? 1 : 0;
        }
    // Two blank pictures would match as well, so enough ink must be there for the comparison to
    // mean something.
    EXPECT_GT (inked, 2000);
}
