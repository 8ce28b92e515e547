#include "DesktopSupport.h"
#include "EditorFixture.h"

#include <malloc.h>

namespace
{
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
} // namespace

// The host opens and closes the window as often as the user likes while audio
// keeps running: each editor must give back everything it took, and the audio
// thread must never wait for it.
TEST_F (EditorFixture, OpeningAndClosingTwoHundredTimesWhileAudioRunsLeaksNothing)
{
    processor.lfoBank.assignmentsFromString ("metaAlgorithm:1 dryWet:2");
    AudioThread audio (processor);
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    size_t footprint = 0; // the heap while an editor is open

    auto cycle = [&] (int i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> e (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<OrvellaEditor*> (e.get()), nullptr) << "every format gets this editor";
        e->setTopLeftPosition (20 + i % 7, 20);
        e->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        e->setVisible (true);
        desktop::pump (40); // paints, and a refresh tick runs
        EXPECT_EQ (processor.getActiveEditor(), e.get());
        footprint = std::max (footprint, heapInUse());
    };

    // Caches of glyphs, tiles and typefaces fill here; on a loaded machine fewer
    // frames paint per opening, so they take more openings to fill.
    for (int i = 0; i < 60; ++i)
        cycle (i);
    desktop::pump (100);
    const long blocksBefore = audio.blocks.load();
    const size_t heapBefore = heapInUse();
    footprint = 0;

    for (int i = 0; i < 200; ++i)
        cycle (i);
    desktop::pump (100);

    const size_t heapAfter = heapInUse();
    const long blocksDuring = audio.blocks.load() - blocksBefore;
    audio.stop();

    // An open editor holds megabytes (images of the grain and the window). What
    // stays behind after 200 openings is the X connection's and the toolkit's
    // own per-window bookkeeping, a few kilobytes an opening; leaking any image,
    // control or the editor itself would exceed this bound.
    const long long growth = static_cast<long long> (heapAfter) - static_cast<long long> (heapBefore);
    const long long perEditor = static_cast<long long> (footprint) - static_cast<long long> (heapBefore);
    // Under a sanitizer malloc's statistics stay empty; its own leak check runs at exit.
    if (heapBefore > 0)
    {
        EXPECT_GT (perEditor, 1 << 20) << "an open editor should hold its images";
        EXPECT_LT (growth, 3 * 1024 * 1024) << "heap grew by " << growth << " bytes over 200 openings";
    }
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);

    EXPECT_EQ (audio.allocationsAfterFirstBlock.load(), 0) << "the audio thread allocated";
    EXPECT_GT (blocksDuring, 200) << "the audio thread kept running while editors came and went";
    // A block takes well under a millisecond; one that waited for an editor being
    // built or torn down would take as long as that does.
    EXPECT_LT (audio.longestBlockMs.load(), 250.0);
    std::printf ("one open editor %lld bytes; heap growth %lld bytes over 200 openings; %ld blocks during, "
                 "longest block %.3f ms\n",
                 perEditor, growth, blocksDuring, audio.longestBlockMs.load());
}
