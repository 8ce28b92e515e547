/*
 * Checks the print-like drawing helpers: noise, roughened paths, cached tiles, boxes and menu
 * items. The path tests turn a result into a flat list of elements and count or measure those. The
 * drawing tests paint into a transparent image, let the Graphics go out of scope so that drawing
 * has ended, and then compare single pixels with palette colours within a tolerance.
 */
#include "ui/Riso.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tolvar::ui;

namespace
{
struct Element
{
    juce::Path::Iterator::PathElementType type;
    float x, y;
};

// Keeps just the first point of each element. For a start or a line that is its end point; for a
// curve it would be a control point, so the helper suits paths made of straight pieces.
std::vector<Element> elements (const juce::Path& p)
{
    std::vector<Element> out;
    juce::Path::Iterator it (p);
    while (it.next())
        out.push_back ({ it.elementType, it.x1, it.y1 });
    return out;
}

juce::Image blank (int w, int h)
{
    // Cleared on creation, so a pixel nobody painted reads back with alpha 0. The software type
    // keeps the pixels in plain memory instead of the platform's native image.
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

// Alpha is not compared. A fully transparent pixel reads as black, so it can pass for a very dark
// colour unless the caller also checks alpha or keeps the tolerance small.
bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST (RisoNoise, ValueNoiseMeetsTheHashAtLatticePointsAndRepeatsWithItsPeriod)
{
    // On whole coordinates the neighbouring lattice points have no share in the result, so the
    // noise must equal the bare hash of (3, 5).
    EXPECT_FLOAT_EQ (riso::valueNoise (3.0f, 5.0f, 256, 11, 17), riso::latticeHash (3, 5, 11, 17));
    // These fractions are exact in binary, and stay so after adding 256 or 230, so both calls see
    // the same position within a cell and can agree to float precision.
    for (float u : { 0.25f, 17.75f, 200.5f })
    {
        EXPECT_FLOAT_EQ (riso::valueNoise (u, 2.25f, 256, 1, 2),
                         riso::valueNoise (u + 256.0f, 2.25f, 256, 1, 2));
        EXPECT_FLOAT_EQ (riso::valueNoise (2.25f, u, 230, 1, 2),
                         riso::valueNoise (2.25f, u + 230.0f, 230, 1, 2));
    }
    // Negative coordinates wrap into the period too.
    EXPECT_FLOAT_EQ (riso::valueNoise (-0.5f, 0.375f, 64, 5, 9), riso::valueNoise (63.5f, 0.375f, 64, 5, 9));
    // Walks a slanted line up to about (73.6, 21.9), crossing many cells at changing fractions.
    // The range is half open: 0 may occur, 1 may not.
    for (int i = 0; i < 200; ++i)
    {
        const float v = riso::valueNoise (0.37f * static_cast<float> (i), 0.11f * static_cast<float> (i),
                                          4096, 393, 2931);
        EXPECT_GE (v, 0.0f);
        EXPECT_LT (v, 1.0f);
    }
    // A hash that treated x and y alike would mirror the noise along its diagonal.
    EXPECT_NE (riso::latticeHash (1, 0, 0, 0), riso::latticeHash (0, 1, 0, 0));
}

TEST (RisoRough, EmptyPathStaysEmpty)
{
    EXPECT_TRUE (riso::rough (juce::Path()).isEmpty());
}

// One closed sub-path, every point within 0.32 of the rectangle's outline on
// each axis, points about 1.25 apart, the same path on every call.
TEST (RisoRough, ARectangleWobblesWithinBoundsTheSameWayEveryTime)
{
    const juce::Rectangle<float> r (10.0f, 20.0f, 50.0f, 30.0f);
    juce::Path p;
    p.addRectangle (r);
    const auto a = riso::rough (p), b = riso::rough (p);
    // Path equality compares the stored points exactly, so random state carried from one call to
    // the next would show here.
    EXPECT_TRUE (a == b);

    const auto els = elements (a);
    int starts = 0, closes = 0, lines = 0;
    float maxOff = 0.0f;
    for (const auto& e : els)
    {
        starts += e.type == juce::Path::Iterator::startNewSubPath;
        closes += e.type == juce::Path::Iterator::closePath;
        // Closing a sub-path brings no point of its own; the iterator's coordinates are left over
        // from an earlier element.
        if (e.type == juce::Path::Iterator::closePath)
            continue;
        lines += e.type == juce::Path::Iterator::lineTo;
        // Together with the next check this leaves a band around the outline: in x the outer
        // rectangle spans 9.68 to 60.32, the inner one 10.32 to 59.68.
        EXPECT_TRUE (r.expanded (0.32f).contains (e.x, e.y)) << e.x << ", " << e.y;
        EXPECT_FALSE (r.reduced (0.32f).contains (e.x, e.y)) << e.x << ", " << e.y;
        // Distance to the nearest of the four side lines. The band checks alone would accept a
        // path returned unchanged; its largest distance would be 0 and fail the final check.
        const float off = std::min ({ std::abs (e.x - r.getX()), std::abs (e.x - r.getRight()),
                                      std::abs (e.y - r.getY()), std::abs (e.y - r.getBottom()) });
        maxOff = std::max (maxOff, off);
    }
    EXPECT_EQ (starts, 1);
    EXPECT_EQ (closes, 1);
    // The closing side counts too. JUCE's rectangle holds three lines and a close, yet all four
    // sides come out split: 40 + 24 + 40 + 24 = 128 lines.
    EXPECT_EQ (lines, 2 * 40 + 2 * 24); // ceil(50 / 1.25) and ceil(30 / 1.25) per side
    EXPECT_GT (maxOff, 0.02f);          // it does wobble
}

TEST (RisoRough, SegmentsSplitInStepsOfAtMostOnePointTwoFive)
{
    struct Case
    {
        float length;
        int steps;
    };
    // The step count is the length over 1.25, rounded up: 1.25 gives exactly 1, while 1.3 gives
    // 1.04 and so 2.
    for (auto c : { Case{ 1.0f, 1 }, Case{ 1.25f, 1 }, Case{ 1.3f, 2 }, Case{ 5.0f, 4 }, Case{ 100.0f, 80 } })
    {
        juce::Path p;
        p.startNewSubPath (3.0f, 4.0f);
        p.lineTo (3.0f + c.length, 4.0f);
        const auto els = elements (riso::rough (p));
        // One start element plus one line per step. ASSERT, because front() and back() below need
        // a list that is not empty.
        ASSERT_EQ (static_cast<int> (els.size()), 1 + c.steps) << c.length;
        EXPECT_EQ (els.front().type, juce::Path::Iterator::startNewSubPath);
        // The last point is the displaced end point, not short of it.
        EXPECT_NEAR (els.back().x, 3.0f + c.length, 0.32f);
    }
}

TEST (RisoRough, EachSubPathOfTheInputStartsOneInTheOutput)
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    p.startNewSubPath (20.0f, 0.0f);
    p.lineTo (30.0f, 0.0f);
    p.addEllipse (40.0f, 0.0f, 10.0f, 10.0f);
    int starts = 0, closes = 0;
    for (const auto& e : elements (riso::rough (p)))
    {
        starts += e.type == juce::Path::Iterator::startNewSubPath;
        closes += e.type == juce::Path::Iterator::closePath;
    }
    // The rectangle, the line and the ellipse start one each; the rectangle and the ellipse also
    // close.
    EXPECT_EQ (starts, 3);
    EXPECT_EQ (closes, 2); // the open line stays open
}

TEST (RisoTiles, DotTilesHoldAFiveByFiveScreenAtFourTimesResolution)
{
    const juce::Colour ink (0xff24263a);
    const auto& fine = riso::dotTile (ink, 2.4f, 0.5f);
    // Five dots, 2.4 units apart, at four pixels per unit: 5 * 2.4 * 4 = 48.
    EXPECT_EQ (fine.getWidth(), 48);
    EXPECT_EQ (fine.getHeight(), 48);
    // Dots of radius 2 px every 9.6 px: centres opaque, the gaps clear.
    for (int i = 0; i < 5; ++i)
    {
        // Centres truncate to pixels 4, 14, 24, 33 and 43. Three pixels further is past the radius
        // of 2 but well before the next dot, which for the first one begins near 12.4.
        const int c = static_cast<int> (9.6f * (static_cast<float> (i) + 0.5f));
        EXPECT_GT (fine.getPixelAt (c, c).getAlpha(), 200) << i;
        EXPECT_EQ (fine.getPixelAt (c + 3, c).getAlpha(), 0) << i;
    }
    EXPECT_EQ (fine.getPixelAt (0, 0).getAlpha(), 0);

    const auto& shadow = riso::dotTile (ink, 2.0f, 0.62f);
    // The spacing alone sets the size, 5 * 2.0 * 4 = 40; the larger radius does not change it.
    EXPECT_EQ (shadow.getWidth(), 40);
    EXPECT_EQ (shadow.getHeight(), 40);

    // Cached per key: the same image again, another for another colour.
    EXPECT_EQ (&riso::dotTile (ink, 2.4f, 0.5f), &fine);
    EXPECT_NE (&riso::dotTile (juce::Colour (0xff00838a), 2.4f, 0.5f), &fine);
}

TEST (RisoTiles, GrainTilesAreMadeOncePerModeAndDiffer)
{
    const auto& light = riso::grainTile (true);
    const auto& dark = riso::grainTile (false);
    ASSERT_EQ (light.getWidth(), 1024);
    ASSERT_EQ (light.getHeight(), 1024);
    EXPECT_EQ (&riso::grainTile (true), &light);
    // An Image is a handle to shared pixels, so equal addresses do not rule out new pixels behind
    // it. Equal data pointers do.
    EXPECT_EQ (juce::Image::BitmapData (riso::grainTile (true), juce::Image::BitmapData::readOnly).data,
               juce::Image::BitmapData (light, juce::Image::BitmapData::readOnly).data);

    // Alpha never exceeds the mode's intensity (0.6 light, 0.5 dark); the inks
    // are the mode's fixed ones, with pink specks among them.
    int maxLight = 0, maxDark = 0, differing = 0, pinkSpecks = 0, samples = 0;
    // Every third pixel in both directions gives 342 * 342 = 116964 samples, enough for the
    // statistics below without reading a million pixels twice.
    for (int y = 0; y < 1024; y += 3)
        for (int x = 0; x < 1024; x += 3)
        {
            const auto l = light.getPixelAt (x, y), d = dark.getPixelAt (x, y);
            maxLight = std::max (maxLight, int (l.getAlpha()));
            maxDark = std::max (maxDark, int (d.getAlpha()));
            differing += l != d;
            ++samples;
            // Colour channels are stored multiplied by alpha, so at low alpha the recovered hue is
            // too coarse to judge; only clearly inked pixels count as pink.
            pinkSpecks += l.getAlpha() > 60 && near (l, juce::Colour (0xffff4fa3), 40);
        }
    // 0.6 * 255 = 153, and 0.5 * 255 = 127.5 rounds up to 128. The lower bound of 140 makes sure
    // that the light grain comes close to its limit.
    EXPECT_LE (maxLight, 153);
    EXPECT_GE (maxLight, 140);
    EXPECT_LE (maxDark, 128);
    EXPECT_GT (differing, samples / 2);
    EXPECT_GT (pinkSpecks, 0);
}

TEST (RisoBox, AnOnBoxNarrowerThanTheOffsetDrawsNothing)
{
    auto image = blank (20, 20);
    {
        juce::Graphics g (image);
        riso::box (g, { 5.0f, 5.0f, 1.0f, 10.0f }, Palette::defaults (true), true, 2.0f);
    }
    // ASSERT ends the test at the first painted pixel; EXPECT could report up to 400 of them.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

// Teal at the true position, a pink edge right and below it.
TEST (RisoBox, AnOnBoxPrintsTealOverAnOffsetPink)
{
    auto p = Palette::defaults (true);
    p.applyFollows();
    auto image = blank (40, 30);
    {
        juce::Graphics g (image);
        riso::box (g, { 0.0f, 0.0f, 30.0f, 20.0f }, p, true, 0.0f);
    }
    // The box covers x 0 to 29 and y 0 to 19. Its last column and row are where the shifted teal
    // leaves pink uncovered, and at x = 35, outside the box, nothing may be printed.
    EXPECT_TRUE (near (image.getPixelAt (10, 10), p.teal, 2));
    EXPECT_TRUE (near (image.getPixelAt (29, 10), p.pink, 40)); // right edge strip
    EXPECT_TRUE (near (image.getPixelAt (10, 19), p.pink, 40)); // bottom edge strip
    EXPECT_EQ (image.getPixelAt (35, 10).getAlpha(), 0);
}

TEST (RisoMenu, AnInactiveTickedItemShowsTheTwoInkDotAndFaintText)
{
    auto p = Palette::defaults (true);
    p.applyFollows();
    const juce::Font font (juce::Font::getDefaultSansSerifFontName(), 13.0f, juce::Font::plain);
    auto image = blank (200, 20);
    {
        juce::Graphics g (image);
        // Of the five flags only the fourth is set: the item is ticked, but neither active nor
        // lit.
        riso::menuItem (g, { 0, 0, 200, 20 }, false, false, false, true, false, "WWWWWWWW", "", font, p);
    }
    // Dot centre (ex, cy) = (188, 10): teal; below right of the teal dot, pink.
    EXPECT_TRUE (near (image.getPixelAt (188, 10), p.teal, 8));
    EXPECT_TRUE (near (image.getPixelAt (190, 12), p.pink, 60) ||
                 near (image.getPixelAt (191, 12), p.pink, 60));
    // Every strongly inked text pixel is faint, not the field text colour.
    int textPixels = 0;
    // Stopping at x = 169 keeps the dot near 188 out of the count, and the alpha limit drops the
    // blended edges of the letters.
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 170; ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 200)
            {
                ++textPixels;
                EXPECT_TRUE (near (c, p.faint, 12)) << x << ", " << y;
            }
    // Without this the loop would also pass if no text had been drawn.
    EXPECT_GT (textPixels, 20);
}

TEST (RisoMenu, ALitItemPrintsTheInkOffsetFillAndOnInkText)
{
    auto p = Palette::defaults (false);
    p.applyFollows();
    const juce::Font font (juce::Font::getDefaultSansSerifFontName(), 13.0f, juce::Font::plain);
    auto image = blank (120, 20);
    {
        juce::Graphics g (image);
        riso::menuItem (g, { 0, 0, 120, 20 }, false, true, true, false, false, "lit", "", font, p);
    }
    // Far right of the short text, so this pixel shows the bare fill.
    EXPECT_TRUE (near (image.getPixelAt (100, 5), p.teal, 2));
    EXPECT_EQ (image.getPixelAt (1, 10).getAlpha(), 0); // inset by 3 from the left
    bool onInk = false;
    // One matching pixel is enough, as thin letters are mostly blended. Unpainted pixels cannot
    // match by accident: they read as black, and the dark onInk is 18 away from it in red, more
    // than the tolerance of 10.
    for (int x = 10; x < 40; ++x)
        for (int y = 4; y < 16; ++y)
            onInk |= near (image.getPixelAt (x, y), p.onInk, 10);
    EXPECT_TRUE (onInk);
}
