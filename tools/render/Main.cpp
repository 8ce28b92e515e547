// orvella-render: runs audio through the plug-in's processor offline, the way a
// host would, and writes the result. Streams input, sidechain and output in
// blocks. Single-threaded; everything it creates lives for one run.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

#include "AudioInput.h"
#include "AudioOutput.h"
#include "Automation.h"
#include "DemoInput.h"
#include "Numbers.h"
#include "Options.h"
#include "ParameterText.h"
#include "PluginProcessor.h"
#include "Progress.h"
#include "patches/PresetStore.h"

#ifndef JucePlugin_VersionString
#error "the version comes from the CMake project through the plug-in's definitions"
#endif

namespace
{
using namespace render;

// A failure reported with one line and the exit status of its kind.
struct Failure
{
    // Becomes the process's exit status when main catches the failure.
    int status;
    juce::String message;
};

// For mistakes in what was typed. Throwing unwinds to main, so local files and processors are
// destroyed on the way; noreturn lets functions with a result end in this call.
[[noreturn]] void usageError (const juce::String& message)
{
    throw Failure{ exitUsage, message };
}

// For failures met while working on files or audio, as opposed to a bad command line; they exit
// with their own status.
[[noreturn]] void processingError (const juce::String& message)
{
    throw Failure{ exitProcessing, message };
}

// Set by run once the options are parsed. It silences warn, while main still prints failures.
bool quiet = false;
Progress* activeProgress = nullptr;

void say (const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stdout);
}

void warn (const juce::String& text)
{
    if (quiet)
        return;
    if (activeProgress != nullptr)
        activeProgress->interrupt();
    std::fprintf (stderr, "orvella-render: warning: %s\n", text.toRawUTF8());
}

// Resolves a relative path against the working directory; an absolute path is taken as it is.
juce::File argumentFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The reference belongs to the processor passed in, so a parameter found on one processor must not
// be used to set another.
juce::RangedAudioParameter& parameterFor (OrvellaProcessor& processor, const juce::String& id)
{
    auto* p = processor.apvts.getParameter (id);
    if (p == nullptr)
        usageError ("unknown parameter id: " + id + " (see --list-parameters)");
    return *p;
}

// Gives the value in the parameter's own units, not 0 to 1. The get is valid because the error
// alternative has already thrown.
float readValue (juce::RangedAudioParameter& p, const juce::String& text)
{
    const auto result = readParameterText (p, text);
    if (const auto* e = std::get_if<ParameterTextError> (&result))
        usageError (e->message);
    return std::get<ParameterValue> (result).value;
}

// The host call takes a normalised value, so the real one is converted first: in a linear range of
// 0 to 200, 50 is sent as 0.25.
void setValue (juce::RangedAudioParameter& p, float value)
{
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// Entries are applied in order, so if an id occurs twice the later value stays.
void applySets (OrvellaProcessor& processor, const RenderOptions& o)
{
    for (const auto& [id, text] : o.sets)
    {
        auto& p = parameterFor (processor, id);
        setValue (p, readValue (p, text));
    }
}

// --link ID:LFO[:DEPTH]: the same assignment the editor's link gesture makes;
// the depth belongs to the LFO, so two links may not ask different depths of one.
void applyLinks (OrvellaProcessor& processor, const RenderOptions& o)
{
    // Depths are collected here and set after the loop, so a conflict between two links is found
    // before any depth is changed.
    std::map<int, double> depths;
    for (const auto& link : o.links)
    {
        juce::StringArray parts;
        parts.addTokens (link, ":", "");
        // Reading parts[0] before the size check is fine: StringArray gives an empty string for an
        // index out of range, and the test below then rejects it.
        const auto id = parts[0].trim();
        if (parts.size() < 2 || parts.size() > 3 || id.isEmpty())
            usageError ("--link expects ID:LFO[:DEPTH], got \"" + link + "\"");
        // Called only for its check: an unknown id ends the run here, before it can enter the
        // assignments.
        parameterFor (processor, id);
        const auto lfo = readInteger (parts[1]);
        if (!lfo || *lfo < 1 || *lfo > tolvar::lfo::Bank::maxLfos)
            usageError ("--link: the LFO must be 1 to 4, got \"" + parts[1] + "\" in \"" + link + "\"");
        // The test goes by the id's prefix: an id beginning with lfo2 is refused for LFO 2 but may
        // be moved by LFO 1.
        if (id.startsWith ("lfo" + juce::String (*lfo)))
            usageError ("--link: LFO " + juce::String (*lfo) + " cannot move its own " + id);
        const int n = static_cast<int> (*lfo);
        if (parts.size() == 3)
        {
            const auto depth = readDecimal (parts[2]);
            if (!depth || *depth < -1.0 || *depth > 1.0)
                usageError ("--link: the depth must be a number from -1 to 1, got \"" + parts[2] +
                            "\" in \"" + link + "\"");
            // Repeating the same depth is allowed. Two links to LFO 1 with 0.5 each pass, 0.5 and
            // 0.7 fail, and a link without a depth leaves the LFO's depth as it was.
            if (depths.count (n) > 0 && depths[n] != *depth)
                usageError ("--link: LFO " + juce::String (n) + " given two depths (" +
                            formatNumber (depths[n]) + " and " + formatNumber (*depth) +
                            "); the depth belongs to the LFO");
            depths[n] = *depth;
        }
        // Keyed by parameter id, so a later link for the same parameter replaces the earlier one.
        processor.lfoBank.assignments[id] = n;
    }
    for (const auto& [n, depth] : depths)
        setValue (parameterFor (processor, tolvar::lfo::Bank::pid (n, "Depth")), static_cast<float> (depth));
    // One rebuild after all assignments are entered; without links the bank is left as the state
    // or patch set it.
    if (!o.links.isEmpty())
        processor.lfoBank.rebuild();
}

// Points into the processor it was read for and does not own the parameter, so that processor must
// outlive the list.
struct AutomatedParameter
{
    juce::RangedAudioParameter* parameter;
    Automation path;
};

// Resolves each id and parses its path without changing any parameter; render applies the values
// later. An id given twice is refused, since two paths would overwrite each other in every block.
std::vector<AutomatedParameter> readAutomation (OrvellaProcessor& processor, const RenderOptions& o)
{
    std::vector<AutomatedParameter> list;
    for (const auto& [id, text] : o.automate)
    {
        auto& p = parameterFor (processor, id);
        for (const auto& a : list)
            if (a.parameter == &p)
                usageError ("--automate given twice for " + id);
        juce::String error;
        // The reader hands its error back instead of throwing, so that the message can be prefixed
        // below with the id it belongs to.
        auto path = Automation::parse (
            text,
            [&p] (const juce::String& valueText, juce::String& message) -> std::optional<float>
            {
                const auto result = readParameterText (p, valueText);
                if (const auto* e = std::get_if<ParameterTextError> (&result))
                {
                    message = e->message;
                    return std::nullopt;
                }
                return std::get<ParameterValue> (result).value;
            },
            error);
        if (!path)
            usageError ("--automate " + id + ": " + error);
        list.push_back ({ &p, std::move (*path) });
    }
    return list;
}

void loadState (OrvellaProcessor& processor, const juce::String& path)
{
    const auto file = argumentFile (path);
    juce::MemoryBlock state;
    // The tests run from left to right, so the size is known to be within the limit before the
    // file is loaded. The limit also keeps the casts to int below within range.
    if (!file.existsAsFile() || file.getSize() > 64 * 1024 * 1024 || !file.loadFileAsData (state))
        processingError ("state file not found or unreadable: " + path);
    // setStateInformation returns nothing, so a file that is not a state has to be caught
    // beforehand.
    if (OrvellaProcessor::xmlFromState (state.getData(), static_cast<int> (state.getSize())) == nullptr)
        processingError ("not a saved plug-in state: " + path);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

// The patch store as the editor sets it up: the shipped patches and the links
// hooks, so a patch's links load with it.
struct Patches
{
    // Built on the given processor's parameters and LFO bank, so it must not outlive that
    // processor. The functions here make one for the length of a task and drop it.
    explicit Patches (OrvellaProcessor& processor) : store ("orvella lumen", processor.apvts)
    {
        store.shipped = tolvar::ui::PresetStore::shippedPatches();
        store.attachLinks (processor.lfoBank);
    }
    tolvar::ui::PresetStore store;
};

// The factory patch's position in the store's list, or a usage error naming them.
int factoryIndex (OrvellaProcessor& processor, const juce::String& name)
{
    Patches patches (processor);
    const auto names = patches.store.factoryNames();
    // Case is ignored and spaces around the typed name are dropped. The first match wins, and its
    // position is the index loadFactory takes.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].equalsIgnoreCase (name.trim()))
            return i;
    usageError ("unknown factory patch: \"" + name + "\" (one of: " + names.joinIntoString (", ") + ")");
}

// Loads the factory patch, the patch file or neither. render has already refused the two together,
// so the order of the blocks decides nothing.
void loadPatch (OrvellaProcessor& processor, const RenderOptions& o)
{
    if (o.factory.isNotEmpty())
    {
        Patches patches (processor);
        const int index = factoryIndex (processor, o.factory);
        // The first name in the list stands for the initial patch, which the store loads through a
        // call of its own.
        if (index == 0)
            patches.store.loadInit();
        else
            patches.store.loadFactory (index);
    }
    if (o.patch.isNotEmpty())
    {
        const auto file = argumentFile (o.patch);
        if (!file.existsAsFile())
            processingError ("patch file not found: " + o.patch);
        if (file.getSize() > 16 * 1024 * 1024)
            processingError ("patch file is larger than 16 MB: " + o.patch);
        const auto text = file.loadFileAsString();
        const auto xml = juce::parseXML (text);
        // Parsed here only to check that it is XML with the expected root tag; the store is then
        // given the text itself and can still refuse it.
        if (xml == nullptr || !xml->hasTagName ("orvella"))
            processingError ("not a patch file: " + o.patch);
        Patches patches (processor);
        if (!patches.store.loadText (file.getFileNameWithoutExtension(), text))
            processingError ("not a patch file: " + o.patch);
    }
}

// Writes to a temporary file first and replaces the target only when that is complete, so a failed
// write leaves an existing state file as it was.
void saveState (OrvellaProcessor& processor, const juce::String& path)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto target = argumentFile (path);
    juce::TemporaryFile temp (target);
    if (!temp.getFile().replaceWithData (state.getData(), state.getSize()) ||
        !temp.overwriteTargetFileWithTemporary())
        processingError ("cannot write state file: " + path);
}

void listParameters (OrvellaProcessor& processor)
{
    say ("index\tid\tname\tminimum\tmaximum\tdefault\tdefault text\taccepts\n");
    int index = 0;
    for (auto* param : processor.getParameters())
    {
        // Parameters without a range are skipped before the index is counted up, so the printed
        // numbers have no gaps.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (param);
        if (p == nullptr)
            continue;
        const auto& range = p->getNormalisableRange();
        // getDefaultValue is normalised. The number column needs it converted to real units, while
        // getText below takes it as it is.
        const float def = range.convertFrom0to1 (p->getDefaultValue());
        say (juce::String (index++) + "\t" + p->paramID + "\t" + p->getName (1024) + "\t" +
             formatNumber (range.start) + "\t" + formatNumber (range.end) + "\t" + formatNumber (def) + "\t" +
             p->getText (p->getDefaultValue(), 1024) + "\t" + acceptedTexts (*p) + "\n");
    }
}

void printInfo (OrvellaProcessor& processor, double rate)
{
    // Preparing comes first so that the latency and tail printed are those for this rate.
    processor.prepareToPlay (rate, 512);
    say ("sample-rate: " + formatNumber (rate) + "\n");
    say ("latency: " + juce::String (processor.getLatencySamples()) + "\n");
    say ("tail: " + formatNumber (processor.getTailLengthSeconds()) + "\n");
    say ("buses: input \"Input\" stereo or mono, sidechain \"Sidechain\" mono or stereo (off unless given), "
         "output \"Output\" stereo\n");
}

// Turns an InputError into a Failure, so callers outside a try block still end with one line and
// the processing status. role is passed on to openAudioInput.
std::unique_ptr<AudioInput> openInput (const juce::String& path, const char* role)
{
    try
    {
        return openAudioInput (path, role);
    }
    catch (const InputError& e)
    {
        processingError (e.message);
    }
}

// Runs one whole render: checks the command line, sets up the processor, opens the inputs and the
// output, then feeds blocks until input, tail and latency are through. Each failure leaves by an
// exception before finish(), so no incomplete file appears under the output's name.
int render (const RenderOptions& o)
{
    if (o.files.size() != 2)
        usageError (o.files.size() < 2 ? juce::String ("need an input and an output file (see --help)")
                                       : "too many file arguments: " + o.files.joinIntoString (" "));
    if (o.files[0] == "-" && o.sidechain == "-")
        usageError ("only one of the input and the sidechain can be standard input");
    // Audio streams never come from or go to a person's terminal.
    if ((o.files[0] == "-" || o.sidechain == "-") && isatty (STDIN_FILENO) != 0)
        usageError ("standard input is a terminal; pipe a WAV stream into - or name a file");
    if (o.files[1] == "-" && isatty (STDOUT_FILENO) != 0)
        usageError ("standard output is a terminal; pipe - into a program or name a file");
    juce::String error;
    // Settled before any processor exists, so an unusable name or depth costs no work.
    const auto choice = outputChoiceFor (o.files[1], o.bits, error);
    if (!choice)
        usageError (error);

    // Everything typed is checked before any file is touched.
    OrvellaProcessor processor;
    // Read against the real processor, not the scratch one below, because the list keeps pointers
    // to its parameters.
    auto automation = readAutomation (processor, o);
    {
        // A scratch processor takes the --set and --link options first, so their
        // errors are usage errors even when a state file would fail later.
        OrvellaProcessor check;
        if (o.patch.isNotEmpty() && o.factory.isNotEmpty())
            usageError ("--patch and --factory both given; pick one");
        // The index is not needed here; the call is made for the usage error it raises on an
        // unknown name.
        if (o.factory.isNotEmpty())
            factoryIndex (check, o.factory);
        applySets (check, o);
        applyLinks (check, o);
    }

    // Later steps override earlier ones: saved state, then patch, then --set, then --link, then
    // automation at time zero. Changing this order changes which value wins.
    if (o.stateIn.isNotEmpty())
        loadState (processor, o.stateIn);
    loadPatch (processor, o);
    applySets (processor, o);
    applyLinks (processor, o);
    for (const auto& a : automation)
        setValue (*a.parameter, a.path.valueAt (0.0));

    auto input = openInput (o.files[0], "input");
    // Reports a header that claims more than the file holds, say 48000 samples against 40000,
    // unless the input says it may end early. The render then uses the real length.
    if (input->length() && input->claimedLength() && *input->claimedLength() > *input->length() &&
        !input->mayEndEarly())
        warn ("input holds " + juce::String (*input->length()) + " samples, not the " +
              juce::String (*input->claimedLength()) + " its header claims; rendering those");
    std::unique_ptr<AudioInput> sidechain;
    if (o.sidechain.isNotEmpty())
    {
        sidechain = openInput (o.sidechain, "sidechain");
        // Allows half a hertz for rounding in the headers: 48000 and 48000.4 match, 44100 and
        // 48000 do not.
        if (std::abs (sidechain->rate() - input->rate()) > 0.5)
            processingError ("sidechain rate " + formatNumber (sidechain->rate()) +
                             " Hz differs from the input's " + formatNumber (input->rate()) + " Hz");
        // Possible here only when both lengths are known. Where one is a stream, the comparison
        // waits until the loop has found its end.
        if (input->length() && sidechain->length() && *input->length() != *sidechain->length())
            processingError ("sidechain length " + juce::String (*sidechain->length()) +
                             " samples differs from the input's " + juce::String (*input->length()));
    }
    else
    {
        // Only meta, wavefolder and bit crusher take a carrier; any value the
        // automation gives counts.
        auto valuesOf = [&] (const char* id)
        {
            auto& p = parameterFor (processor, id);
            // Starts from the value now in force, after state, patch, sets and automation at zero,
            // then adds each breakpoint of the parameter's own path.
            std::vector<float> values{ p.convertFrom0to1 (p.getValue()) };
            for (const auto& a : automation)
                if (a.parameter == &p)
                    for (const auto& b : a.path.points())
                        values.push_back (b.value);
            return values;
        };
        const auto sources = valuesOf ("source"), modes = valuesOf ("mode");
        const bool sidechainCarrier =
            std::any_of (sources.begin(), sources.end(), [] (float v) { return v > 0.5f; });
        const bool carrierMode = std::any_of (modes.begin(), modes.end(),
                                              [] (float v)
                                              {
                                                  // The value is a float, so it is rounded to the
                                                  // nearest mode number before comparing: 3.6 counts
                                                  // as 4.
                                                  const int m = static_cast<int> (std::lround (v));
                                                  return m == 0 || m == 4 || m == 5;
                                              });
        if (sidechainCarrier && carrierMode)
            warn ("the carrier source is the sidechain but no --sidechain was given: the carrier is silent");
    }

    const double rate = input->rate();
    const int mainIn = input->channels();
    const int scIn = sidechain != nullptr ? sidechain->channels() : 0;
    juce::AudioProcessor::BusesLayout layout;
    // The order of the buses fixes the order of channels in the block: main input first, sidechain
    // after it. No sidechain means a disabled bus, not a silent one.
    layout.inputBuses = { mainIn == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(),
                          scIn == 0   ? juce::AudioChannelSet::disabled()
                          : scIn == 1 ? juce::AudioChannelSet::mono()
                                      : juce::AudioChannelSet::stereo() };
    layout.outputBuses = { juce::AudioChannelSet::stereo() };
    if (!processor.setBusesLayout (layout))
        processingError ("the plug-in refused the bus layout for these files");

    // Bus layout and offline mode are set before prepareToPlay, so that the processor prepares for
    // the setup it will really run with.
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, o.block);
    // Read after preparing, when the latency for this rate and block size is settled. With
    // rawLatency nothing is dropped and the delay stays in the output.
    const int shift = o.rawLatency ? 0 : processor.getLatencySamples();
    const auto tailFrames = static_cast<juce::int64> (std::round (o.tailSeconds * rate));
    // Leaves out the latency, since those frames are dropped: 48000 input frames and a 0.5 second
    // tail at 48000 Hz give 72000. Stays empty for a stream of unknown length.
    std::optional<juce::int64> outFrames;
    if (input->length())
        outFrames = *input->length() + tailFrames;

    std::unique_ptr<AudioOutput> output;
    try
    {
        // Opened only after the inputs and the bus layout have been accepted, so a refusal there
        // starts no output.
        output = openAudioOutput (o.files[1], *choice, rate, outFrames);
    }
    catch (const OutputError& e)
    {
        processingError (e.message);
    }

    // Input and output share one buffer, so it needs room for the larger side: a mono input alone
    // still takes two channels for the stereo result.
    const int channels = std::max (2, mainIn + scIn);
    juce::AudioBuffer<float> block (channels, o.block);
    juce::AudioBuffer<float> sideBlock (std::max (1, scIn), o.block);
    juce::MidiBuffer midi;
    // The total includes the latency because update is given frames fed to the processor, not
    // frames written.
    Progress progress (!o.quiet && (o.progress || isatty (STDERR_FILENO) != 0), isatty (STDERR_FILENO) != 0,
                       rate, outFrames ? std::optional<juce::int64> (*outFrames + shift) : std::nullopt);
    activeProgress = &progress;

    // pos counts frames fed to the processor; the input ends at inFrames (known
    // from the start for files, found at its end for a stream).
    std::optional<juce::int64> inFrames = input->length();
    // Counts frames handed to the output, so it lags behind pos by the latency.
    juce::int64 written = 0;
    try
    {
        for (juce::int64 pos = 0;; pos += o.block)
        {
            if (inFrames && pos >= *inFrames + tailFrames + shift)
                break;
            // Parameters are set once per block, to the path's value at the block's first frame.
            // At 48000 Hz with blocks of 512 they step about every 10.7 ms, so a smaller block
            // follows the path more closely.
            for (const auto& a : automation)
                setValue (*a.parameter, a.path.valueAt (static_cast<double> (pos) / rate));

            const int n = o.block;
            // processBlock leaves its output in this buffer. Without clearing, the tail and the
            // rest of a short read would feed old output back in instead of silence.
            block.clear();
            int got = 0;
            if (!inFrames || pos < *inFrames)
            {
                got = input->read (block.getArrayOfWritePointers(), n);
                if (got < n && inFrames && pos + got < *inFrames)
                    warn ("input holds " + juce::String (pos + got) + " samples, not the " +
                          juce::String (*input->claimedLength()) + " its header claims; rendering those");
                // A short read marks the end. With 1000 frames and blocks of 512, the second read
                // gives 488 and inFrames becomes 1000; a stream ending exactly on a block boundary
                // is noticed by a read of 0.
                if (got < n)
                    inFrames = pos + got;
                if (sidechain != nullptr && got > 0)
                {
                    // Asks for as many frames as the input gave, which keeps the two in step and
                    // makes a sidechain that runs out first show up here.
                    const int sideGot = sidechain->read (sideBlock.getArrayOfWritePointers(), got);
                    if (sideGot < got)
                        processingError ("sidechain length " + juce::String (pos + sideGot) +
                                         " samples is shorter than the input");
                    // Places the sidechain behind the main channels: with a stereo input, a mono
                    // sidechain lands in channel 2.
                    for (int c = 0; c < scIn; ++c)
                        block.copyFrom (mainIn + c, 0, sideBlock, c, 0, got);
                }
            }

            // The last block may be short: the host gives the processor only what remains.
            int frames = n;
            // For 1000 input frames, no tail and a latency of 64, 1064 frames are fed: blocks of
            // 512, 512 and 40.
            if (inFrames)
                frames = static_cast<int> (std::min<juce::int64> (n, *inFrames + tailFrames + shift - pos));
            // Reached when a stream's end is found in this very pass and neither tail nor latency
            // is left to run.
            if (frames <= 0)
                break;
            // Refers to the block's own samples without copying, so the processor sees the shorter
            // length and its result is read back through the same view.
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, frames);
            processor.processBlock (view, midi);

            // Drop the first `shift` frames so the output lines up with the input.
            const auto from = std::max<juce::int64> (0, shift - pos);
            const auto end = inFrames ? *inFrames + tailFrames : std::numeric_limits<juce::int64>::max();
            const auto count = std::min<juce::int64> (frames - from, end - written);
            if (count > 0)
            {
                output->write (view.getReadPointer (0, static_cast<int> (from)),
                               view.getReadPointer (1, static_cast<int> (from)), static_cast<int> (count));
                written += count;
            }
            progress.update (pos + frames);
        }
        // A sidechain of unknown length was read only as far as the input went, so one more frame
        // is requested to see whether it goes on.
        if (sidechain != nullptr && !sidechain->length())
        {
            float extra[2] = {};
            float* extraPtrs[2] = { extra, extra + 1 };
            if (sidechain->read (extraPtrs, 1) > 0)
                processingError ("sidechain stream is longer than the input's " + juce::String (*inFrames) +
                                 " samples");
        }
        // Covers an input stream beside a sidechain file, where the input's length was not known
        // before the loop.
        if (sidechain != nullptr && sidechain->length() && *inFrames != *sidechain->length())
            processingError ("sidechain length " + juce::String (*sidechain->length()) +
                             " samples differs from the input's " + juce::String (*inFrames));
        // Thrown before finish(), so an empty input leaves no file holding only a tail.
        if (*inFrames == 0)
            processingError ("input has no samples");
        output->finish();
    }
    catch (const OutputError& e)
    {
        processingError (e.message);
    }
    catch (const InputError& e)
    {
        processingError (e.message);
    }
    progress.interrupt();
    activeProgress = nullptr;

    // Saved after the run, so automated parameters are stored with the values of the last block.
    // The audio is already complete, and a failure here does not undo it.
    if (o.stateOut.isNotEmpty())
        saveState (processor, o.stateOut);
    return exitSuccess;
}

// Carries out the first request that matches, in the order below, and returns the exit status.
// With --help and --version together only the help is printed; a render is what remains when
// nothing else was asked for.
int run (const juce::StringArray& args)
{
    RenderOptions o;
    juce::String error;
    if (!parseOptions (args, o, error))
        usageError (error);
    quiet = o.quiet;

    if (o.help)
    {
        say (usageText());
        return exitSuccess;
    }
    if (o.man)
    {
        say (manPage (JucePlugin_VersionString));
        return exitSuccess;
    }
    if (o.version)
    {
        say (juce::String ("orvella-render ") + JucePlugin_VersionString + "\n");
        return exitSuccess;
    }
    if (o.demoOut.isNotEmpty())
    {
        const double rate = o.rate.value_or (48000.0);
        juce::String choiceError;
        const auto choice = outputChoiceFor (o.demoOut, o.bits, choiceError);
        if (!choice)
            usageError (choiceError);
        // The phrase knows its length before a sample is written, so the output can be given an
        // exact frame count, even as a stream.
        DemoPhrase demo (rate, o.demoSeconds);
        try
        {
            auto out = openAudioOutput (o.demoOut, *choice, rate, demo.length());
            std::vector<float> left (4096), right (4096);
            // next returns 0 at the end, which stops the loop. A phrase of 10000 frames comes as
            // 4096, 4096 and 1808.
            while (const int n = demo.next (left.data(), right.data(), 4096))
                out->write (left.data(), right.data(), n);
            out->finish();
        }
        catch (const OutputError& e)
        {
            processingError (e.message);
        }
        return exitSuccess;
    }
    if (o.listPatches)
    {
        OrvellaProcessor processor;
        Patches patches (processor);
        say (patches.store.factoryNames().joinIntoString ("\n") + "\n");
        return exitSuccess;
    }
    if (o.listParameters)
    {
        OrvellaProcessor processor;
        listParameters (processor);
        return exitSuccess;
    }
    if (o.info)
    {
        double rate = 0.0;
        // A given rate comes first, and the file is then not opened at all. Otherwise the file is
        // opened just for its rate and closed again at the end of the statement.
        if (o.rate)
            rate = *o.rate;
        else if (!o.files.isEmpty())
            rate = openInput (o.files[0], "input")->rate();
        else
            usageError ("--info needs an input file or --rate HZ");
        OrvellaProcessor processor;
        printInfo (processor, rate);
        return exitSuccess;
    }
    return render (o);
}
} // namespace

int main (int argc, char* argv[])
{
    // A closed pipe downstream is a failed write, reported, not a silent death.
    std::signal (SIGPIPE, SIG_IGN);
    // Declared outside the try block, so it exists before the first processor and is destroyed
    // after everything run creates, even when an exception unwinds.
    juce::ScopedJuceInitialiser_GUI juceRuntime; // parameters and value trees expect it
    juce::StringArray args;
    // Starts at 1 to skip the program's name. Decoding as UTF-8 keeps file and patch names with
    // accents intact.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    try
    {
        return run (args);
    }
    catch (const Failure& f)
    {
        if (activeProgress != nullptr)
            activeProgress->interrupt();
        std::fprintf (stderr, "orvella-render: %s\n", f.message.toRawUTF8());
        return f.status;
    }
    catch (const std::exception& e)
    {
        // Out of memory or a library's own failure: still one line and status 2.
        if (activeProgress != nullptr)
            activeProgress->interrupt();
        std::fprintf (stderr, "orvella-render: rendering failed: %s\n", e.what());
        return exitProcessing;
    }
}
