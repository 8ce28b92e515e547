// The settings file every plug-in of the maker shares: any bytes in it, and the
// theme still opens with both palettes, and the switch saves a file the next
// theme reads back with the new mode.
#include "FuzzSupport.h"
#include "ui/Theme.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = fuzz_support::temporaryRoot().getChildFile ("family.settings");
    file.getSiblingFile ("family.settings.unreadable").deleteFile();
    fuzz_support::check (file.replaceWithData (data, size), "settings file written");

    tolvar::ui::Theme theme (file);
    for (const bool light : { true, false })
        theme.paletteFor (light);
    const bool before = theme.light;
    const bool after = theme.toggleLight();
    fuzz_support::check (after != before, "the switch flips the mode");
    tolvar::ui::Theme again (file);
    fuzz_support::check (again.light == after, "the saved mode reads back");
    return 0;
}
