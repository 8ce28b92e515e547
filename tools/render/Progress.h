#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Progress of a render on standard error: a bar redrawn in place on a
// terminal, or one line per tenth of the work when asked for with --progress
// and standard error is a file or pipe. Owned by the render; one thread.
class Progress
{
public:
    // `totalFrames` when known in advance; a stream's length is not.
    Progress (bool enabled, bool terminal, double rate, std::optional<juce::int64> totalFrames);
    ~Progress();

    void update (juce::int64 framesDone);
    // Ends the bar's line before another message is written.
    void interrupt();

private:
    static juce::String clock (double seconds);

    bool shown, terminal;
    double rate;
    std::optional<juce::int64> total;
    int lastStep = -1;
    bool lineOpen = false;
};
