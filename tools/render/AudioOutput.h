#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

// A stereo destination written block by block. The format follows the output's
// extension (.wav, .aif/.aiff, .flac); "-" writes a WAV stream to standard
// output. Files are written beside the target under a temporary name and moved
// into place by finish(), so a failed run leaves nothing under the target's
// name. 16- and 24-bit output is dithered (triangular, one step peak).
// Owned by one render; one thread.
namespace render
{
enum class OutputFormat
{
    wav,
    aiff,
    flac
};

struct OutputChoice
{
    OutputFormat format = OutputFormat::wav;
    int bits = 32; // 16, 24, or 32 (32-bit float, WAV only)
};

// What the target's name asks for, with --bits (0: the format's default). A
// one-line reason when the name or the depth cannot be written.
std::optional<OutputChoice> outputChoiceFor (const juce::String& path, int bits, juce::String& error);

struct OutputError
{
    juce::String message;
};

class AudioOutput
{
public:
    virtual ~AudioOutput() = default;
    // Writes frames of left and right; throws OutputError when writing fails.
    virtual void write (const float* left, const float* right, int frames) = 0;
    // Completes the file (header, move into place) or the stream.
    virtual void finish() = 0;
};

// `frames`: the exact length when known before rendering, for a stream's header.
std::unique_ptr<AudioOutput> openAudioOutput (const juce::String& path, const OutputChoice& choice, double rate,
                                              std::optional<juce::int64> frames);
} // namespace render
