// orvella-render: runs audio files through the plug-in's processor offline, the
// way a host would, and writes the result. Single-threaded; everything it
// creates lives for one run.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "DemoInput.h"
#include "PluginProcessor.h"
#include "RenderOptions.h"

#ifndef JucePlugin_VersionString
#define JucePlugin_VersionString "1.0.0"
#endif

namespace
{
struct Failure
{
    juce::String message;
};

[[noreturn]] void fail (const juce::String& message)
{
    throw Failure { message };
}

void say (const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stdout);
}

juce::File argumentFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

struct Audio
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
};

Audio readAudio (const juce::String& path, const char* role)
{
    const auto file = argumentFile (path);
    if (! file.existsAsFile())
        fail (juce::String (role) + " file not found: " + path);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        fail (juce::String (role) + " file is not a readable audio file: " + path);
    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail (juce::String (role) + " file must be mono or stereo, has " + juce::String (reader->numChannels)
              + " channels: " + path);
    if (reader->lengthInSamples <= 0)
        fail (juce::String (role) + " file has no samples: " + path);
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        fail (juce::String (role) + " file is too long: " + path);
    Audio a;
    a.rate = reader->sampleRate;
    a.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    if (! reader->read (&a.samples, 0, a.samples.getNumSamples(), 0, true, true))
        fail (juce::String (role) + " file could not be read to the end: " + path);
    return a;
}

// Writes through a temporary file beside the target, so a failed run never
// leaves a half-written file under the target's name.
void writeWav (const juce::String& path, const juce::AudioBuffer<float>& audio, double rate)
{
    const auto target = argumentFile (path);
    if (! target.getParentDirectory().isDirectory())
        fail ("output folder does not exist: " + target.getParentDirectory().getFullPathName());
    juce::TemporaryFile temp (target);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (! stream->openedOk())
            fail ("cannot write output file: " + path);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (audio.getNumChannels()), 32, {}, 0));
        if (writer == nullptr)
            fail ("cannot create a WAV writer for: " + path);
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            fail ("writing failed: " + path);
    }
    if (! temp.overwriteTargetFileWithTemporary())
        fail ("cannot move the finished file into place: " + path);
}

juce::String formatNumber (double v)
{
    juce::String s (v, 6);
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return s;
}

float parseValue (juce::RangedAudioParameter& p, const juce::String& id, const juce::String& text)
{
    const auto lower = text.trim().toLowerCase();
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].toLowerCase() == lower)
                return static_cast<float> (i);
        if (lower.isNotEmpty() && lower.containsOnly ("0123456789"))
        {
            const int index = lower.getIntValue();
            if (index < choice->choices.size())
                return static_cast<float> (index);
            fail ("value out of range for " + id + ": " + text + " (0 to " + juce::String (choice->choices.size() - 1)
                  + " or one of: " + choice->choices.joinIntoString (", ") + ")");
        }
        fail ("unknown choice for " + id + ": \"" + text + "\" (one of: " + choice->choices.joinIntoString (", ") + ")");
    }
    if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
    {
        if (lower == "on" || lower == "true" || lower == "yes" || lower == "1")
            return 1.0f;
        if (lower == "off" || lower == "false" || lower == "no" || lower == "0")
            return 0.0f;
        fail ("unreadable value for " + id + ": \"" + text + "\" (on or off)");
    }
    if (lower.isEmpty() || ! lower.containsOnly ("0123456789.-+e"))
        fail ("unreadable value for " + id + ": \"" + text + "\" (a number)");
    const double v = lower.getDoubleValue();
    const auto& range = p.getNormalisableRange();
    if (! std::isfinite (v) || v < range.start || v > range.end)
        fail ("value out of range for " + id + ": " + text + " (" + formatNumber (range.start) + " to "
              + formatNumber (range.end) + ")");
    return static_cast<float> (v);
}

void applySets (OrvellaProcessor& processor, const RenderOptions& o)
{
    for (const auto& [id, text] : o.sets)
    {
        auto* p = processor.apvts.getParameter (id);
        if (p == nullptr)
            fail ("unknown parameter id: " + id + " (see --list-parameters)");
        const float v = parseValue (*p, id, text);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
}

void listParameters (OrvellaProcessor& processor)
{
    int index = 0;
    for (auto* param : processor.getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (param);
        if (p == nullptr)
            continue;
        const auto& range = p->getNormalisableRange();
        const float def = range.convertFrom0to1 (p->getDefaultValue());
        say (juce::String (index++) + "\t" + p->paramID + "\t" + p->getName (1024) + "\t" + formatNumber (range.start)
             + "\t" + formatNumber (range.end) + "\t" + formatNumber (def) + "\t" + p->getText (p->getDefaultValue(), 1024)
             + "\n");
    }
}

void printInfo (OrvellaProcessor& processor, double rate)
{
    processor.prepareToPlay (rate, 512);
    say ("sample-rate: " + formatNumber (rate) + "\n");
    say ("latency: " + juce::String (processor.getLatencySamples()) + "\n");
    say ("tail: " + formatNumber (processor.getTailLengthSeconds()) + "\n");
    say ("buses: input \"Input\" stereo or mono, sidechain \"Sidechain\" mono or stereo (off unless given), "
         "output \"Output\" stereo\n");
}

class Progress
{
public:
    explicit Progress (juce::int64 totalFrames) : total (totalFrames), shown (isatty (STDERR_FILENO) != 0) {}
    ~Progress()
    {
        if (shown && lastPercent >= 0)
            std::fputs ("\n", stderr);
    }

    void update (juce::int64 done)
    {
        if (! shown || total <= 0)
            return;
        const int percent = static_cast<int> (100 * done / total);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        const int width = 40, filled = percent * width / 100;
        std::fprintf (stderr, "\rrendering [%s%s] %3d%%", std::string (static_cast<size_t> (filled), '#').c_str(),
                      std::string (static_cast<size_t> (width - filled), ' ').c_str(), percent);
        std::fflush (stderr);
    }

private:
    juce::int64 total;
    bool shown;
    int lastPercent = -1;
};

int render (const RenderOptions& o)
{
    if (o.files.size() != 2)
        fail (o.files.size() < 2 ? juce::String ("need an input and an output file (see --help)")
                                 : "too many file arguments: " + o.files.joinIntoString (" "));

    const auto input = readAudio (o.files[0], "input");
    Audio sidechain;
    if (o.sidechain.isNotEmpty())
    {
        sidechain = readAudio (o.sidechain, "sidechain");
        if (std::abs (sidechain.rate - input.rate) > 0.5)
            fail ("sidechain rate " + formatNumber (sidechain.rate) + " Hz differs from the input's "
                  + formatNumber (input.rate) + " Hz");
        if (sidechain.samples.getNumSamples() != input.samples.getNumSamples())
            fail ("sidechain length " + juce::String (sidechain.samples.getNumSamples())
                  + " samples differs from the input's " + juce::String (input.samples.getNumSamples()));
    }

    OrvellaProcessor processor;
    if (o.stateIn.isNotEmpty())
    {
        const auto file = argumentFile (o.stateIn);
        juce::MemoryBlock state;
        if (! file.existsAsFile() || ! file.loadFileAsData (state))
            fail ("state file not found or unreadable: " + o.stateIn);
        if (OrvellaProcessor::xmlFromState (state.getData(), static_cast<int> (state.getSize())) == nullptr)
            fail ("not a saved plug-in state: " + o.stateIn);
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }
    applySets (processor, o);

    const int mainIn = input.samples.getNumChannels();
    const int scIn = o.sidechain.isNotEmpty() ? sidechain.samples.getNumChannels() : 0;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses = { mainIn == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(),
                          scIn == 0   ? juce::AudioChannelSet::disabled()
                          : scIn == 1 ? juce::AudioChannelSet::mono()
                                      : juce::AudioChannelSet::stereo() };
    layout.outputBuses = { juce::AudioChannelSet::stereo() };
    if (! processor.setBusesLayout (layout))
        fail ("the plug-in refused the bus layout for these files");

    processor.setNonRealtime (true);
    processor.prepareToPlay (input.rate, o.block);
    const int latency = processor.getLatencySamples();
    const int shift = o.rawLatency ? 0 : latency;
    const int inFrames = input.samples.getNumSamples();
    const auto tailFrames = static_cast<int> (std::round (o.tailSeconds * input.rate));
    const int outFrames = inFrames + tailFrames;
    const int totalFrames = outFrames + shift;

    juce::AudioBuffer<float> output (2, outFrames);
    output.clear();
    const int channels = std::max (2, mainIn + scIn);
    juce::AudioBuffer<float> block (channels, o.block);
    juce::MidiBuffer midi;
    Progress progress (totalFrames);

    for (int pos = 0; pos < totalFrames; pos += o.block)
    {
        const int n = std::min (o.block, totalFrames - pos);
        block.setSize (channels, n, false, false, true);
        block.clear();
        const int avail = juce::jlimit (0, n, inFrames - pos);
        for (int c = 0; c < mainIn && avail > 0; ++c)
            block.copyFrom (c, 0, input.samples, c, pos, avail);
        for (int c = 0; c < scIn && avail > 0; ++c)
            block.copyFrom (mainIn + c, 0, sidechain.samples, c, pos, avail);

        processor.processBlock (block, midi);

        // Drop the first `shift` frames so the output lines up with the input.
        for (int i = 0; i < n; ++i)
        {
            const int at = pos + i - shift;
            if (at >= 0 && at < outFrames)
            {
                output.setSample (0, at, block.getSample (0, i));
                output.setSample (1, at, block.getSample (1, i));
            }
        }
        progress.update (pos + n);
    }

    writeWav (o.files[1], output, input.rate);

    if (o.stateOut.isNotEmpty())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto target = argumentFile (o.stateOut);
        juce::TemporaryFile temp (target);
        if (! temp.getFile().replaceWithData (state.getData(), state.getSize()) || ! temp.overwriteTargetFileWithTemporary())
            fail ("cannot write state file: " + o.stateOut);
    }
    return 0;
}

int run (const juce::StringArray& args)
{
    RenderOptions o;
    juce::String error;
    if (! parseRenderOptions (args, o, error))
        fail (error);

    if (o.help)
    {
        say (renderUsage());
        return 0;
    }
    if (o.version)
    {
        say (juce::String ("orvella-render ") + JucePlugin_VersionString + "\n");
        return 0;
    }
    if (o.demoOut.isNotEmpty())
    {
        const double rate = o.rate.value_or (48000.0);
        writeWav (o.demoOut, makeDemoInput (rate, o.demoSeconds), rate);
        return 0;
    }

    if (o.listParameters)
    {
        OrvellaProcessor processor;
        listParameters (processor);
        return 0;
    }
    if (o.info)
    {
        double rate = 0.0;
        if (o.rate)
            rate = *o.rate;
        else if (! o.files.isEmpty())
            rate = readAudio (o.files[0], "input").rate;
        else
            fail ("--info needs an input file or --rate HZ");
        OrvellaProcessor processor;
        printInfo (processor, rate);
        return 0;
    }
    return render (o);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceRuntime; // parameters and value trees expect it
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    try
    {
        return run (args);
    }
    catch (const Failure& f)
    {
        std::fprintf (stderr, "orvella-render: %s\n", f.message.toRawUTF8());
        return 1;
    }
}
