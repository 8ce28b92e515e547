/*
 * Turns each host block into dry/wet audio: the inputs are routed to an engine running at its own
 * rate behind a rate bridge, and the output stage mixes the wet result with the untouched input.
 * Parameters are read through the glide held by the LFO bank, so every reader needs slots that
 * match its current registrations. prepareToPlay sizes the buffers that processBlock relies on and
 * must come first, which is why the constructor calls it too. The state functions store
 * parameters, LFO links and the editor's width and pages as one XML document, and check whatever
 * comes back before it replaces anything.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "util/BoundedXml.h"
#include "util/ParameterTreeCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumen/vector/WideLanes.h"

#if LUMEN_WIDE
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The longest step taken while a glide or a linked LFO is moving, since settings are rebuilt once
// per step. It is also the smallest block the buffers are prepared for.
constexpr int kChunk = fenn::OutputStage::maxChunk;
// The editor's width range; a stored width outside it is brought inside.
constexpr int kMinEditorWidth = 420, kMaxEditorWidth = 1400;

// LV2 hosts may leave an optional port unconnected, and the framework's LV2
// wrapper copies from every input port regardless; there the sidechain is
// declared enabled, which makes its ports ones the host must connect.
bool sidechainOnByDefault()
{
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_LV2;
}

// The Standalone app's player feeds the main input only, so there the main input
// takes four channels: the third and fourth are the sidechain pair, picked in the
// app's audio settings (or connected in JACK).
juce::AudioChannelSet mainInputSet()
{
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone
               ? juce::AudioChannelSet::discreteChannels (4)
               : juce::AudioChannelSet::stereo();
}

#if LUMEN_WIDE
// The track in mono into both engine inputs, eight samples a step: the same
// sum and halving as the loop that finishes the chunk.
LUMEN_WIDE_TARGET int monoMix8 (const float* l, const float* r, int n, float* c0, float* c1) noexcept
{
    // Only whole groups of eight are done and their count is returned, so the caller's loop must
    // finish the rest: n = 20 returns 16 and leaves four samples. Loads and stores are the
    // unaligned kind because the pointers start at arbitrary offsets.
    const __m256 half = _mm256_set1_ps (0.5f);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 mono = _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (l + i), _mm256_loadu_ps (r + i)), half);
        _mm256_storeu_ps (c0 + i, mono);
        _mm256_storeu_ps (c1 + i, mono);
    }
    return i;
}
#endif

#if LUMEN_WIDE
// The track in mono and the sidechain's mean (of none, one or two channels,
// summed from +0) eight samples a step, with the operations of the loop that
// finishes the chunk.
LUMEN_WIDE_TARGET int carrierMix8 (const float* l, const float* r, const float* sc0, const float* sc1, float scale,
                                   int n, float* trackTo, float* sidechainTo) noexcept
{
    // The caller passes the scale that makes the sum a mean. Null sidechain pointers are skipped,
    // so with neither present the sidechain output is plain silence. As above, the return value is
    // where the remaining samples begin.
    const __m256 half = _mm256_set1_ps (0.5f), factor = _mm256_set1_ps (scale);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m256 sc = _mm256_setzero_ps();
        if (sc0 != nullptr)
            sc = _mm256_add_ps (sc, _mm256_loadu_ps (sc0 + i));
        if (sc1 != nullptr)
            sc = _mm256_add_ps (sc, _mm256_loadu_ps (sc1 + i));
        _mm256_storeu_ps (trackTo + i,
                          _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (l + i), _mm256_loadu_ps (r + i)), half));
        _mm256_storeu_ps (sidechainTo + i, _mm256_mul_ps (sc, factor));
    }
    return i;
}
#endif

// Parameters arrive as floats, and a bare cast would truncate 1.9999 to 1; rounding gives 2.
// Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway (float x) noexcept
{
    return static_cast<int> (std::round (x));
}

} // namespace

OrvellaProcessor::OrvellaProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", mainInputSet(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), sidechainOnByDefault())),
      apvts (*this, nullptr, "orvella", fenn::params::createLayout()),
      lfoBank (apvts, tolvar::lfo::Bank::maxLfos)
{
    // Knobs glide; pitch and fine step in whole units and are left alone.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! ranged->isDiscrete() && ! ranged->isBoolean() && ranged->getNormalisableRange().interval < 0.999f)
                lfoBank.glide().addContinuous (apvts.getRawParameterValue (ranged->paramID));

    // Handles are looked up once here, so the audio thread reads values through pointers and never
    // searches by name.
    modeHandle = handle ("mode");
    sourceHandle = handle ("source");
    oscShapeHandle = handle ("oscShape");
    pitchHandle = handle ("pitch");
    fineHandle = handle ("fine");
    swapHandle = handle ("swap");
    dryWetHandle = handle ("dryWet");
    volumeHandle = handle ("volume");
    limitHandle = handle ("limit");
    for (int m = 0; m < fenn::params::numModes; ++m)
    {
        const auto& def = fenn::params::modeDef (m);
        for (int k = 0; k < def.knobCount && k < 4; ++k)
            knobHandles[m][k] = handle (def.knobs[k].id);
        // A null handle marks a mode without a type choice; buildSettings tests for it and uses
        // type 0.
        typeHandles[m] = def.choiceId != nullptr ? handle (def.choiceId) : nullptr;
    }

    // Structural choices change only behind the wet fade.
    auto& glide = lfoBank.glide();
    for (auto h : { modeHandle, sourceHandle, oscShapeHandle, swapHandle })
        glide.addSwitch (h);
    for (auto h : typeHandles)
        if (h != nullptr)
            glide.addSwitch (h);

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            apvts.addParameterListener (ranged->paramID, this);
    glide.watch (&parameterChanges);

    // Slots are looked up only after every continuous value and switch above has been registered,
    // and prepareToPlay follows so that latency and buffers are valid before the host's first
    // call.
    findSlots();
    prepareToPlay (hostRate, 512);
}

OrvellaProcessor::~OrvellaProcessor()
{
    // Mirrors the registration loop in the constructor. The parameter tree is a member and
    // outlives this body, so it must not keep a pointer to a listener that is being destroyed.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            apvts.removeParameterListener (ranged->paramID, this);
}

// Pairs each handle with its slot in the glide. Slots hold only for one registration count, which
// is stored last; processBlock compares it with the current count and calls this again when they
// differ.
void OrvellaProcessor::findSlots() noexcept
{
    const auto& glide = lfoBank.glide();
    auto read = [&glide] (Handle h) { return Read { h, glide.slotOf (h) }; };
    reads.mode = read (modeHandle);
    reads.source = read (sourceHandle);
    reads.oscShape = read (oscShapeHandle);
    reads.pitch = read (pitchHandle);
    reads.fine = read (fineHandle);
    reads.swap = read (swapHandle);
    reads.dryWet = read (dryWetHandle);
    reads.volume = read (volumeHandle);
    reads.limit = read (limitHandle);
    for (int m = 0; m < fenn::params::numModes; ++m)
    {
        for (int k = 0; k < 4; ++k)
            reads.knobs[m][k] = read (knobHandles[m][k]);
        reads.types[m] = read (typeHandles[m]);
    }
    readsFor = glide.registrations();
}

// Gives the parameter's live value, owned by the parameter tree, or null when no parameter has
// this id.
OrvellaProcessor::Handle OrvellaProcessor::handle (const char* id) const
{
    return apvts.getRawParameterValue (id);
}

int OrvellaProcessor::latencyFor (double sampleRate)
{
    return fenn::RateBridge::latencyFor (sampleRate);
}

void OrvellaProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // A host may pass a rate of zero before it knows the real one; 48000 then stands in, so the
    // divisions by the rate here and in processBlock stay valid.
    const double sr = sampleRate > 1.0 ? sampleRate : 48000.0;
    // A host that announces 64 samples still gets room for a full chunk. Blocks longer than
    // announced are also fine, as processBlock splits them into runs that fit.
    const int block = std::max (maximumBlockSize, kChunk);

    bridge.prepare (sr, block);
    engine.reset();

    const int latency = latencyFor (sr);
    if (latency != getLatencySamples())
        setLatencySamples (latency);

    // Long enough for one engine block to flush at this rate.
    lfoBank.glide().setHoldSamples (
        static_cast<int> (std::ceil (static_cast<double> (lumen::kBlockSize) * sr / fenn::RateBridge::engineRate)) + 32);

    // Holds the wet signal of one run. runLength records this capacity, and no run in processBlock
    // may exceed it.
    scratch.setSize (2, block);
    scratch.clear();
    runLength = block;

    // The stage starts from the current parameter values, with percent turned into a fraction: 25
    // gives 0.25. A missing handle counts as fully wet and a volume of 0.
    outputStage.prepare (
        sr, latency, juce::jlimit (0.0f, 1.0f, (dryWetHandle != nullptr ? dryWetHandle->load() : 100.0f) / 100.0f),
        volumeGain (volumeHandle != nullptr ? volumeHandle->load() : 0.0f));

    hostRate = sr;
}

// The output must be stereo, the main input mono or stereo, and the sidechain absent, disabled,
// mono or stereo. processBlock copes with each of these combinations.
bool OrvellaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    const auto in = layouts.getMainInputChannelSet();
    // Only the channel count is compared, so any four-channel set is accepted in the Standalone,
    // not just the discrete one declared as default.
    const bool standaloneQuad = wrapperType == wrapperType_Standalone && in.size() == 4;
    if (in != juce::AudioChannelSet::stereo() && in != juce::AudioChannelSet::mono() && ! standaloneQuad)
        return false;
    if (layouts.inputBuses.size() > 1)
    {
        const auto sc = layouts.getChannelSet (true, 1);
        if (! sc.isDisabled() && sc != juce::AudioChannelSet::mono() && sc != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

// Takes a snapshot of the parameters for the engine. Structural choices go through heldValueOf,
// the values that may move gradually through valueOf; mixing them up would let a choice change
// outside the wet fade.
fenn::EngineSettings OrvellaProcessor::buildSettings() const noexcept
{
    fenn::EngineSettings s;
    // The mode indexes the tables below, so it is clamped before use.
    s.mode = juce::jlimit (0, fenn::params::numModes - 1, roundHalfAway (heldValueOf (reads.mode)));
    const auto& def = fenn::params::modeDef (s.mode);
    // Percent becomes a fraction, so 50 gives 0.5. Knobs the mode does not define are set to 0 and
    // their handles are never read.
    for (int k = 0; k < 4; ++k)
        s.knobs[k] = k < def.knobCount ? valueOf (reads.knobs[s.mode][k]) / 100.0f : 0.0f;
    s.type = reads.types[s.mode].handle != nullptr ? roundHalfAway (heldValueOf (reads.types[s.mode])) : 0;
    s.oscillatorOn = heldValueOf (reads.source) < 0.5f;
    s.oscillatorShape = roundHalfAway (heldValueOf (reads.oscShape));
    // Fine counts hundredths of a pitch step: pitch 57 with fine -25 gives 56.75.
    s.note = valueOf (reads.pitch) + valueOf (reads.fine) / 100.0f;
    return s;
}

// Fills c0 and c1 from index 0 with n samples read from offset onwards. It serves the two routings
// that need a mix; leftAndRight bypasses it and hands the inputs to the bridge directly.
void OrvellaProcessor::routeInputs (const float* inL, const float* inR, const float* const* sidechain,
                                    int sidechainChannels, fenn::Routing routing, int offset, int n, float* c0,
                                    float* c1) noexcept
{
    if (routing == fenn::Routing::carrierAndModulator)
    {
        // Normally the sidechain goes to the first engine input and the track to the second; swap
        // exchanges the destinations, so the mixing loops need no branch for it.
        const bool swapped = heldValueOf (reads.swap) > 0.5f;
        const float scScale = sidechainChannels > 1 ? 1.0f / static_cast<float> (sidechainChannels) : 1.0f;
        float* const trackTo = swapped ? c0 : c1;
        float* const sidechainTo = swapped ? c1 : c0;
        // The offset is already included in these two pointers, so they are indexed with i alone,
        // while inL and inR still need offset + i.
        const float* const sc0 = sidechainChannels > 0 ? sidechain[0] + offset : nullptr;
        const float* const sc1 = sidechainChannels > 1 ? sidechain[1] + offset : nullptr;
        // The index carries on through all the loops, each taking what the previous one left. With
        // n = 31 the wide loop stops at 24, the four-wide loop at 28, and the last loop does three
        // samples.
        int i = 0;
#if LUMEN_WIDE
        if (lumen::simd::WideLanes())
            i = carrierMix8 (inL + offset, inR + offset, sc0, sc1, scScale, n, trackTo, sidechainTo);
#endif
#if defined(__SSE2__)
        const __m128 half = _mm_set1_ps (0.5f), scale = _mm_set1_ps (scScale);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 track = _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (inL + offset + i), _mm_loadu_ps (inR + offset + i)), half);
            __m128 sc = _mm_setzero_ps();
            if (sc0 != nullptr)
                sc = _mm_add_ps (sc, _mm_loadu_ps (sc0 + i));
            if (sc1 != nullptr)
                sc = _mm_add_ps (sc, _mm_loadu_ps (sc1 + i));
            _mm_storeu_ps (trackTo + i, track);
            _mm_storeu_ps (sidechainTo + i, _mm_mul_ps (sc, scale));
        }
#endif
        // The sum starts from +0, as a -0 sidechain sample becomes +0 here.
        for (; i < n; ++i)
        {
            const int j = offset + i;
            float sc = 0.0f;
            if (sc0 != nullptr)
                sc += sc0[i];
            if (sc1 != nullptr)
                sc += sc1[i];
            trackTo[i] = (inL[j] + inR[j]) * 0.5f;
            sidechainTo[i] = sc * scScale;
        }
    }
    else
    {
        int i = 0;
#if LUMEN_WIDE
        if (lumen::simd::WideLanes())
            i = monoMix8 (inL + offset, inR + offset, n, c0, c1);
#endif
        for (; i < n; ++i)
            c0[i] = c1[i] = (inL[offset + i] + inR[offset + i]) * 0.5f;
    }
}

// Works in place: the output pointers are channels 0 and 1 of the same buffer that holds the
// inputs. Each run therefore reads its inputs before its output is written, and runs go strictly
// forward. With a mono main input even the sidechain's first channel can share channel 1 with the
// right output.
void OrvellaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        return;

    const int bufferChannels = buffer.getNumChannels();
    const int mainInputs = std::min (getMainBusNumInputChannels(), bufferChannels);
    // Two channels are needed for the stereo output and at least one for the input; otherwise the
    // block becomes silence.
    if (bufferChannels < 2 || mainInputs < 1)
    {
        buffer.clear();
        return;
    }
    const float* inL = buffer.getReadPointer (0);
    // A mono input serves as both sides, so the mono mix (l + r) * 0.5 returns it at its original
    // level.
    const float* inR = mainInputs > 1 ? buffer.getReadPointer (1) : inL;

    const float* sidechain[2] = { nullptr, nullptr };
    int sidechainChannels = 0;
    if (getBusCount (true) > 1)
    {
        auto* bus = getBus (true, 1);
        // A disabled bus counts as no sidechain. Channels the buffer does not really contain are
        // skipped below, and those found are packed from index 0, as routeInputs expects.
        const int count = bus != nullptr && bus->isEnabled() ? std::min (bus->getNumberOfChannels(), 2) : 0;
        for (int c = 0; c < count; ++c)
        {
            const int index = getChannelIndexInProcessBlockBuffer (true, 1, c);
            if (index >= 0 && index < bufferChannels)
                sidechain[sidechainChannels++] = buffer.getReadPointer (index);
        }
    }
    if (sidechainChannels == 0 && mainInputs >= 4)
    {
        // The Standalone's third and fourth inputs.
        sidechain[0] = buffer.getReadPointer (2);
        sidechain[1] = buffer.getReadPointer (3);
        sidechainChannels = 2;
    }
    sidechainConnected.store (sidechainChannels > 0);

    float* outL = buffer.getWritePointer (0);
    float* outR = buffer.getWritePointer (1);

    // These values stand when the host offers no play head or leaves a field out.
    double bpm = 120.0, ppq = 0.0;
    bool playing = false;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
        {
            bpm = position->getBpm().orFallback (120.0);
            ppq = position->getPpqPosition().orFallback (0.0);
            playing = position->getIsPlaying();
        }

    // Comes before the slot check and the route count, so registrations changed by this call are
    // met with fresh slots before the first value is read.
    lfoBank.takeOverLinks();
    if (readsFor != lfoBank.glide().registrations())
        findSlots();
    const bool limiterOn = valueOf (reads.limit) > 0.5f;
    auto& glide = lfoBank.glide();

    // Unlinked LFOs move only what the editor draws, and once per block is
    // plenty for that. A resting glide stays at rest through the block
    // (hosts set parameters between blocks), and with neither moving, the
    // chunks' settings are all the first one's, and the rest of the block
    // runs through the bridge and the output stage in one go (as far as they
    // were prepared for).
    const bool lfosMoveSound = lfoBank.activeRouteCount() > 0;
    fenn::EngineSettings settings;
    // The step is added after the body has run, so it includes any enlargement of n made inside
    // the loop.
    for (int offset = 0, n = 0; offset < numSamples; offset += n)
    {
        n = std::min (kChunk, numSamples - offset);

        const bool settled = offset > 0 && glide.isResting() && ! lfosMoveSound;
        if (! settled)
        {
            // The first chunk advances the glide even at rest, to pick up parameters set since the
            // last block; later chunks advance it only while it moves.
            if (offset == 0 || ! glide.isResting())
                glide.advance (n, hostRate);
            // The beat position is moved on to the chunk's start: 4800 samples at 48000 Hz and 120
            // bpm are 0.1 s, which is 0.2 beats.
            if (lfosMoveSound)
                lfoBank.advance (n, hostRate, ppq + (offset / hostRate) * bpm / 60.0, bpm, playing);
            else if (offset == 0)
                lfoBank.advance (numSamples, hostRate, ppq, bpm, playing);
            settings = buildSettings();
        }
        // For example, 2048 samples with a runLength of 512 take four runs instead of many chunks.
        // The test comes after the advance, so a glide that has just come to rest already frees
        // the rest of the block.
        if (glide.isResting() && ! lfosMoveSound)
            n = std::min (numSamples - offset, runLength);
        auto callback = [this, &settings, &glide] (const float* in0, const float* in1, float* out0, float* out1, int m) {
            fenn::engineCallback (engine, settings, glide.previousSwitchGain(), glide.switchGain(), in0, in1, out0, out1, m);
        };
        // The main inputs go to the bridge as they stand; mixes of them are
        // written straight into its input.
        const fenn::Routing routing = fenn::routingOf (fenn::modeAt (settings.mode));
        bool wetMono = false; // the right wet channel is the left one and was not written
        if (routing == fenn::Routing::leftAndRight)
            wetMono = bridge.process (inL + offset, inR + offset, scratch.getWritePointer (0),
                                      scratch.getWritePointer (1), n, callback);
        else
        {
            float* engineIn0 = nullptr;
            float* engineIn1 = nullptr;
            // The bridge lends its own input buffers here; both must be filled with n samples
            // before processWritten is called.
            bridge.inputRoom (n, engineIn0, engineIn1);
            routeInputs (inL, inR, sidechain, sidechainChannels, routing, offset, n, engineIn0, engineIn1);
            // The last argument tells the bridge that both inputs carry the same samples, which
            // holds for trackToBoth because routeInputs writes one mix to both.
            wetMono = bridge.processWritten (scratch.getWritePointer (0), scratch.getWritePointer (1), n, callback,
                                             routing == fenn::Routing::trackToBoth);
        }
        const float* wetL = scratch.getReadPointer (0);
        const float* wetR = wetMono ? wetL : scratch.getReadPointer (1);

        const float volume = valueOf (reads.volume);
        // The third target follows the volume's upper part: 0 up to a volume of 0, 0.5 at 3, and 1
        // from 6 upwards.
        outputStage.setTargets (juce::jlimit (0.0f, 1.0f, valueOf (reads.dryWet) / 100.0f), volumeGain (volume),
                                juce::jlimit (0.0f, 1.0f, volume / 6.0f));
        outputStage.process (inL + offset, inR + offset, wetL, wetR, outL + offset, outR + offset, n, limiterOn);
    }

    // Channels past the stereo output may still hold sidechain input, which must not be passed on
    // as sound.
    for (int ch = 2; ch < bufferChannels; ++ch)
        buffer.clear (ch, 0, numSamples);
}

juce::AudioProcessorEditor* OrvellaProcessor::createEditor()
{
    return new OrvellaEditor (*this);
}

// The extra properties are set on a copy, so the live parameter tree stays untouched. The two page
// numbers share one integer: pages 0 and 1 are stored as 0 + 2 * 1 = 2.
void OrvellaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("lfoLinks", lfoBank.assignmentsToString(), nullptr);
    state.setProperty ("editorSize", editorWidth.load(), nullptr);
    state.setProperty ("lfoPages", lfoPage[0].load() + 2 * lfoPage[1].load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// Reads the envelope copyXmlToBinary writes, and returns null if the header does not fit. No byte
// past sizeInBytes is read, whatever length the data claims.
std::unique_ptr<juce::XmlElement> OrvellaProcessor::xmlFromState (const void* data, int sizeInBytes)
{
    // Envelope: magic "VC2!", little-endian text length, UTF-8 text, a zero byte.
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return nullptr;
    // Read as signed, so a length with the top bit set turns negative and is refused along with
    // zero.
    const auto stored = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (stored <= 0)
        return nullptr;

    // A length beyond the data is cut to what is there; the text ends at a zero byte.
    const int available = std::min (stored, sizeInBytes - 8);
    const char* text = bytes + 8;
    const auto* end = static_cast<const char*> (std::memchr (text, 0, static_cast<size_t> (available)));
    const int length = end != nullptr ? static_cast<int> (end - text) : available;
    return tolvar::parseBoundedXml (text, static_cast<size_t> (length));
}

// Data that cannot be parsed, or whose root has another type, is dropped before anything changes,
// so the instance keeps its present state.
void OrvellaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = xmlFromState (data, sizeInBytes);
    if (xml == nullptr)
        return;
    const auto loaded = juce::ValueTree::fromXml (*xml);
    if (! loaded.isValid() || ! loaded.hasType (apvts.state.getType()))
        return;
    // Stored values enter here: from now on every parameter is finite and in range.
    const auto tree = tolvar::checkedParameterTree (loaded, apvts);

    // Documents from before the polarity switch load as bipolar.
    for (int n = 1; n <= tolvar::lfo::Bank::maxLfos; ++n)
    {
        const auto id = tolvar::lfo::Bank::pid (n, "Uni");
        // A parameter with no entry in the new tree would keep its current value through
        // replaceState, carrying this instance's earlier setting into the loaded document.
        if (! tree.getChildWithProperty ("id", id).isValid())
            if (auto* p = apvts.getParameter (id))
                p->setValueNotifyingHost (p->getDefaultValue());
    }

    apvts.replaceState (tree);

    lfoBank.assignmentsFromString (tree.getProperty ("lfoLinks", "").toString());
    // Clamping comes before rounding and the cast, so even a huge number fits an int: a width of
    // 5000 becomes 1400. A missing or non-finite value gives the fallback.
    auto storedInt = [&tree] (const char* key, int fallback, int lo, int hi) {
        const auto v = tolvar::finiteNumber (tree.getProperty (key));
        return v.has_value() ? static_cast<int> (std::round (juce::jlimit<double> (lo, hi, *v))) : fallback;
    };
    editorWidth.store (storedInt ("editorSize", 784, kMinEditorWidth, kMaxEditorWidth));
    const int pages = storedInt ("lfoPages", 0, 0, 3);
    // Undoes the packing of getStateInformation: 2 gives page 0 for the first box and page 1 for
    // the second.
    lfoPage[0].store (pages & 1);
    lfoPage[1].store ((pages >> 1) & 1);
}

// The entry point JUCE's plug-in wrappers call for each new instance; the caller takes ownership.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvellaProcessor();
}
