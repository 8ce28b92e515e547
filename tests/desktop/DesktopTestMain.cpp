#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
// A plug-in leaves X errors to its host; a bare X server without a window
// manager lacks atoms that JUCE names, and Xlib's default handler would end the
// test program over them. Report them instead, as hosts' toolkits do.
int reportXError (Display*, XErrorEvent* e)
{
    std::fprintf (stderr, "X error %d (request %d.%d) ignored\n", e->error_code, e->request_code,
                  e->minor_code);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (reportXError);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
