/*
 * Writes a render's progress to standard error, and only when the step to be shown has changed, so
 * update may be called for every block. On a terminal a carriage return redraws one line;
 * interrupt ends that line before other output, and the destructor does so at the end.
 */
#include "Progress.h"

#include <cstdio>
#include <string>

Progress::Progress (bool enabled, bool isTerminal, double sampleRate, std::optional<juce::int64> totalFrames)
    : shown (enabled), terminal (isTerminal), rate (sampleRate), total (totalFrames)
{
}

Progress::~Progress()
{
    interrupt();
}

void Progress::interrupt()
{
    if (lineOpen)
        std::fputs ("\n", stderr);
    lineOpen = false;
}

juce::String Progress::clock (double seconds)
{
    // Fractions of a second are dropped: 75.9 becomes 75 and shows as 1:15.
    const auto s = static_cast<long long> (seconds);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

void Progress::update (juce::int64 done)
{
    if (!shown)
        return;
    const double seconds = static_cast<double> (done) / rate;
    // A total of 0 is treated like an unknown one, which avoids dividing by it.
    if (total && *total > 0)
    {
        const int percent = static_cast<int> (100 * std::min (done, *total) / *total);
        // A terminal is redrawn for each percent, a file gets a line for each ten: 47 percent is
        // step 4 there and prints as 40%.
        const int step = terminal ? percent : percent / 10;
        if (step == lastStep)
            return;
        lastStep = step;
        const auto times = clock (seconds) + " of " + clock (static_cast<double> (*total) / rate);
        if (terminal)
        {
            const int width = 30, filled = percent * width / 100;
            std::fprintf (stderr, "\rorvella-render [%s%s] %3d%% %s",
                          std::string (static_cast<size_t> (filled), '#').c_str(),
                          std::string (static_cast<size_t> (width - filled), ' ').c_str(), percent,
                          times.toRawUTF8());
            lineOpen = true;
        }
        else
            std::fprintf (stderr, "orvella-render: %3d%% (%s)\n", step * 10, times.toRawUTF8());
    }
    else
    {
        // A stream of unknown length: report the audio done, every ten seconds of it.
        const int step = static_cast<int> (seconds / 10.0);
        if (step == lastStep)
            return;
        lastStep = step;
        if (terminal)
        {
            std::fprintf (stderr, "\rorvella-render: %s rendered", clock (seconds).toRawUTF8());
            lineOpen = true;
        }
        else
            std::fprintf (stderr, "orvella-render: %s rendered\n", clock (seconds).toRawUTF8());
    }
    std::fflush (stderr);
}
