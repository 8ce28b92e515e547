#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "PluginProcessor.h"
#include "Visualizer.h"
#include "lumen/vector/WideLanes.h"
#include "ui/Motion.h"
#include "ui/Riso.h"
#include "ui/Theme.h"

using fenn::ui::Visualizer;
using fenn::ui::figures::Mark;
using fenn::ui::figures::Marks;

namespace
{
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });
    return points;
}

// Turning points of y along an open run of points, ignoring flat steps.
int turningPoints (const std::vector<juce::Point<float>>& points)
{
    int turns = 0, lastSign = 0;
    for (size_t i = 1; i < points.size(); ++i)
    {
        const float dy = points[i].y - points[i - 1].y;
        const int sign = dy > 1.0e-4f ? 1 : (dy < -1.0e-4f ? -1 : 0);
        if (sign == 0)
            continue;
        if (lastSign != 0 && sign != lastSign)
            ++turns;
        lastSign = sign;
    }
    return turns;
}

int count (const Marks& marks, Mark::Kind kind)
{
    return static_cast<int> (std::count_if (marks.begin(), marks.end(), [kind] (const Mark& m) { return m.kind == kind; }));
}

// One processor, a theme on a settings file of its own, and a visualizer of the
// editor's size, driven by a clock of the test's own.
class VisualizerTest : public ::testing::Test
{
protected:
    VisualizerTest()
    {
        tolvar::ui::Motion::setSource ([this] { return reducedMotion; });
        visualizer.setSize (536, 286);
        visualizer.stopTimer();
    }

    ~VisualizerTest() override { tolvar::ui::Motion::setSource ({}); }

    void set (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void tick (double ms = 33.0)
    {
        now += ms;
        visualizer.advance (now);
    }

    Marks figure (int mode)
    {
        Marks marks;
        fenn::ui::figures::build (mode, visualizer.inputsFor (mode, Visualizer::figureArea (536, 286)), marks);
        return marks;
    }

    juce::TemporaryFile settings { ".settings" };
    bool reducedMotion = false;
    OrvellaProcessor processor;
    tolvar::ui::Theme theme { settings.getFile() };
    Visualizer visualizer { theme, processor };
    double now = 1000.0;
};
} // namespace

TEST_F (VisualizerTest, FirstTickShowsTheModeAndAChangeCrossFadesIn320Ms)
{
    visualizer.advance (now);
    EXPECT_EQ (visualizer.shownModeIndex(), 0);
    EXPECT_EQ (visualizer.transitionAmount(), 1.0f);

    set ("mode", 2);
    tick();
    EXPECT_EQ (visualizer.shownModeIndex(), 2);
    EXPECT_EQ (visualizer.previousModeIndex(), 0);
    EXPECT_NEAR (visualizer.transitionAmount(), 33.0f / 320.0f, 1.0e-5f);

    for (int i = 0; i < 8; ++i)
        tick();
    EXPECT_NEAR (visualizer.transitionAmount(), 297.0f / 320.0f, 1.0e-4f); // 297 ms in: not done
    tick();
    EXPECT_EQ (visualizer.transitionAmount(), 1.0f);

    // A stalled message thread does not skip the fade: a step counts at most 100 ms.
    set ("mode", 9);
    tick (2000.0);
    EXPECT_NEAR (visualizer.transitionAmount(), 100.0f / 320.0f, 1.0e-5f);
}

TEST_F (VisualizerTest, ReducedMotionSwitchesFiguresAndHoverAtOnce)
{
    visualizer.advance (now);
    reducedMotion = true;
    tolvar::ui::Motion::setSource ([this] { return reducedMotion; }); // forget the cached answer

    set ("mode", 2);
    tick();
    EXPECT_EQ (visualizer.shownModeIndex(), 2);
    EXPECT_EQ (visualizer.transitionAmount(), 1.0f);

    visualizer.hoveredId = "dlHead";
    visualizer.hoverActive = true;
    tick (1.0);
    EXPECT_EQ (visualizer.hoverAmountNow(), 1.0f);
    visualizer.hoverActive = false;
    tick (1.0);
    EXPECT_EQ (visualizer.hoverAmountNow(), 0.0f);
}

TEST_F (VisualizerTest, HoverFadesIn90MsAndOut)
{
    visualizer.advance (now);
    visualizer.hoverActive = true;
    tick (45.0);
    EXPECT_NEAR (visualizer.hoverAmountNow(), 0.5f, 1.0e-4f);
    tick (45.0);
    EXPECT_EQ (visualizer.hoverAmountNow(), 1.0f);
    visualizer.hoverActive = false;
    tick (30.0);
    EXPECT_NEAR (visualizer.hoverAmountNow(), 2.0f / 3.0f, 1.0e-4f);
    tick (100.0);
    EXPECT_EQ (visualizer.hoverAmountNow(), 0.0f);
}

// The y frequency of the meta loops is the turning count of one closed loop:
// 2F turns per cycle of sin(F theta + phi).
TEST_F (VisualizerTest, MetaLoopsRunFromOneToEightLobes)
{
    struct Case
    {
        float algorithm;
        int frequency;
    };
    for (const auto& c : { Case { 0.0f, 1 }, Case { 50.0f, 4 }, Case { 100.0f, 8 } })
    {
        set ("metaAlgorithm", c.algorithm);
        const auto marks = figure (0);
        ASSERT_EQ (marks.size(), 5u);
        for (const auto& loop : marks)
        {
            auto points = pointsOf (loop.path);
            ASSERT_EQ (points.size(), 181u);
            points.push_back (points[1]); // close the loop so the turn at its start counts
            EXPECT_EQ (turningPoints (points), 2 * c.frequency) << "algorithm " << c.algorithm;
        }
    }
}

// T_n has n - 1 turning points inside (-1, 1); the emphasised curve is drawn last
// and wider.
TEST_F (VisualizerTest, WavefolderDrawsAtLeastSevenChebyshevCurvesAndEmphasisesTheOrder)
{
    struct Case
    {
        float order;
        int emphasised, curves;
    };
    for (const auto& c : { Case { 0.0f, 1, 7 }, Case { 20.0f, 4, 7 }, Case { 60.0f, 10, 10 }, Case { 100.0f, 16, 16 } })
    {
        set ("chOrder", c.order);
        const auto marks = figure (4);
        ASSERT_EQ (count (marks, Mark::Kind::glow), c.curves) << "order " << c.order;
        EXPECT_EQ (count (marks, Mark::Kind::line), 2); // the axes
        const auto& strong = marks.back();
        EXPECT_FLOAT_EQ (strong.width, 1.4f);
        EXPECT_EQ (turningPoints (pointsOf (strong.path)), c.emphasised - 1) << "order " << c.order;
        for (size_t i = 2; i + 1 < marks.size(); ++i)
            EXPECT_LT (marks[i].alpha, strong.alpha);
    }
}

TEST_F (VisualizerTest, FrequencyShifterEchoStepsFollowTheFeedback)
{
    struct Case
    {
        float feedback;
        int steps;
    };
    for (const auto& c : { Case { 0.0f, 1 }, Case { 49.0f, 2 }, Case { 50.0f, 3 }, Case { 100.0f, 5 } })
    {
        set ("fsFeedback", c.feedback);
        // The base line, eight partials and an echo either side per step.
        EXPECT_EQ (figure (1).size(), static_cast<size_t> (1 + 8 + 8 * 2 * c.steps)) << "feedback " << c.feedback;
    }

    // Without a shift every echo stands on its partial.
    set ("fsShift", 50.0f);
    const auto marks = figure (1);
    for (size_t i = 1; i < marks.size(); i += 11)
        for (size_t k = i + 1; k < i + 11; ++k)
            EXPECT_FLOAT_EQ (pointsOf (marks[k].path)[0].x, pointsOf (marks[i].path)[0].x);
}

TEST_F (VisualizerTest, HoveringTheHeadKnobLengthensTheReadHeadAndDimsTheRest)
{
    set ("mode", 2);
    set ("dlSpeed", 50.0f); // the tape stands still, so the marks stay put
    visualizer.advance (now);
    const auto plain = figure (2);

    visualizer.hoveredId = "dlHead";
    visualizer.hoverActive = true;
    tick (100.0);
    const auto hovered = figure (2);
    ASSERT_EQ (plain.size(), hovered.size());

    // Marks: the tape, the write head, the read head, then 28 tape marks.
    auto length = [] (const Mark& m) {
        const auto p = pointsOf (m.path);
        return p.front().getDistanceFrom (p.back());
    };
    EXPECT_NEAR (length (plain[2]), 18.0f, 1.0e-3f);
    EXPECT_NEAR (length (hovered[2]), 28.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (hovered[2].width, 2.5f);
    EXPECT_FLOAT_EQ (hovered[2].alpha, 1.0f);
    EXPECT_FLOAT_EQ (hovered[1].alpha, 0.65f);
    for (size_t i = 3; i < hovered.size(); ++i)
        EXPECT_NEAR (hovered[i].alpha, 0.65f * plain[i].alpha, 1.0e-5f);

    // A knob of another mode highlights nothing here.
    visualizer.hoveredId = "fsShift";
    EXPECT_FLOAT_EQ (figure (2)[1].alpha, 1.0f);
}

TEST_F (VisualizerTest, DopplerPannerWithoutOrbitCentresEveryRingOnTheSource)
{
    set ("mode", 3);
    visualizer.advance (now);
    auto centre = [] (const Mark& m) { return m.path.getBounds().getCentre(); };

    set ("dpSize", 0.0f);
    auto marks = figure (3);
    ASSERT_EQ (marks.size(), 9u); // listener, its nose, six rings, the source
    const auto source = centre (marks.back());
    for (size_t k = 2; k < 8; ++k)
        EXPECT_LT (centre (marks[k]).getDistanceFrom (source), 1.0e-3f);

    set ("dpSize", 50.0f);
    marks = figure (3);
    ASSERT_EQ (marks.size(), 10u); // now with the orbit
    EXPECT_GT (centre (marks[4]).getDistanceFrom (centre (marks.back())), 4.0f);
}

TEST_F (VisualizerTest, FigureElementCounts)
{
    struct Case
    {
        int mode;
        const char* id;
        float value;
        int glows;
    };
    for (const auto& c : { Case { 5, "bcCrush", 100.0f, 2 }, Case { 6, "sfCutoff", 0.0f, 2 }, Case { 7, "dfType", 3.0f, 2 },
                           Case { 8, "enAmount", 100.0f, 6 }, Case { 9, "rvTime", 0.0f, 3 }, Case { 9, "rvTime", 100.0f, 9 }, })
    {
        set (c.id, c.value);
        EXPECT_EQ (count (figure (c.mode), Mark::Kind::glow), c.glows) << c.id << " " << c.value;
    }
}

// Below 33 x 39 pixels the figure rectangle collapses: every figure, plain and in
// a cross-fade, must still come out finite and paint without trouble.
TEST_F (VisualizerTest, TinySizesDrawWithoutErrors)
{
    visualizer.advance (now);
    visualizer.hoveredId = "dlHead";
    visualizer.hoverActive = true;
    processor.engine.meters[0] = 0.8f;
    processor.engine.meters[2] = 0.8f;
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (20, 30),
                             juce::Point<int> (32, 38), juce::Point<int> (33, 39), juce::Point<int> (400, 12) })
    {
        const auto area = Visualizer::figureArea (size.x, size.y);
        EXPECT_GE (area.getWidth(), 0.0f);
        EXPECT_GE (area.getHeight(), 0.0f);
        if (size.x < 33)
            EXPECT_EQ (area.getWidth(), 0.0f);
        if (size.y < 39)
            EXPECT_EQ (area.getHeight(), 0.0f);

        visualizer.setSize (size.x, size.y);
        for (int mode = 0; mode < 10; ++mode)
        {
            Marks marks;
            fenn::ui::figures::build (mode, visualizer.inputsFor (mode, area), marks);
            for (const auto& m : marks)
            {
                const auto b = m.path.getBounds();
                EXPECT_TRUE (std::isfinite (b.getX()) && std::isfinite (b.getY()) && std::isfinite (b.getWidth())
                             && std::isfinite (b.getHeight()))
                    << "mode " << mode << " at " << size.x << " x " << size.y;
            }

            set ("mode", static_cast<float> (mode));
            tick (100.0); // halfway into a cross-fade from the mode before
            juce::Image image (juce::Image::ARGB, std::max (size.x, 1), std::max (size.y, 1), true);
            juce::Graphics g (image);
            visualizer.paint (g);
        }
    }
}

TEST_F (VisualizerTest, GrainFramesAreTwiceTheSizeTheSameForTheSameSizeAndDifferAmongThemselves)
{
    ASSERT_TRUE (visualizer.grainImage (0).isValid());
    EXPECT_EQ (visualizer.grainImage (0).getWidth(), 1072);
    EXPECT_EQ (visualizer.grainImage (0).getHeight(), 572);

    Visualizer other (theme, processor);
    other.setSize (536, 286);
    other.stopTimer();
    for (int i = 0; i < 4; ++i)
    {
        const juce::Image::BitmapData a (visualizer.grainImage (i), juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (other.grainImage (i), juce::Image::BitmapData::readOnly);
        EXPECT_EQ (std::memcmp (a.getLinePointer (300), b.getLinePointer (300), static_cast<size_t> (a.lineStride)), 0);
    }
    const juce::Image::BitmapData first (visualizer.grainImage (0), juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (visualizer.grainImage (1), juce::Image::BitmapData::readOnly);
    EXPECT_NE (std::memcmp (first.getLinePointer (300), second.getLinePointer (300), static_cast<size_t> (first.lineStride)), 0);
}

// Where the processor has AVX2 the raster inks, folds and blends eight or
// sixteen lanes at a time; the plain forms must paint the same frame to the
// byte (a cross-fade: both figures' layers, the blend over the panel).
TEST_F (VisualizerTest, WideAndPlainFormsPaintTheSameFrame)
{
    processor.engine.meters[0] = 0.55f;
    processor.engine.meters[1] = 0.4f;
    processor.engine.meters[2] = 0.45f;
    set ("chOrder", 100.0f);
    set ("mode", 0.0f);
    for (int i = 0; i < 15; ++i)
        tick();
    set ("mode", 4.0f);
    for (int i = 0; i < 4; ++i)
        tick();
    ASSERT_LT (visualizer.transitionAmount(), 1.0f);
    auto paint = [this] (bool wide)
    {
        lumen::simd::SetWideLanesAllowed (wide);
        juce::Image image (juce::Image::ARGB, 1340, 715, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.5f));
        visualizer.paint (g);
        lumen::simd::SetWideLanesAllowed (true);
        return image;
    };
    const auto wide = paint (true), plain = paint (false);
    const juce::Image::BitmapData a (wide, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (plain, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.height; ++y)
        ASSERT_EQ (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), static_cast<size_t> (4 * a.width)), 0)
            << "row " << y;
}

// The rim and the rough outline are painted once per size, scale and palette
// and blitted after: they must land where JUCE draws them, and a new palette,
// size or scale must not show the old ones. Compared outside the pixels the
// interior touches (those it paints over).
TEST_F (VisualizerTest, TheCachedRimAndOutlineMatchJuceDrawingThemAfterEveryChange)
{
    tick();
    struct Case
    {
        const char* change;
        int w, h;
        float scale;
        bool toggle = false;
    };
    for (const auto& c : { Case { "first paint", 536, 286, 2.5f }, Case { "palette", 536, 286, 2.5f, true },
                           Case { "size", 401, 203, 2.5f }, Case { "scale", 401, 203, 1.25f },
                           Case { "palette back", 401, 203, 1.0f, true } })
    {
        if (c.toggle)
            theme.toggleLight();
        visualizer.setSize (c.w, c.h);
        const int W = static_cast<int> (std::ceil (c.w * c.scale)), H = static_cast<int> (std::ceil (c.h * c.scale));
        juce::Image painted (juce::Image::ARGB, W, H, true), reference (juce::Image::ARGB, W, H, true);
        {
            juce::Graphics g (painted);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            visualizer.paint (g);
        }
        const auto interior =
            juce::Rectangle<float> (1.5f, 1.5f, c.w - 3.0f, c.h - 3.0f).toNearestInt().toFloat() * c.scale;
        {
            juce::Graphics g (reference);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            juce::Path rim;
            rim.addRoundedRectangle (0.0f, 0.0f, static_cast<float> (c.w), static_cast<float> (c.h), 3.0f);
            rim.addRectangle (interior / c.scale);
            rim.setUsingNonZeroWinding (false);
            g.setColour (theme.palette.panel);
            g.fillPath (rim);
            juce::Path outline;
            outline.addRoundedRectangle (0.5f, 0.5f, c.w - 1.0f, c.h - 1.0f, 3.0f);
            g.setColour (theme.palette.keyInk);
            g.strokePath (tolvar::ui::riso::rough (outline), juce::PathStrokeType (1.0f, juce::PathStrokeType::curved,
                                                                                   juce::PathStrokeType::rounded));
        }
        const juce::Image::BitmapData p (painted, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData r (reference, juce::Image::BitmapData::readOnly);
        int worst = 0, border = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                if (x >= std::floor (interior.getX()) && x < std::ceil (interior.getRight())
                    && y >= std::floor (interior.getY()) && y < std::ceil (interior.getBottom()))
                    continue;
                const auto a = p.getPixelColour (x, y), b = r.getPixelColour (x, y);
                worst = std::max ({ worst, std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                                    std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
                border += b.getAlpha() > 0 ? 1 : 0;
            }
        // JUCE loses a little of the pixels on the image's own edge, which the
        // cache, painted with a margin, keeps.
        EXPECT_LE (worst, 3) << c.change;
        EXPECT_GT (border, 2 * (W + H)) << c.change << ": the rim must be there to compare";
    }
}

// Piled-up strokes and cross-fades are drawn as one coverage and laid on in ink
// at the end; the picture must stay the one the strokes give when each is drawn
// in colour, in layers for a fade, as the figures were first drawn. A reference
// is painted with the ink made invisible and the figures then drawn over it.
TEST_F (VisualizerTest, InkLaidOnAsCoverageMatchesTheStrokesDrawnOneByOne)
{
    struct Case
    {
        int from, mode;
        float scale;
        float inkAlpha = 1.0f;
    };
    const auto opaqueTeal = theme.palette.teal;
    processor.engine.meters[0] = 0.55f;
    processor.engine.meters[1] = 0.4f;
    processor.engine.meters[2] = 0.45f;
    for (const auto& c : { Case { -1, 4, 2.5f }, Case { 0, 4, 2.5f }, Case { 0, 2, 1.0f }, Case { -1, 4, 1.25f },
                           Case { 0, 4, 1.0f, 0.6f }, Case { -1, 9, 2.5f } })
    {
        const auto teal = opaqueTeal.withAlpha (c.inkAlpha);
        theme.palette.teal = teal;
        set ("chOrder", 100.0f);
        set ("rvTime", 100.0f); // nine rings: drawn by the raster
        set ("mode", static_cast<float> (c.from >= 0 ? c.from : c.mode));
        for (int i = 0; i < 15; ++i)
            tick();
        if (c.from >= 0)
        {
            set ("mode", static_cast<float> (c.mode));
            tick();
            tick();
            tick();
            tick();
            ASSERT_LT (visualizer.transitionAmount(), 1.0f);
        }

        const int w = juce::roundToInt (536 * c.scale), h = juce::roundToInt (286 * c.scale);
        juce::Image painted (juce::Image::ARGB, w, h, true), reference (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (painted);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            visualizer.paint (g);
        }
        {
            juce::Graphics g (reference);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            theme.palette.teal = juce::Colours::transparentBlack;
            visualizer.paint (g);
            theme.palette.teal = teal;
            g.reduceClipRegion (juce::Rectangle<float> (1.5f, 1.5f, 533.0f, 283.0f).toNearestInt());
            const auto area = Visualizer::figureArea (536, 286);
            const float e = 1.0f - std::pow (1.0f - visualizer.transitionAmount(), 3.0f);
            auto layer = [&] (int mode, float opacity, float grow) {
                juce::Graphics::ScopedSaveState saved (g);
                g.addTransform (juce::AffineTransform::scale (grow, grow, area.getCentreX(), area.getCentreY()));
                g.beginTransparencyLayer (opacity);
                visualizer.drawFigure (g, mode, area.getX(), area.getY(), area.getWidth(), area.getHeight());
                g.endTransparencyLayer();
            };
            if (c.from >= 0)
            {
                layer (c.from, 1.0f - e, 1.0f + 0.06f * e);
                layer (c.mode, e, 0.94f + 0.06f * e);
            }
            else
            {
                visualizer.drawFigure (g, c.mode, area.getX(), area.getY(), area.getWidth(), area.getHeight());
            }
        }

        // Rounding differs a little where many strokes cross, and the raster's
        // coverage (from the distance to the line) a little from JUCE's at the
        // corners of sharp joins; a shifted, missing or wrongly coloured patch
        // of ink differs by far more.
        const juce::Image::BitmapData p (painted, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData r (reference, juce::Image::BitmapData::readOnly);
        int worst = 0;
        double total = 0.0, inked = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto a = p.getPixelColour (x, y), b = r.getPixelColour (x, y);
                const int d = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                          std::abs (a.getBlue() - b.getBlue()) });
                worst = std::max (worst, d);
                total += d;
                const int ink = std::abs (b.getGreen() - b.getRed()); // teal pulls green from red
                inked += ink > 24 ? 1.0 : 0.0;
            }
        EXPECT_LE (worst, 48) << "from " << c.from << " to " << c.mode << " at " << c.scale;
        EXPECT_LT (total / (w * h), 1.3) << "from " << c.from << " to " << c.mode << " at " << c.scale;
        EXPECT_GT (inked, 0.01 * w * h) << "the figure must be there to compare";
    }
    theme.palette.teal = opaqueTeal;
}
