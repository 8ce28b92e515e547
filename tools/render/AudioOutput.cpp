/*
 * Writes stereo audio block by block to a WAV, AIFF or FLAC file, or as a WAV stream to standard
 * output. outputChoiceFor turns a name and a bit depth into a format, and openAudioOutput builds
 * the matching output from it. The caller then passes each block to write and calls finish once at
 * the end. File outputs fill a temporary file that replaces the target only in finish, so a render
 * that stops earlier leaves an existing target alone. A bad name or depth comes back as an error
 * string, while failures in opening or writing throw OutputError.
 */
#include "AudioOutput.h"

#include <cstdio>
#include <vector>

namespace render
{
namespace
{
[[noreturn]] void fail (const juce::String& message)
{
    throw OutputError{ message };
}

// Rounds to `bits`-bit integers with triangular dither of one step peak; the
// result is left-justified in 32 bits, the framework writers' integer form.
class Quantiser
{
public:
    explicit Quantiser (int bitsIn) : bits (bitsIn), scale (static_cast<double> (1LL << (bits - 1))) {}

    // At 16 bits the scale is 32768: 0.5 becomes 16384 plus dither of less than one step, and a
    // result of 16384 is returned as 16384 * 65536. The limit comes after the dither, which could
    // push a peak out of range; 1.0 ends at 32767 at most. NaN and infinities become 0.
    juce::int32 next (float x) noexcept
    {
        double v = static_cast<double> (x) * scale;
        // The difference of two even draws has a triangular spread between -1 and 1 step.
        if (bits < 32)
            v += uniform() - uniform();
        const double top = scale - 1.0;
        const double q = std::nearbyint (std::isfinite (v) ? juce::jlimit (-scale, top, v) : 0.0);
        // Multiplied rather than shifted because q may be negative.
        return static_cast<juce::int32> (static_cast<juce::int64> (q) * (1LL << (32 - bits)));
    }

private:
    // A xorshift generator: the state must never be 0, or it would stay 0. The top 53 bits divided
    // by 2^53 fill a double exactly and give a value from 0 up to but not including 1.
    double uniform() noexcept
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double> (state >> 11) * (1.0 / 9007199254740992.0);
    }

    int bits;
    double scale;
    juce::uint64 state = 0x9E3779B97F4A7C15ull; // fixed, so renders are repeatable
};

// Our own WAV writer: PCM for 16 and 24 bits; 32-bit float with the extended
// format chunk and the fact chunk that strict readers expect of non-PCM data.
class WavWriter
{
public:
    WavWriter (int bitsIn, double rateIn) : bits (bitsIn), rate (rateIn), quantiser (bitsIn) {}

    // PCM: 12 bytes of RIFF header, 24 of format chunk and 8 of data header make 44. Float adds 2
    // to the format chunk and a 12-byte fact chunk, which makes 58. Keep this in step with
    // header().
    int headerSize() const noexcept { return bits == 32 ? 58 : 44; }
    int bytesPerFrame() const noexcept { return 2 * bits / 8; }

    // The size depends only on the bit depth, not on dataBytes, so a header written early can be
    // overwritten later without moving the samples.
    std::vector<char> header (juce::uint32 dataBytes) const
    {
        juce::MemoryOutputStream out;
        const bool isFloat = bits == 32;
        const juce::uint32 frames = dataBytes / static_cast<juce::uint32> (bytesPerFrame());
        // The RIFF size counts everything after its own 8 bytes.
        const auto riffSize = static_cast<juce::uint32> (std::min<juce::uint64> (
            0xFFFFFFFFu, juce::uint64 (dataBytes) + static_cast<juce::uint64> (headerSize() - 8)));
        out.write ("RIFF", 4);
        out.writeInt (static_cast<int> (riffSize));
        out.write ("WAVEfmt ", 8);
        out.writeInt (isFloat ? 18 : 16);
        out.writeShort (isFloat ? 3 : 1);
        out.writeShort (2);
        out.writeInt (static_cast<int> (rate));
        out.writeInt (static_cast<int> (rate) * bytesPerFrame());
        out.writeShort (static_cast<short> (bytesPerFrame()));
        out.writeShort (static_cast<short> (bits));
        if (isFloat)
        {
            out.writeShort (0); // no extension bytes
            out.write ("fact", 4);
            out.writeInt (4);
            out.writeInt (static_cast<int> (frames));
        }
        // A frame takes 4, 6 or 8 bytes, so the data size is even and the chunk needs no padding
        // byte.
        out.write ("data", 4);
        out.writeInt (static_cast<int> (dataBytes));
        jassert (static_cast<int> (out.getDataSize()) == headerSize());
        const auto* d = static_cast<const char*> (out.getData());
        return { d, d + out.getDataSize() };
    }

    // Returns the writer's own buffer, which the next call overwrites, so the bytes must be used
    // before then. Samples are taken left then right, frame by frame, so the dither does not
    // depend on how the audio is cut into blocks.
    const std::vector<char>& pack (const float* l, const float* r, int frames)
    {
        bytes.resize (static_cast<size_t> (frames * bytesPerFrame()));
        char* p = bytes.data();
        for (int i = 0; i < frames; ++i)
            for (const float x : { l[i], r[i] })
            {
                if (bits == 32)
                {
                    const float f = std::isfinite (x) ? x : 0.0f;
                    juce::uint32 u;
                    std::memcpy (&u, &f, 4);
                    for (int k = 0; k < 4; ++k)
                        *p++ = static_cast<char> (u >> (8 * k));
                }
                else
                {
                    // Moves the left-justified value down to its low bits; the unsigned cast makes
                    // the shift fill with zeros. At 16 bits, -1 arrives as 0xFFFF0000, becomes
                    // 0xFFFF and is stored low byte first, whatever the host's byte order.
                    const auto u = static_cast<juce::uint32> (quantiser.next (x)) >> (32 - bits);
                    for (int k = 0; k < bits / 8; ++k)
                        *p++ = static_cast<char> (u >> (8 * k));
                }
            }
        return bytes;
    }

private:
    int bits;
    double rate;
    Quantiser quantiser;
    std::vector<char> bytes;
};

// The 64 bytes kept back leave room for the header, so the RIFF size still fits in 32 bits at the
// largest data size.
constexpr juce::uint64 wavLimit = 0xFFFFFFFFull - 64;

class WavFileOutput final : public AudioOutput
{
public:
    WavFileOutput (const juce::File& targetIn, const juce::String& pathIn, int bits, double rate)
        : target (targetIn), path (pathIn), temp (targetIn), wav (bits, rate)
    {
        stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (!stream->openedOk())
            fail ("cannot write output file: " + path);
        // Holds the header's place with a length of 0; finish writes the real one over it.
        const auto h = wav.header (0);
        if (!stream->write (h.data(), h.size()))
            fail ("writing failed: " + path);
    }

    void write (const float* l, const float* r, int frames) override
    {
        const auto& b = wav.pack (l, r, frames);
        // Counted and checked before writing, which also catches renders whose length was not
        // known when the file was opened.
        dataBytes += b.size();
        if (dataBytes > wavLimit)
            fail ("output is too long for a WAV file (4 GB): " + path);
        if (!stream->write (b.data(), b.size()))
            fail ("writing failed (disk full?): " + path);
    }

    void finish() override
    {
        const auto h = wav.header (static_cast<juce::uint32> (dataBytes));
        if (!stream->setPosition (0) || !stream->write (h.data(), h.size()))
            fail ("writing failed: " + path);
        stream->flush();
        if (stream->getStatus().failed())
            fail ("writing failed: " + path);
        // Closes the file before it is moved, since some platforms refuse to replace or rename an
        // open one.
        stream.reset();
        if (!temp.overwriteTargetFileWithTemporary())
            fail ("cannot move the finished file into place: " + path);
    }

private:
    juce::File target;
    juce::String path;
    // Declared before stream, so when finish was not reached the stream closes first and the
    // temporary file can then be deleted.
    juce::TemporaryFile temp;
    WavWriter wav;
    std::unique_ptr<juce::FileOutputStream> stream;
    juce::uint64 dataBytes = 0;
};

// A WAV stream on standard output. Its header is written first, so it carries
// the length when that is known and the usual placeholder for "until the end"
// when it is not.
class WavStreamOutput final : public AudioOutput
{
public:
    WavStreamOutput (int bits, double rate, std::optional<juce::int64> frames) : wav (bits, rate)
    {
        // WavStreamInput reads any size from 0x7fff0000 up as "until the end", so this value suits
        // it. It also stays in place when the known length exceeds the WAV limit.
        juce::uint64 dataBytes = 0x7ffff000u;
        if (frames &&
            static_cast<juce::uint64> (*frames) * static_cast<juce::uint64> (wav.bytesPerFrame()) <= wavLimit)
            dataBytes = static_cast<juce::uint64> (*frames) * static_cast<juce::uint64> (wav.bytesPerFrame());
        const auto h = wav.header (static_cast<juce::uint32> (dataBytes));
        put (h.data(), h.size());
    }

    void write (const float* l, const float* r, int frames) override
    {
        const auto& b = wav.pack (l, r, frames);
        put (b.data(), b.size());
    }

    void finish() override
    {
        // Output may still sit in the buffer, so a failed write can show up only here.
        if (std::fflush (stdout) != 0)
            fail ("writing to standard output failed");
    }

private:
    void put (const char* d, size_t n)
    {
        if (std::fwrite (d, 1, n, stdout) != n)
            fail ("writing to standard output failed");
    }

    WavWriter wav;
};

// AIFF and FLAC through the framework's writers, fed integers we round and
// dither ourselves (the FLAC writer would otherwise truncate).
class FormatFileOutput final : public AudioOutput
{
public:
    FormatFileOutput (const juce::File& target, const juce::String& pathIn, const OutputChoice& choice,
                      double rate)
        : path (pathIn), temp (target), quantiser (choice.bits)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (!stream->openedOk())
            fail ("cannot write output file: " + path);
        std::unique_ptr<juce::AudioFormat> format;
        if (choice.format == OutputFormat::aiff)
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::FlacAudioFormat>();
        // The writer takes over the stream only on success. The unique_ptr therefore keeps it
        // until the null check has passed, or a failure would leak it.
        writer.reset (format->createWriterFor (stream.get(), rate, 2, choice.bits, {},
                                               choice.format == OutputFormat::flac ? 5 : 0));
        if (writer == nullptr)
            fail ("cannot create a " + format->getFormatName() + " writer for: " + path);
        stream.release(); // the writer owns it now
    }

    void write (const float* l, const float* r, int frames) override
    {
        left.resize (static_cast<size_t> (frames));
        right.resize (static_cast<size_t> (frames));
        for (int i = 0; i < frames; ++i)
        {
            // Draws dither in the same left, right order as WavWriter::pack, so the same audio at
            // the same depth gets the same integers in each format.
            left[static_cast<size_t> (i)] = quantiser.next (l[i]);
            right[static_cast<size_t> (i)] = quantiser.next (r[i]);
        }
        // JUCE expects the channel list to end with a null pointer.
        const int* channels[3] = { left.data(), right.data(), nullptr };
        if (!writer->write (channels, frames))
            fail ("writing failed: " + path);
    }

    void finish() override
    {
        writer.reset(); // completes the header and flushes
        // Destroying the writer returns no status, so an empty file is taken as the sign of
        // failure.
        if (temp.getFile().getSize() <= 0)
            fail ("writing failed: " + path);
        if (!temp.overwriteTargetFileWithTemporary())
            fail ("cannot move the finished file into place: " + path);
    }

private:
    juce::String path;
    juce::TemporaryFile temp;
    Quantiser quantiser;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<int> left, right;
};
} // namespace

// A depth of 0 asks for the format's default: "mix.FLAC" with 0 gives FLAC at 24 bits, and "-"
// counts as .wav and gives 32-bit float. On failure error is set and nothing is returned; on
// success error is left untouched.
std::optional<OutputChoice> outputChoiceFor (const juce::String& path, int bits, juce::String& error)
{
    OutputChoice choice;
    const auto ext = path == "-"
                         ? juce::String (".wav")
                         : juce::File::createFileWithoutCheckingPath (path).getFileExtension().toLowerCase();
    // Checked before the extension, so a folder named "takes.wav" is reported as a folder.
    if (path != "-" && juce::File::getCurrentWorkingDirectory().getChildFile (path).isDirectory())
    {
        error = "output is a folder, not a file: " + path;
        return std::nullopt;
    }
    if (ext == ".wav" || ext == ".wave")
        choice = { OutputFormat::wav, bits == 0 ? 32 : bits };
    else if (ext == ".aif" || ext == ".aiff")
        choice = { OutputFormat::aiff, bits == 0 ? 24 : bits };
    else if (ext == ".flac")
        choice = { OutputFormat::flac, bits == 0 ? 24 : bits };
    else
    {
        error = "cannot write \"" + (ext.isEmpty() ? path : ext) +
                "\": the output's name must end in .wav, .aif, .aiff or .flac (or be - for a WAV stream)";
        return std::nullopt;
    }
    if (choice.bits == 32 && choice.format != OutputFormat::wav)
    {
        error = "--bits 32 (float) is for WAV only; AIFF and FLAC take 16 or 24";
        return std::nullopt;
    }
    return choice;
}

std::unique_ptr<AudioOutput> openAudioOutput (const juce::String& path, const OutputChoice& choice, double rate,
                                              std::optional<juce::int64> frames)
{
    if (path == "-")
        return std::make_unique<WavStreamOutput> (choice.bits, rate, frames);
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (!target.getParentDirectory().isDirectory())
        fail ("output folder does not exist: " + target.getParentDirectory().getFullPathName());
    if (choice.format == OutputFormat::wav)
    {
        // Refuses a render of known length before any file is created. bits / 4 is the size of a
        // stereo frame: 32 bits give 8 bytes, so the limit is 536870903 frames, about 3.1 hours at
        // 48000 Hz.
        if (frames &&
            static_cast<juce::uint64> (*frames) * static_cast<juce::uint64> (choice.bits / 4) > wavLimit)
            fail ("output would be too long for a WAV file (4 GB); use .flac or fewer bits: " + path);
        return std::make_unique<WavFileOutput> (target, path, choice.bits, rate);
    }
    return std::make_unique<FormatFileOutput> (target, path, choice, rate);
}
} // namespace render
