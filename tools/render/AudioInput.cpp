#include "AudioInput.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace render
{
namespace
{
[[noreturn]] void fail (const juce::String& message)
{
    throw InputError{ message };
}

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
    {
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
        manager.registerFormat (new juce::FlacAudioFormat(), false);
    }
    return manager;
}

// The most samples a FLAC file of this size can hold: every frame takes at
// least 10 bytes (header, one constant subframe, checksum) and holds at most
// the stream's maximum block size. Bounds a length its header overstates before
// reading shows where the samples really end.
juce::int64 flacFramesAtMost (const juce::File& file, juce::int64 fileSize)
{
    juce::FileInputStream in (file);
    unsigned char head[12] = {};
    // "fLaC", the STREAMINFO block's header, its minimum and maximum block size.
    if (!in.openedOk() || in.read (head, 12) != 12 || std::memcmp (head, "fLaC", 4) != 0)
        return 0;
    const int maxBlock = head[10] << 8 | head[11];
    return (fileSize / 10 + 1) * std::max (maxBlock, 16);
}

// A file stream that notes when a reader wants bytes past the end. A FLAC
// decoder wants them only once it has decoded every frame there is, so this
// marks where a FLAC file's samples really end, whatever its header claims.
class EndWatchingStream final : public juce::InputStream
{
public:
    explicit EndWatchingStream (const juce::File& file) : in (file) {}

    bool openedOk() const { return in.openedOk(); }
    bool readPastEnd() const noexcept { return pastEnd; }

    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override
    {
        // libFLAC asks this just before it would read more bytes.
        const bool exhausted = in.isExhausted();
        pastEnd = pastEnd || exhausted;
        return exhausted;
    }
    juce::int64 getPosition() override { return in.getPosition(); }
    bool setPosition (juce::int64 position) override { return in.setPosition (position); }
    int read (void* dest, int bytes) override
    {
        const int got = in.read (dest, bytes);
        if (bytes > 0 && got <= 0)
            pastEnd = true;
        return got;
    }

private:
    juce::FileInputStream in;
    bool pastEnd = false;
};

// A file through the framework's readers, recognised by its content.
class FileInput final : public AudioInput
{
public:
    FileInput (const juce::File& file, const juce::String& path, const juce::String& role)
    {
        auto stream = std::make_unique<EndWatchingStream> (file);
        if (!stream->openedOk())
            fail (role + " file cannot be opened: " + path);
        const auto fileSize = stream->getTotalLength();
        watcher = stream.get(); // the reader owns it from here
        reader.reset (formats().createReaderFor (std::move (stream)));
        if (reader == nullptr)
            fail (role + " file is not a readable audio file (WAV, AIFF or FLAC): " + path);
        if (reader->numChannels < 1 || reader->numChannels > 2)
            fail (role + " file must be mono or stereo, has " + juce::String (reader->numChannels) +
                  " channels: " + path);
        if (!(reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0))
            fail (role + " file has an unusable sample rate (" + juce::String (reader->sampleRate) +
                  " Hz): " + path);

        juce::int64 frames = reader->lengthInSamples;
        claimed = frames;
        isFlac = reader->getFormatName() == "FLAC file";
        // The uncompressed formats give their length in the header; a header may
        // claim far more than the file holds, so the file's real size caps it.
        if (!isFlac && frames > 0)
        {
            const auto bytesPerFrame =
                static_cast<juce::int64> (reader->numChannels) * reader->bitsPerSample / 8;
            if (bytesPerFrame <= 0)
                fail (role + " file has an unusable sample format: " + path);
            // Where the samples start: the stream sits just past the first frame
            // once that frame has been read.
            float first[2] = {};
            float* firstPtrs[2] = { first, first + 1 };
            reader->read (firstPtrs, static_cast<int> (reader->numChannels), 0, 1);
            const auto dataStart = reader->input->getPosition() - bytesPerFrame;
            const auto available = std::max<juce::int64> (0, fileSize - dataStart) / bytesPerFrame;
            frames = std::min (frames, available);
        }
        else if (frames > 0)
            frames = std::min (frames, flacFramesAtMost (file, fileSize));
        if (frames <= 0)
            fail (role + " file has no samples: " + path);

        numChannels = static_cast<int> (reader->numChannels);
        sampleRate = reader->sampleRate;
        knownLength = frames;
    }

    int read (float* const* dest, int frames) override
    {
        const auto n = static_cast<int> (std::min<juce::int64> (frames, *knownLength - position));
        if (n <= 0)
            return 0;
        if (!isFlac)
            return readPart (dest, 0, n);
        // FLAC in short parts, so the end of a file whose header overstates its
        // length is found within one part.
        int done = 0;
        while (done < n && position < *knownLength)
            done += readPart (dest, done, std::min (n - done, 256));
        return done;
    }

    bool mayEndEarly() const noexcept override { return isFlac; }

private:
    int readPart (float* const* dest, int offset, int n)
    {
        float* at[2] = { dest[0] + offset, numChannels > 1 ? dest[1] + offset : nullptr };
        const bool endBefore = watcher->readPastEnd();
        if (!reader->read (at, numChannels, position, n))
            fail ("reading failed at frame " + juce::String (position));
        if (isFlac && !endBefore && watcher->readPastEnd() && position + n < *knownLength)
        {
            // The decoder ran dry within this part and the reader filled the rest
            // with exact zeros: the samples end after the last one that is not.
            int real = n;
            while (real > 0 && at[0][real - 1] == 0.0f && (numChannels < 2 || at[1][real - 1] == 0.0f))
                --real;
            knownLength = position + real;
            n = real;
        }
        position += n;
        return n;
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    EndWatchingStream* watcher = nullptr;
    bool isFlac = false;
    juce::int64 position = 0;
};

// A WAV stream on standard input, read strictly in order: the header's length
// is only an upper bound, the stream ends where the data does.
class WavStreamInput final : public AudioInput
{
public:
    explicit WavStreamInput (const juce::String& role) : what (role + " stream")
    {
        char riff[12];
        if (!readExactly (riff, 12) || std::memcmp (riff, "RIFF", 4) != 0 ||
            std::memcmp (riff + 8, "WAVE", 4) != 0)
            fail (what + " on standard input is not a WAV stream");
        bool haveFormat = false;
        for (;;)
        {
            char header[8];
            if (!readExactly (header, 8))
                fail (what + " ends before its audio data");
            const auto size = static_cast<juce::uint32> (juce::ByteOrder::littleEndianInt (header + 4));
            if (std::memcmp (header, "fmt ", 4) == 0)
            {
                if (size < 16 || size > 1024)
                    fail (what + " has a malformed format chunk");
                std::vector<char> fmt (size + (size & 1));
                if (!readExactly (fmt.data(), fmt.size()))
                    fail (what + " ends inside its format chunk");
                readFormat (fmt.data(), size);
                haveFormat = true;
            }
            else if (std::memcmp (header, "data", 4) == 0)
            {
                if (!haveFormat)
                    fail (what + " has no format chunk before its data");
                // Writers that cannot seek leave 0 or an oversized placeholder here.
                remainingBytes = (size == 0 || size >= 0x7fff0000u) ? -1 : static_cast<juce::int64> (size);
                break;
            }
            else if (!skip (size + (size & 1)))
                fail (what + " ends before its audio data");
        }
    }

    int read (float* const* dest, int frames) override
    {
        const int bytesPerFrame = numChannels * bytesPerSample;
        auto want = static_cast<juce::int64> (frames) * bytesPerFrame;
        if (remainingBytes >= 0)
            want = std::min (want, remainingBytes);
        raw.resize (static_cast<size_t> (want));
        const auto got = static_cast<juce::int64> (std::fread (raw.data(), 1, raw.size(), stdin));
        if (got < want && std::ferror (stdin))
            fail ("reading the " + what + " failed");
        if (remainingBytes >= 0)
            remainingBytes -= got;
        const int n = static_cast<int> (got / bytesPerFrame);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numChannels; ++c)
                dest[c][i] =
                    sampleAt (raw.data() + static_cast<size_t> (i * bytesPerFrame + c * bytesPerSample));
        return n;
    }

private:
    bool readExactly (char* out, size_t n) { return std::fread (out, 1, n, stdin) == n; }

    bool skip (juce::uint32 n)
    {
        char scratch[4096];
        while (n > 0)
        {
            const auto step = std::min<juce::uint32> (n, sizeof (scratch));
            if (!readExactly (scratch, step))
                return false;
            n -= step;
        }
        return true;
    }

    void readFormat (const char* fmt, juce::uint32 size)
    {
        int tag = juce::ByteOrder::littleEndianShort (fmt);
        numChannels = juce::ByteOrder::littleEndianShort (fmt + 2);
        sampleRate =
            static_cast<double> (static_cast<juce::uint32> (juce::ByteOrder::littleEndianInt (fmt + 4)));
        const int bits = juce::ByteOrder::littleEndianShort (fmt + 14);
        if (tag == 0xFFFE && size >= 40)
            tag = juce::ByteOrder::littleEndianShort (fmt + 24); // the sub-format's first two bytes
        isFloat = (tag == 3);
        if (!((tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
              (tag == 3 && (bits == 32 || bits == 64))))
            fail (what + " has a sample format other than 8/16/24/32-bit PCM or 32/64-bit float");
        if (numChannels < 1 || numChannels > 2)
            fail (what + " must be mono or stereo, has " + juce::String (numChannels) + " channels");
        if (!(sampleRate >= 1000.0 && sampleRate <= 768000.0))
            fail (what + " has an unusable sample rate (" + juce::String (sampleRate) + " Hz)");
        bytesPerSample = bits / 8;
    }

    float sampleAt (const char* p) const noexcept
    {
        const auto* u = reinterpret_cast<const unsigned char*> (p);
        switch (bytesPerSample)
        {
        case 1:
            return (static_cast<int> (u[0]) - 128) / 128.0f;
        case 2:
            return static_cast<float> (static_cast<juce::int16> (u[0] | (u[1] << 8))) / 32768.0f;
        case 3:
            return static_cast<float> (static_cast<juce::int32> (
                                           static_cast<juce::uint32> (u[0] << 8 | u[1] << 16 | u[2] << 24)) >>
                                       8) /
                   8388608.0f;
        case 4:
        {
            const auto bits = static_cast<juce::uint32> (u[0] | u[1] << 8 | u[2] << 16 |
                                                         static_cast<juce::uint32> (u[3]) << 24);
            if (isFloat)
            {
                float f;
                std::memcpy (&f, &bits, 4);
                return f;
            }
            return static_cast<float> (static_cast<double> (static_cast<juce::int32> (bits)) / 2147483648.0);
        }
        default:
        {
            juce::uint64 bits = 0;
            for (int k = 7; k >= 0; --k)
                bits = bits << 8 | u[k];
            double d;
            std::memcpy (&d, &bits, 8);
            return static_cast<float> (d);
        }
        }
    }

    juce::String what;
    int bytesPerSample = 2;
    bool isFloat = false;
    juce::int64 remainingBytes = -1;
    std::vector<char> raw;
};
} // namespace

std::unique_ptr<AudioInput> openAudioInput (const juce::String& path, const juce::String& role)
{
    if (path == "-")
        return std::make_unique<WavStreamInput> (role);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (!file.existsAsFile())
        fail (role + " file not found: " + path);
    return std::make_unique<FileInput> (file, path, role);
}
} // namespace render
