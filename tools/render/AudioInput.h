#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

// A mono or stereo audio source read block by block, so a render holds one block
// of it at a time. Files go through the framework's readers (WAV, AIFF, FLAC);
// "-" reads a WAV stream from standard input. Owned by one render; one thread.
namespace render
{
class AudioInput
{
public:
    virtual ~AudioInput() = default;

    int channels() const noexcept { return numChannels; }
    double rate() const noexcept { return sampleRate; }
    // Frames the source will deliver, when known before reading; a stream's
    // header length is only an upper bound, so streams report none.
    std::optional<juce::int64> length() const noexcept { return knownLength; }
    // What the file's header claims, which may be more than the file holds.
    std::optional<juce::int64> claimedLength() const noexcept { return claimed; }

    // Reads up to `frames` frames into dest[0 .. channels-1]; returns how many
    // were read, fewer only at the end, which may come before length() when a
    // compressed file's header overstates it. Throws InputError when reading fails.
    virtual int read (float* const* dest, int frames) = 0;
    // True when length() is only a bound that reading may undercut.
    virtual bool mayEndEarly() const noexcept { return false; }

protected:
    int numChannels = 0;
    double sampleRate = 0.0;
    std::optional<juce::int64> knownLength, claimed;
};

struct InputError
{
    juce::String message;
};

// Opens a file or "-" (standard input); `role` names it in messages ("input",
// "sidechain"). Throws InputError with a one-line reason.
std::unique_ptr<AudioInput> openAudioInput (const juce::String& path, const juce::String& role);
} // namespace render
