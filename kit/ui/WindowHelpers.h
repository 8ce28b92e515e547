#pragma once

#include "ui/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvar::ui
{
// Small shared operations on windows and text fields. Message thread only.

// Gives a text editor the theme's font at `height` (callers pass 8.47) and the
// palette's field colours, existing text included.
void styleTextEditor (juce::TextEditor& editor, const Theme& theme, float height);

// Shrinks the editor's maximum size (and the editor, if it is now too big) to
// the screen under the mouse, keeping the aspect ratio. Nothing happens without
// a bounds constrainer or a display.
void keepOnScreen (juce::AudioProcessorEditor& editor);

// The arithmetic of keepOnScreen for a given display user area.
void keepOnScreen (juce::Component& editor, juce::ComponentBoundsConstrainer& constrainer,
                   juce::Rectangle<int> userArea);
} // namespace tolvar::ui
