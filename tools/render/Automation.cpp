/*
 * Turns automation text, or the file it names, into checked breakpoints and gives the value on
 * that path at a given time. parse fetches the text, splits it into tokens, then checks each token
 * and appends it to the list. Because it refuses times that go back, valueAt can rely on sorted
 * points and find its place by binary search. A failure at any stage sets error and returns
 * nullopt, so no half-read path reaches the caller.
 */
#include "Automation.h"

#include "Numbers.h"

namespace render
{
std::optional<Automation>
Automation::parse (const juce::String& text,
                   const std::function<std::optional<float> (const juce::String&, juce::String&)>& readValue,
                   juce::String& error)
{
    juce::String points = text;
    juce::String where = "--automate";
    if (text.startsWith ("@"))
    {
        const auto path = text.substring (1);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        if (path.isEmpty() || !file.existsAsFile())
        {
            error = "automation file not found: " + path;
            return std::nullopt;
        }
        if (file.getSize() > 16 * 1024 * 1024)
        {
            error = "automation file is larger than 16 MB: " + path;
            return std::nullopt;
        }
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        points.clear();
        // Comments are cut before the lines are joined with commas, so a # hides only the rest of
        // its own line.
        for (auto line : lines)
            points << line.upToFirstOccurrenceOf ("#", false, false) << ",";
        where = path;
    }

    juce::StringArray tokens;
    tokens.addTokens (points, ",\r\n", "");
    // Trimming comes first so that pieces holding only spaces also count as empty and are dropped.
    tokens.trim();
    tokens.removeEmptyStrings();
    if (tokens.isEmpty())
    {
        error = where + ": no seconds:value pairs";
        return std::nullopt;
    }

    Automation a;
    for (const auto& token : tokens)
    {
        if (!token.containsChar (':'))
        {
            error = where + ": expected seconds:value, got \"" + token + "\"";
            return std::nullopt;
        }
        const auto timeText = token.upToFirstOccurrenceOf (":", false, false);
        const auto valueText = token.fromFirstOccurrenceOf (":", false, false);
        const auto seconds = readDecimal (timeText);
        if (!seconds || *seconds < 0.0)
        {
            error = where + ": not a time in seconds: \"" + timeText + "\" in \"" + token + "\"";
            return std::nullopt;
        }
        // Equal times pass, which is how a jump is written: 0:20,2:50,2:80 gives 80 at 2 seconds.
        if (!a.breakpoints.empty() && *seconds < a.breakpoints.back().seconds)
        {
            error = where + ": times must not go back (" + timeText + " after " +
                    formatNumber (a.breakpoints.back().seconds) + ")";
            return std::nullopt;
        }
        const auto value = readValue (valueText, error);
        if (!value)
            return std::nullopt;
        a.breakpoints.push_back ({ *seconds, *value });
    }
    return a;
}

float Automation::valueAt (double seconds) const noexcept
{
    if (breakpoints.empty())
        return 0.0f;
    if (seconds <= breakpoints.front().seconds)
        return breakpoints.front().value;
    // The last point at or before `seconds`, so a repeated time is a jump.
    auto after = std::upper_bound (breakpoints.begin(), breakpoints.end(), seconds,
                                   [] (double s, const Breakpoint& b) { return s < b.seconds; });
    if (after == breakpoints.end())
        return breakpoints.back().value;
    // after lies later than seconds and b does not, so the divisor is above zero. For 0:20,4:90 at
    // 1 second, t is 0.25 and the result 37.5.
    const auto& b = *(after - 1);
    const double t = (seconds - b.seconds) / (after->seconds - b.seconds);
    return static_cast<float> (b.value + t * (after->value - b.value));
}
} // namespace render
