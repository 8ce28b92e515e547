/*
 * Drives a knob with mouse, wheel and keyboard input in a desktop window and checks three things:
 * the parameter's value, the gestures the host saw, and whether the timer runs. A typical case
 * sets the starting value from the host, acts on the knob through the window, then compares value
 * and host record. Animations are mostly stepped by calling the timer callback directly, so their
 * length can be counted in ticks. Several loops move the pointer away and let the hover fade, so
 * that one case does not leak into the next.
 */
#include "ui/KnobView.h"
#include "ControlFixture.h"

#include <cmath>
#include <limits>

using testing_support::ControlFixture;
using testing_support::DesktopWindow;
using testing_support::ReducedMotion;
using tolvar::ui::KnobView;

namespace
{
// A 44 x 57 knob as the editor places it; points in its own (design) units.
const juce::Point<float> dial{ 22.0f, 29.0f };
const juce::Point<float> strip{ 22.0f, 52.0f };
// In the surface's units, unlike the two points above: the knob spans 20 to 64 across and 20 to 77
// down there, so this point lies clear of it. Where it is passed to the knob itself, the knob's
// position has to be subtracted first.
const juce::Point<float> away{ 150.0f, 100.0f };

struct KnobTest : public ControlFixture
{
    void SetUp() override
    {
        ControlFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for
        // again here; otherwise a window would be opened for a test that is not going to run.
        if (IsSkipped())
            return;
        window = std::make_unique<DesktopWindow>();
        window->add (knob, { 20, 20, 44, 57 });
        knob.onHover = [this] (bool h) { hoverCalls.push_back (h); };
    }

    // Runs the knob's timer by hand, so the number of ticks is the test's.
    int tickUntilIdle (int limit = 100)
    {
        int ticks = 0;
        // The limit keeps a timer that does not stop from hanging the run; the caller then finds
        // it still running after limit ticks.
        while (knob.isTimerRunning() && ticks < limit)
        {
            knob.timerCallback();
            ++ticks;
        }
        return ticks;
    }

    // Moves the pointer off the knob and lets the hover settle, so that only
    // what the test does next reaches the host.
    void settle()
    {
        window->move (window->surface, away);
        tickUntilIdle();
        window->pause();
    }

    // A knob of another parameter, set to 50 from the host before each case:
    // each text typed into its field and committed with return gives the value.
    void expectTypedValues (const char* id, const char* label,
                            std::initializer_list<std::pair<const char*, float>> cases)
    {
        auto& parameter = tree.parameter (id);
        KnobView other (theme, parameter, label);
        window->add (other, { 100, 20, 44, 57 });
        // An expected 50 marks a text that is refused, since 50 is also the starting value; the
        // accepted texts in the tables passed here give other results.
        for (const auto& [typed, expected] : cases)
        {
            SCOPED_TRACE (typed);
            setFromHost (id, 50.0f);
            window->doubleClick (other, strip);
            ASSERT_TRUE (other.isTyping());
            window->type (typed);
            window->key (juce::KeyPress (juce::KeyPress::returnKey));
            // The field reports the return key through the message loop, so the value is committed
            // only once the loop has run.
            DesktopWindow::pump (20);
            EXPECT_FLOAT_EQ (valueOf (id), expected);
            EXPECT_TRUE (host.clean (parameter));
            window->pause();
        }
    }

    juce::RangedAudioParameter& timbre = tree.parameter ("metaTimbre"); // 0..100, default 50
    KnobView knob{ theme, timbre, "timbre" };
    std::unique_ptr<DesktopWindow> window;
    std::vector<bool> hoverCalls;
};

struct DragStep
{
    // Measured from the press point, not from the previous step: 0 as a later step means back
    // where the drag began.
    float dy; // design units, downwards positive
    bool shift;
    float expected; // parameter units
};

struct DragCase
{
    const char* name;
    float start;
    std::vector<DragStep> steps;
};

// A unit of travel is worth 0.6 of the 0..100 range, or 0.12 with shift: 100 units up from 20 give
// 20 + 60 = 80, or 20 + 12 = 32. The sum is made from the whole distance since the press and
// clamped afterwards. So from 50, 200 units up give 170 and show 100, 100 units give 110 and still
// show 100, and 80 units give 98. Distances of 0.4 and 0.6 count as 0 and 1, hence 50 and 50.6.
const DragCase dragCases[] = {
    { "up 100 units from 20 sets 80", 20.0f, { { -100.0f, false, 80.0f } } },
    { "the same drag with shift sets 32", 20.0f, { { -100.0f, true, 32.0f } } },
    { "shift mid-drag jumps to the other rate and back",
      20.0f,
      { { -100.0f, false, 80.0f }, { -100.2f, true, 32.0f }, { -100.0f, false, 80.0f } } },
    { "down past the end clamps at 0", 30.0f, { { 80.0f, false, 0.0f } } },
    { "past the top and back: reverses only after passing the clamp point",
      50.0f,
      { { -200.0f, false, 100.0f },
        { -100.0f, false, 100.0f },
        { -80.0f, false, 98.0f },
        { 0.0f, false, 50.0f } } },
    { "distances round to whole units", 50.0f, { { -0.4f, false, 50.0f }, { -0.6f, false, 50.6f } } },
};
} // namespace

TEST_F (KnobTest, DragsRelativeToThePressAtTwoRatesAndClamps)
{
    for (const auto& c : dragCases)
    {
        SCOPED_TRACE (c.name);
        setFromHost ("metaTimbre", c.start);
        window->press (knob, dial);
        for (const auto& s : c.steps)
        {
            const auto keys =
                s.shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
            // Shift goes with the single movement, so the rate can change inside one gesture. In
            // the mid-drag row -100.2 rounds to the same 100 units, which leaves the rate as the
            // only difference.
            window->drag (knob, dial + juce::Point<float> (0.0f, s.dy), keys);
            EXPECT_NEAR (valueOf ("metaTimbre"), s.expected, 1e-3f) << "after dy " << s.dy;
        }
        window->release (knob, dial + juce::Point<float> (0.0f, c.steps.back().dy));
        EXPECT_EQ (host.of (timbre).begins, 1);
        EXPECT_TRUE (host.clean (timbre));
        settle();
    }
}

TEST_F (KnobTest, WheelStepsAreCompleteGesturesAndClamp)
{
    struct Case
    {
        float start, deltaY, expected;
    };
    // A wheel movement of 1 is worth 8 of 100, so -0.5 takes 50 down to 46, while 97 + 8 and 2 - 8
    // stop at 100 and 0.
    const Case cases[] = {
        { 50.0f, 1.0f, 58.0f }, { 50.0f, -0.5f, 46.0f }, { 97.0f, 1.0f, 100.0f }, { 2.0f, -1.0f, 0.0f }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.start << " by " << c.deltaY);
        setFromHost ("metaTimbre", c.start);
        window->wheel (knob, dial, c.deltaY);
        EXPECT_NEAR (valueOf ("metaTimbre"), c.expected, 1e-3f);
        // The wheel has no release that could end a gesture later, so begin and end must both come
        // with the movement.
        EXPECT_EQ (host.of (timbre).begins, 1);
        EXPECT_TRUE (host.clean (timbre));
    }
}

// The hook is asked when the dial is pressed, and its answer decides who gets the press. True uses
// it up, so the drag that follows moves nothing; false lets it through, and 50 units up add 30,
// from 40 to 70.
TEST_F (KnobTest, AnAssignPressOnTheDialIsConsumedButNotOneOnTheValueStrip)
{
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        bool armed;
        int assignCalls;
        bool moves;
    };
    const Case cases[] = {
        { "armed, on the dial: assigned, not moved", dial, true, 1, false },
        { "armed, on the value strip: an ordinary drag", strip, true, 0, true },
        { "not armed, on the dial: an ordinary drag", dial, false, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int calls = 0;
        knob.onAssignClick = [&]
        {
            ++calls;
            return c.armed;
        };
        setFromHost ("metaTimbre", 40.0f);
        window->press (knob, c.at);
        window->drag (knob, c.at + juce::Point<float> (0.0f, -50.0f));
        window->release (knob, c.at + juce::Point<float> (0.0f, -50.0f));
        EXPECT_EQ (calls, c.assignCalls);
        EXPECT_NEAR (valueOf ("metaTimbre"), c.moves ? 70.0f : 40.0f, 1e-3f);
        EXPECT_EQ (host.of (timbre).begins, c.moves ? 1 : 0);
        EXPECT_TRUE (host.clean (timbre));
        settle();
    }

    // A double-click that the assignment took resets nothing either.
    knob.onAssignClick = [] { return true; };
    setFromHost ("metaTimbre", 40.0f);
    window->doubleClick (knob, dial);
    EXPECT_FALSE (knob.isResetting());
    EXPECT_NEAR (valueOf ("metaTimbre"), 40.0f, 1e-3f);
    EXPECT_EQ (host.of (timbre).begins, 0);
}

// The gesture stays open from the double-click until the tick that lands on the default, the 17th
// here, so the host sees one gesture for the glide and not one for each tick.
TEST_F (KnobTest, DoubleClickOnTheDialGlidesToTheDefaultInOneGesture)
{
    setFromHost ("metaTimbre", 20.0f);
    window->doubleClick (knob, dial);
    ASSERT_TRUE (knob.isResetting());
    EXPECT_TRUE (host.of (timbre).open);

    std::vector<float> seen;
    for (int tick = 1; tick <= 17; ++tick)
    {
        knob.timerCallback();
        seen.push_back (valueOf ("metaTimbre"));
        EXPECT_EQ (knob.isResetting(), tick < 17) << "tick " << tick;
    }
    EXPECT_FLOAT_EQ (seen.back(), 50.0f);
    // Ease-out: big steps first, small ones at the end, never past the target.
    EXPECT_GT (seen[1] - seen[0], seen[15] - seen[14]);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE (seen[i], seen[i - 1]);
    EXPECT_TRUE (host.clean (timbre));
    EXPECT_EQ (host.of (timbre).begins, 3); // the two presses, then the glide

    // Once the pointer has gone and the hover has faded, the timer stops.
    window->move (window->surface, away);
    tickUntilIdle();
    EXPECT_FALSE (knob.isTimerRunning());
}

TEST_F (KnobTest, ResetJumpsUnderReducedMotionAndWhenAlreadyAtTheDefault)
{
    struct Case
    {
        const char* name;
        bool reduced;
        float start;
    };
    // 50.03 is 0.5003 on the normalised scale, only 0.0003 from the default of 0.5. That is too
    // near for a glide, but the value still has to end on 50 and not stay where it was.
    const Case cases[] = {
        { "reduced motion", true, 20.0f },
        { "within 0.0005 of the default", false, 50.03f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReducedMotion motion (c.reduced);
        setFromHost ("metaTimbre", c.start);
        window->doubleClick (knob, dial);
        EXPECT_FALSE (knob.isResetting());
        EXPECT_FLOAT_EQ (valueOf ("metaTimbre"), 50.0f);
        EXPECT_FALSE (host.of (timbre).open);
        EXPECT_TRUE (host.clean (timbre));
        settle();
    }
}

TEST_F (KnobTest, APressDuringTheGlideEndsItAndDragsFromWhereItWas)
{
    setFromHost ("metaTimbre", 20.0f);
    window->doubleClick (knob, dial);
    for (int i = 0; i < 5; ++i)
        knob.timerCallback();
    const float reached = valueOf ("metaTimbre");
    ASSERT_GT (reached, 20.0f);

    window->pause();
    window->press (knob, dial);
    EXPECT_FALSE (knob.isResetting());
    window->drag (knob, dial + juce::Point<float> (0.0f, -10.0f));
    window->release (knob, dial + juce::Point<float> (0.0f, -10.0f));
    EXPECT_NEAR (valueOf ("metaTimbre"), reached + 6.0f, 1e-3f);
    // One more tick shows that the glide is over: if it were still alive, it would move the value
    // away from where the drag left it.
    knob.timerCallback();
    EXPECT_NEAR (valueOf ("metaTimbre"), reached + 6.0f, 1e-3f);
    EXPECT_TRUE (host.clean (timbre));
}

namespace
{
struct TypedCase
{
    const char* typed;
    bool commitWithReturn; // else Escape
    float expected;
};

// An expected 40 means unchanged, as that is the starting value: Escape, blank text, text without
// a number, and anything that is not finite, with 1e999 too large for a float. Finite numbers
// outside the range are clamped instead, 150 to 100 and -20 to 0. Blanks around a number and words
// after it are ignored.
const TypedCase timbreCases[] = {
    { "75", true, 75.0f },       { "75", false, 40.0f },  { "   ", true, 40.0f },  { " 62.5 ", true, 62.5f },
    { "33 units", true, 33.0f }, { "150", true, 100.0f }, { "-20", true, 0.0f },   { "abc", true, 40.0f },
    { "nan", true, 40.0f },      { "inf", true, 40.0f },  { "-inf", true, 40.0f }, { "1e999", true, 40.0f },
    { "-", true, 40.0f },
};
} // namespace

TEST_F (KnobTest, TypedValuesGoThroughTheParametersTextAndAreCheckedWhereTheyEnter)
{
    for (const auto& c : timbreCases)
    {
        SCOPED_TRACE (testing::Message()
                      << "typed \"" << c.typed << "\"" << (c.commitWithReturn ? " + return" : " + escape"));
        setFromHost ("metaTimbre", 40.0f);
        window->doubleClick (knob, strip);
        ASSERT_TRUE (knob.isTyping());
        EXPECT_EQ (knob.typingEditor()->getText(), "40");
        EXPECT_TRUE (knob.typingEditor()->hasKeyboardFocus (false));

        window->type (c.typed); // replaces the selected text
        window->key (c.commitWithReturn ? juce::KeyPress (juce::KeyPress::returnKey)
                                        : juce::KeyPress (juce::KeyPress::escapeKey));
        DesktopWindow::pump (20);
        EXPECT_FALSE (knob.isTyping());
        EXPECT_NEAR (valueOf ("metaTimbre"), c.expected, 1e-3f);
        // The two presses of the double-click open and close empty gestures.
        EXPECT_EQ (host.of (timbre).changes, c.expected != 40.0f ? 1 : 0);
        // Only a commit that changes the value adds a third gesture to those two; refused or
        // cancelled text must not open one.
        EXPECT_EQ (host.of (timbre).begins, c.expected != 40.0f ? 3 : 2);
        EXPECT_TRUE (host.clean (timbre));
        settle();
    }
}

// A note name needs its octave, and c4 is 60: a4 is 69, and C#3 lies one above c3 at 48, so 49. A
// plain number is the note number itself and is clamped, 200 to 96. Neither h4 nor a bare a is a
// note here, so both leave 50.
TEST_F (KnobTest, APitchKnobTakesNoteNamesAndNumbers)
{
    // 24..96, note names
    expectTypedValues ("pitch", "pitch",
                       { { "a4", 69.0f },
                         { "C#3", 49.0f },
                         { "60", 60.0f },
                         { "200", 96.0f },
                         { "h4", 50.0f },
                         { "a", 50.0f } });
}

// One name gives its own value, two names with an arrow the point between them: 6.25 is halfway
// from 0 to 12.5, 18.75 halfway from 12.5 to 25. Capitals and blanks around the arrow do not
// matter. A word that merely begins with a name, such as folding, is refused.
TEST_F (KnobTest, AnAlgorithmKnobTakesTheTypedFormsItsParameterReads)
{
    // names, and "->" for the arrow
    expectTypedValues ("metaAlgorithm", "algorithm",
                       {
                           { "xfade->fold", 6.25f },
                           { "Fold -> Diode", 18.75f },
                           { "vocoder", 87.5f },
                           { "xfade", 0.0f },
                           { "folding", 50.0f },
                           { "abc", 50.0f },
                       });
}

// With both hooks set, valueText fills the field and valueFromText reads it. The knob still checks
// the answer: 1e6 is clamped to 100 and -5 to 0, while nullopt, NaN and infinity leave the value
// alone.
TEST_F (KnobTest, AnOwnTextHookShowsAndReadsTheKnobsTextAndIsCheckedWhereItEnters)
{
    // "t" and the value, as an owner's text might write it; the reader hands back
    // whatever it makes of the text, sound or not.
    knob.valueText = [this] { return "t" + juce::String (juce::roundToInt (valueOf ("metaTimbre"))); };
    knob.valueFromText = [] (const juce::String& t) -> std::optional<float>
    {
        if (t == "nan")
            return std::nanf ("");
        if (t == "huge")
            return 1.0e6f;
        if (t == "-inf")
            return -std::numeric_limits<float>::infinity();
        if (!t.startsWith ("t"))
            return std::nullopt;
        return t.substring (1).getFloatValue();
    };
    const std::pair<const char*, float> cases[] = {
        { "t75", 75.0f }, { "75", 40.0f },   { "huge", 100.0f }, { "t-5", 0.0f },
        { "nan", 40.0f }, { "-inf", 40.0f }, { "t40", 40.0f },
    };
    for (const auto& [typed, expected] : cases)
    {
        SCOPED_TRACE (typed);
        setFromHost ("metaTimbre", 40.0f);
        window->doubleClick (knob, strip);
        ASSERT_TRUE (knob.isTyping());
        EXPECT_EQ (knob.typingEditor()->getText(), "t40");
        window->type (typed);
        window->key (juce::KeyPress (juce::KeyPress::returnKey));
        DesktopWindow::pump (20);
        EXPECT_FLOAT_EQ (valueOf ("metaTimbre"), expected);
        EXPECT_EQ (host.of (timbre).changes, expected != 40.0f ? 1 : 0);
        EXPECT_TRUE (host.clean (timbre));
        settle();
    }

    // A field left as it opened changes nothing, also when the text would read back elsewhere.
    knob.valueFromText = [] (const juce::String&) -> std::optional<float> { return 60.0f; };
    setFromHost ("metaTimbre", 40.0f);
    window->doubleClick (knob, strip);
    ASSERT_TRUE (knob.isTyping());
    window->key (juce::KeyPress (juce::KeyPress::returnKey));
    DesktopWindow::pump (20);
    EXPECT_FLOAT_EQ (valueOf ("metaTimbre"), 40.0f);
    EXPECT_EQ (host.of (timbre).changes, 0);
}

TEST_F (KnobTest, ClickingElsewhereCommitsTheTypedValue)
{
    // A second text editor takes the keyboard focus when clicked. No key ends the entry in this
    // test, so the loss of focus has to commit the text.
    juce::TextEditor other;
    window->add (other, { 100, 20, 60, 14 });
    setFromHost ("metaTimbre", 40.0f);
    window->doubleClick (knob, strip);
    ASSERT_TRUE (knob.isTyping());
    window->type ("30");
    window->pause();
    window->click (other, { 10.0f, 7.0f });
    DesktopWindow::pump (20);
    EXPECT_FALSE (knob.isTyping());
    EXPECT_FLOAT_EQ (valueOf ("metaTimbre"), 30.0f);
    EXPECT_EQ (host.of (timbre).changes, 1);
    EXPECT_TRUE (host.clean (timbre));
}

// The hover amount moves between 0 and 1 in timer steps. The timer starts when the pointer enters
// or leaves and has to stop itself once nothing moves any more, or an idle knob would keep using
// time.
TEST_F (KnobTest, HoverFadesInAndOutAndAnIdleKnobRunsNoTimer)
{
    EXPECT_FALSE (knob.isTimerRunning());

    window->move (knob, dial);
    EXPECT_EQ (hoverCalls, std::vector<bool>{ true });
    EXPECT_TRUE (knob.isTimerRunning());
    const int fadeIn = tickUntilIdle();
    EXPECT_FLOAT_EQ (knob.getHoverAmount(), 1.0f);
    EXPECT_GE (fadeIn, 6);
    EXPECT_LE (fadeIn, 7); // six steps, then one tick that sees nothing move
    EXPECT_FALSE (knob.isTimerRunning());

    window->move (window->surface, away);
    EXPECT_EQ (hoverCalls, (std::vector<bool>{ true, false }));
    tickUntilIdle();
    EXPECT_FLOAT_EQ (knob.getHoverAmount(), 0.0f);
    EXPECT_FALSE (knob.isTimerRunning());

    {
        ReducedMotion motion (true);
        window->move (knob, dial);
        knob.timerCallback();
        EXPECT_FLOAT_EQ (knob.getHoverAmount(), 1.0f);
        tickUntilIdle();
        EXPECT_FALSE (knob.isTimerRunning());
    }

    // A drag released away from the knob ends the hover; so does a finished entry.
    window->move (window->surface, away);
    tickUntilIdle();
    hoverCalls.clear();
    window->press (knob, dial);
    // The knob expects its own units: (150, 100) less its position (20, 20) is (130, 80), well
    // outside its 44 x 57 area.
    window->drag (knob, away - knob.getPosition().toFloat());
    window->release (knob, away - knob.getPosition().toFloat());
    EXPECT_EQ (hoverCalls, (std::vector<bool>{ true, false }));
    tickUntilIdle();
    EXPECT_FLOAT_EQ (knob.getHoverAmount(), 0.0f);

    window->pause();
    window->doubleClick (knob, strip);
    ASSERT_TRUE (knob.isTyping());
    // The pointer leaves while the field is open and does not move again after Escape, so the end
    // of the entry has to let the hover go.
    window->move (window->surface, away);
    window->key (juce::KeyPress (juce::KeyPress::escapeKey));
    DesktopWindow::pump (20);
    EXPECT_FALSE (knob.isTyping());
    tickUntilIdle();
    EXPECT_FLOAT_EQ (knob.getHoverAmount(), 0.0f);
    EXPECT_FALSE (knob.isTimerRunning());
}

TEST_F (KnobTest, TheCornersBesideTheDialLetClicksThrough)
{
    struct Catcher : juce::Component
    {
        int presses = 0;
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
    } behind;
    window->add (behind, { 10, 10, 64, 77 });
    // Added after the knob, it would lie in front and take the presses itself.
    behind.toBack();

    struct Case
    {
        juce::Point<float> at;
        bool knobTakesIt;
    };
    // At height 20 the limits mirror each other about x = 22: 3.5 and 40.5 are 18.5 away and
    // belong to the knob, 2.5 and 41.5 are 19.5 away and do not. At height 50 the strip reaches
    // further out, so even x = 1 is taken.
    const Case cases[] = {
        { dial, true },
        { strip, true },
        { { 1.0f, 50.0f }, true },
        { { 3.5f, 20.0f }, true },
        { { 2.5f, 20.0f }, false },
        { { 40.5f, 20.0f }, true },
        { { 41.5f, 20.0f }, false },
        { { 22.0f, 5.0f }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.at.x << ", " << c.at.y);
        behind.presses = 0;
        setFromHost ("metaTimbre", 40.0f);
        window->press (knob, c.at);
        window->release (knob, c.at);
        EXPECT_EQ (behind.presses, c.knobTakesIt ? 0 : 1);
        EXPECT_EQ (host.of (timbre).begins, c.knobTakesIt ? 1 : 0);
        window->pause();
    }
}

// Destroying a knob has to finish what it had begun: a drag's open gesture is ended, so the host
// is not left waiting for it, and a text still being typed is dropped.
TEST_F (KnobTest, ClosingMidGestureOrMidEntryLeavesTheHostClean)
{
    auto doomed = std::make_unique<KnobView> (theme, timbre, "timbre");
    window->add (*doomed, { 100, 20, 44, 57 });
    window->press (*doomed, dial);
    window->drag (*doomed, dial + juce::Point<float> (0.0f, -20.0f));
    EXPECT_TRUE (host.of (timbre).open);
    doomed.reset();
    EXPECT_TRUE (host.clean (timbre));
    // The button is still down when the knob has gone, so it is released over the surface before
    // the second half presses again.
    window->release (window->surface, away);
    window->pause();

    // Closed while typing: nothing is committed, and the late deletion finds no knob.
    setFromHost ("metaTimbre", 40.0f);
    doomed = std::make_unique<KnobView> (theme, timbre, "timbre");
    window->add (*doomed, { 100, 20, 44, 57 });
    window->doubleClick (*doomed, strip);
    ASSERT_TRUE (doomed->isTyping());
    window->type ("90");
    doomed.reset();
    DesktopWindow::pump (20);
    EXPECT_FLOAT_EQ (valueOf ("metaTimbre"), 40.0f);
    EXPECT_EQ (host.of (timbre).changes, 0);
}

TEST_F (KnobTest, PaintsItsValueArcPointerAndLinkInTheRightInks)
{
    const auto& pal = theme.palette;
    // Areas in the knob's units: the arc's lower left, where value 0 puts the
    // pointer, and the outline's top.
    const juce::Rectangle<float> arcStart{ 10.5f, 34.5f, 3.0f, 3.0f };
    const juce::Rectangle<float> pointerAtZero{ 14.0f, 33.5f, 2.0f, 2.0f };
    const juce::Rectangle<float> outlineTop{ 20.0f, 14.0f, 4.0f, 2.0f };
    struct Case
    {
        const char* name;
        float value;
        // Counts from 1, with 0 for no link, so LFO 2 takes its colour from pal.lfo[1].
        int lfo;
        bool arc;
    };
    const Case cases[] = {
        { "at 0: no value arc, the pointer at lower left", 0.0f, 0, false },
        { "at 50: a teal arc", 50.0f, 0, true },
        { "linked to LFO 2: outline and arc in its colour", 50.0f, 2, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setFromHost ("metaTimbre", c.value);
        knob.linkedLfo = [&c] { return c.lfo; };
        const auto image = testing_support::paintOf (knob);
        const auto arcInk = c.lfo == 0 ? pal.teal : pal.lfo[static_cast<size_t> (c.lfo - 1)];
        // At 4 pixels per unit the 3 x 3 area holds 144 pixels. More than 10 in the arc's ink
        // count as an arc; up to 10 are put up with at value 0.
        EXPECT_EQ (testing_support::pixelsNear (image, arcStart, 4, arcInk, 16) > 10, c.arc);
        if (c.value == 0.0f)
            EXPECT_GT (testing_support::pixelsNear (image, pointerAtZero, 4, pal.keyInk, 16), 10);
        const auto outlineInk = c.lfo == 0 ? pal.keyInk : pal.lfo[static_cast<size_t> (c.lfo - 1)];
        EXPECT_GT (testing_support::pixelsNear (image, outlineTop, 4, outlineInk, 16), 10);
    }
}
