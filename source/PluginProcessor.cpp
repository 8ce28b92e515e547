#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "util/BoundedXml.h"
#include "util/ParameterTreeCheck.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr int kChunk = 64;
constexpr float kLimiterCeiling = 0.89f;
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

int roundHalfAway (float x) noexcept
{
    return static_cast<int> (std::round (x));
}

// The DC blocker's pole over a chunk of input differences (out = d + 0.9995
// out, a non-finite result written as 0, the state kept as it is), with the
// limiter's envelope of the written pair, max(max |l|, |r|, previous x release),
// when withEnvelope. Returns the last envelope. Branch-free: which channel is
// louder changes at random, and as a branch it mispredicted about every other
// sample.
template <bool withEnvelope>
float dcAndEnvelope (const float* diffL, const float* diffR, float* outL, float* outR, int n, float& stateL,
                     float& stateR, float envelope, float release, float* envelopes) noexcept
{
#if defined(__SSE2__)
    const __m128 pole = _mm_set_ss (0.9995f), largest = _mm_set_ss (FLT_MAX);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const __m128 rel = _mm_set_ss (release);
    __m128 l = _mm_set_ss (stateL), r = _mm_set_ss (stateR), e = _mm_set_ss (envelope);
    for (int i = 0; i < n; ++i)
    {
        l = _mm_add_ss (_mm_load_ss (diffL + i), _mm_mul_ss (pole, l));
        r = _mm_add_ss (_mm_load_ss (diffR + i), _mm_mul_ss (pole, r));
        const __m128 absL = _mm_and_ps (l, magnitude), absR = _mm_and_ps (r, magnitude);
        const __m128 okL = _mm_cmple_ss (absL, largest), okR = _mm_cmple_ss (absR, largest);
        _mm_store_ss (outL + i, _mm_and_ps (l, okL));
        _mm_store_ss (outR + i, _mm_and_ps (r, okR));
        if constexpr (withEnvelope)
        {
            // Equal operands are the only place max instructions and std::max
            // could differ, and there they give the same value.
            const __m128 peak = _mm_max_ss (_mm_and_ps (absL, okL), _mm_and_ps (absR, okR));
            e = _mm_max_ss (peak, _mm_mul_ss (e, rel));
            _mm_store_ss (envelopes + i, e);
        }
    }
    stateL = _mm_cvtss_f32 (l);
    stateR = _mm_cvtss_f32 (r);
    return _mm_cvtss_f32 (e);
#else
    auto finite = [] (float v) noexcept { return std::abs (v) <= FLT_MAX ? v : 0.0f; };
    float l = stateL, r = stateR;
    for (int i = 0; i < n; ++i)
    {
        l = diffL[i] + 0.9995f * l;
        r = diffR[i] + 0.9995f * r;
        outL[i] = finite (l);
        outR[i] = finite (r);
        if constexpr (withEnvelope)
        {
            envelope = std::max (std::max (std::abs (outL[i]), std::abs (outR[i])), envelope * release);
            envelopes[i] = envelope;
        }
    }
    stateL = l;
    stateR = r;
    return envelope;
#endif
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
        typeHandles[m] = def.choiceId != nullptr ? handle (def.choiceId) : nullptr;
    }

    // Structural choices change only behind the wet fade.
    auto& glide = lfoBank.glide();
    for (auto h : { modeHandle, sourceHandle, oscShapeHandle, swapHandle })
        glide.addSwitch (h);
    for (auto h : typeHandles)
        if (h != nullptr)
            glide.addSwitch (h);

    findSlots();
    prepareToPlay (hostRate, 512);
}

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
    const double sr = sampleRate > 1.0 ? sampleRate : 48000.0;
    const int block = std::max (maximumBlockSize, kChunk);

    bridge.prepare (sr, block);
    engine.reset();

    const int latency = latencyFor (sr);
    if (latency != getLatencySamples())
        setLatencySamples (latency);

    // Long enough for one engine block to flush at this rate.
    lfoBank.glide().setHoldSamples (
        static_cast<int> (std::ceil (static_cast<double> (lumen::kBlockSize) * sr / fenn::RateBridge::engineRate)) + 32);

    dryLength = std::max (latency, 1);
    dryDelay.setSize (2, dryLength);
    dryDelay.clear();
    dryIndex = 0;

    scratch.setSize (4, block);
    scratch.clear();

    const int rampSteps = static_cast<int> (std::floor (0.02 * sr));
    dryWetSmoother.reset (rampSteps);
    gainSmoother.reset (rampSteps);
    dryWetSmoother.setCurrentAndTargetValue (
        juce::jlimit (0.0f, 1.0f, (dryWetHandle != nullptr ? dryWetHandle->load() : 100.0f) / 100.0f));
    gainSmoother.setCurrentAndTargetValue (volumeGain (volumeHandle != nullptr ? volumeHandle->load() : 0.0f));

    driveCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.005 * sr)));
    driveState = 0.0f;
    driveTarget = 0.0f;
    std::fill (std::begin (dcIn), std::end (dcIn), 0.0f);
    std::fill (std::begin (dcOut), std::end (dcOut), 0.0f);
    limiterEnvelope = 0.0f;
    limiterRelease = static_cast<float> (std::exp (-1.0 / (0.08 * sr)));

    hostRate = sr;
}

bool OrvellaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    const auto in = layouts.getMainInputChannelSet();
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

fenn::EngineSettings OrvellaProcessor::buildSettings() const noexcept
{
    fenn::EngineSettings s;
    s.mode = juce::jlimit (0, fenn::params::numModes - 1, roundHalfAway (heldValueOf (reads.mode)));
    const auto& def = fenn::params::modeDef (s.mode);
    for (int k = 0; k < 4; ++k)
        s.knobs[k] = k < def.knobCount ? valueOf (reads.knobs[s.mode][k]) / 100.0f : 0.0f;
    s.type = reads.types[s.mode].handle != nullptr ? roundHalfAway (heldValueOf (reads.types[s.mode])) : 0;
    s.oscillatorOn = heldValueOf (reads.source) < 0.5f;
    s.oscillatorShape = roundHalfAway (heldValueOf (reads.oscShape));
    s.note = valueOf (reads.pitch) + valueOf (reads.fine) / 100.0f;
    return s;
}

void OrvellaProcessor::routeInputs (const float* inL, const float* inR, const float* const* sidechain,
                                    int sidechainChannels, int mode, int offset, int n, const float*& in0,
                                    const float*& in1) noexcept
{
    float* c0 = scratch.getWritePointer (0);
    float* c1 = scratch.getWritePointer (1);
    in0 = c0;
    in1 = c1;

    const fenn::Routing routing = fenn::routingOf (fenn::modeAt (mode));
    if (routing == fenn::Routing::carrierAndModulator)
    {
        const bool swapped = heldValueOf (reads.swap) > 0.5f;
        const float scScale = sidechainChannels > 1 ? 1.0f / static_cast<float> (sidechainChannels) : 1.0f;
        for (int i = 0; i < n; ++i)
        {
            const int j = offset + i;
            const float track = (inL[j] + inR[j]) * 0.5f;
            float sc = 0.0f;
            for (int c = 0; c < sidechainChannels; ++c)
                sc += sidechain[c][j];
            sc *= scScale;
            c0[i] = swapped ? track : sc;
            c1[i] = swapped ? sc : track;
        }
    }
    else if (routing == fenn::Routing::trackToBoth)
    {
        for (int i = 0; i < n; ++i)
            c0[i] = c1[i] = (inL[offset + i] + inR[offset + i]) * 0.5f;
    }
    else
    {
        in0 = inL + offset;
        in1 = inR + offset;
    }
}

void OrvellaProcessor::runOutputStage (const float* inL, const float* inR, float* outL, float* outR, int offset,
                                       int n, bool limiterOn) noexcept
{
    jassert (n <= kChunk);
    const float* wetL = scratch.getReadPointer (2);
    const float* wetR = scratch.getReadPointer (3);
    float* delayL = dryDelay.getWritePointer (0);
    float* delayR = dryDelay.getWritePointer (1);
    const float* xL = inL + offset;
    const float* xR = inR + offset;

    // Dry/wet and gain per sample, or constants while the smoothers rest.
    float mixes[kChunk], gains[kChunk];
    const bool ramping = dryWetSmoother.isSmoothing() || gainSmoother.isSmoothing();
    if (ramping)
        for (int i = 0; i < n; ++i)
        {
            mixes[i] = dryWetSmoother.getNextValue();
            gains[i] = gainSmoother.getNextValue();
        }
    const float restingMix = dryWetSmoother.getTargetValue();
    const float restingGain = gainSmoother.getTargetValue();

    // The dry signal is the delay line's oldest n samples, which the input
    // replaces (read before writing: input and output may share memory). The
    // line is walked in at most two straight runs, however it wraps.
    float yL[kChunk], yR[kChunk];
    for (int done = 0; done < n;)
    {
        const int run = std::min (n - done, dryLength - dryIndex);
        float* dL = delayL + dryIndex;
        float* dR = delayR + dryIndex;
        const float* wL = wetL + done;
        const float* wR = wetR + done;
        const float* iL = xL + done;
        const float* iR = xR + done;
        float* oL = yL + done;
        float* oR = yR + done;
        if (ramping)
            for (int i = 0; i < run; ++i)
            {
                const float dryL = dL[i], dryR = dR[i];
                dL[i] = iL[i];
                dR[i] = iR[i];
                const float m = mixes[done + i], g = gains[done + i];
                oL[i] = g * (dryL + (wL[i] - dryL) * m);
                oR[i] = g * (dryR + (wR[i] - dryR) * m);
            }
        else
            for (int i = 0; i < run; ++i)
            {
                const float dryL = dL[i], dryR = dR[i];
                dL[i] = iL[i];
                dR[i] = iR[i];
                oL[i] = restingGain * (dryL + (wL[i] - dryL) * restingMix);
                oR[i] = restingGain * (dryR + (wR[i] - dryR) * restingMix);
            }
        done += run;
        dryIndex += run;
        if (dryIndex >= dryLength)
            dryIndex = 0;
    }

    // At 0 dB and below the drive rests at exactly 0 and costs nothing.
    if (driveState != 0.0f || driveTarget != 0.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            driveState += (driveTarget - driveState) * driveCoefficient;
            if (driveState > 0.0005f)
            {
                // tanh with a bias, rescaled to unity slope at zero: warm and slightly asymmetric.
                const float k = 0.3f * driveState;
                const float t = std::tanh (k);
                const float a = std::min (4.0f * driveState, 1.0f);
                const float norm = 1.0f / (1.0f - t * t);
                yL[i] += a * ((std::tanh (yL[i] + k) - t) * norm - yL[i]);
                yR[i] += a * ((std::tanh (yR[i] + k) - t) * norm - yR[i]);
            }
        }
    }

    // DC blocker: one pole at 0.9995. A non-finite sample must not reach its
    // state, or it would silence every sample after it. The differences of the
    // cleaned input are whole-chunk vector work; only the pole is serial.
    auto finite = [] (float v) noexcept { return std::abs (v) <= FLT_MAX ? v : 0.0f; };
    float diffL[kChunk], diffR[kChunk];
    for (int i = 0; i < n; ++i)
    {
        yL[i] = finite (yL[i]);
        yR[i] = finite (yR[i]);
    }
    diffL[0] = yL[0] - dcIn[0];
    diffR[0] = yR[0] - dcIn[1];
    for (int i = 1; i < n; ++i)
    {
        diffL[i] = yL[i] - yL[i - 1];
        diffR[i] = yR[i] - yR[i - 1];
    }
    const float inPrevL = yL[n - 1], inPrevR = yR[n - 1];

    float outPrevL = dcOut[0], outPrevR = dcOut[1];
    float* finalL = outL + offset;
    float* finalR = outR + offset;
    float envelopes[kChunk];
    if (limiterOn)
    {
        // The limiter's envelope (instant attack, exponential release) is the
        // other serial chain; in the same loop as the pole the two overlap
        // instead of running one after the other. Its gains are straight
        // vector work afterwards.
        limiterEnvelope = dcAndEnvelope<true> (diffL, diffR, finalL, finalR, n, outPrevL, outPrevR, limiterEnvelope,
                                               limiterRelease, envelopes);
        for (int i = 0; i < n; ++i)
        {
            const float gain = envelopes[i] > kLimiterCeiling ? kLimiterCeiling / envelopes[i] : 1.0f;
            finalL[i] *= gain;
            finalR[i] *= gain;
        }
    }
    else
        dcAndEnvelope<false> (diffL, diffR, finalL, finalR, n, outPrevL, outPrevR, 0.0f, 0.0f, envelopes);
    // Finite but huge input (near the float limit) can still overflow the pole or
    // the envelope; an infinite state would hold the output at zero for good, so
    // it starts afresh at the next chunk instead.
    dcIn[0] = inPrevL, dcIn[1] = inPrevR, dcOut[0] = finite (outPrevL), dcOut[1] = finite (outPrevR);
    limiterEnvelope = finite (limiterEnvelope);
}

void OrvellaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        return;

    const int bufferChannels = buffer.getNumChannels();
    const int mainInputs = std::min (getMainBusNumInputChannels(), bufferChannels);
    if (bufferChannels < 2 || mainInputs < 1)
    {
        buffer.clear();
        return;
    }
    const float* inL = buffer.getReadPointer (0);
    const float* inR = mainInputs > 1 ? buffer.getReadPointer (1) : inL;

    const float* sidechain[2] = { nullptr, nullptr };
    int sidechainChannels = 0;
    if (getBusCount (true) > 1)
    {
        auto* bus = getBus (true, 1);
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

    double bpm = 120.0, ppq = 0.0;
    bool playing = false;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
        {
            bpm = position->getBpm().orFallback (120.0);
            ppq = position->getPpqPosition().orFallback (0.0);
            playing = position->getIsPlaying();
        }

    lfoBank.takeOverLinks();
    if (readsFor != lfoBank.glide().registrations())
        findSlots();
    const bool limiterOn = valueOf (reads.limit) > 0.5f;
    auto& glide = lfoBank.glide();

    for (int offset = 0; offset < numSamples; offset += kChunk)
    {
        const int n = std::min (kChunk, numSamples - offset);

        glide.advance (n, hostRate);
        lfoBank.advance (n, hostRate, ppq + (offset / hostRate) * bpm / 60.0, bpm, playing);

        const fenn::EngineSettings settings = buildSettings();
        const float* engineIn0 = nullptr;
        const float* engineIn1 = nullptr;
        routeInputs (inL, inR, sidechain, sidechainChannels, settings.mode, offset, n, engineIn0, engineIn1);

        auto callback = [this, &settings, &glide] (const float* in0, const float* in1, float* out0, float* out1, int m) {
            fenn::engineCallback (engine, settings, glide.previousSwitchGain(), glide.switchGain(), in0, in1, out0, out1, m);
        };
        bridge.process (engineIn0, engineIn1, scratch.getWritePointer (2),
                        scratch.getWritePointer (3), n, callback);

        dryWetSmoother.setTargetValue (juce::jlimit (0.0f, 1.0f, valueOf (reads.dryWet) / 100.0f));
        const float volume = valueOf (reads.volume);
        gainSmoother.setTargetValue (volumeGain (volume));
        driveTarget = juce::jlimit (0.0f, 1.0f, volume / 6.0f);

        runOutputStage (inL, inR, outL, outR, offset, n, limiterOn);
    }

    for (int ch = 2; ch < bufferChannels; ++ch)
        buffer.clear (ch, 0, numSamples);
}

juce::AudioProcessorEditor* OrvellaProcessor::createEditor()
{
    return new OrvellaEditor (*this);
}

void OrvellaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("lfoLinks", lfoBank.assignmentsToString(), nullptr);
    state.setProperty ("editorSize", editorWidth.load(), nullptr);
    state.setProperty ("lfoPages", lfoPage[0].load() + 2 * lfoPage[1].load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement> OrvellaProcessor::xmlFromState (const void* data, int sizeInBytes)
{
    // Envelope: magic "VC2!", little-endian text length, UTF-8 text, a zero byte.
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return nullptr;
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
        if (! tree.getChildWithProperty ("id", id).isValid())
            if (auto* p = apvts.getParameter (id))
                p->setValueNotifyingHost (p->getDefaultValue());
    }

    apvts.replaceState (tree);

    lfoBank.assignmentsFromString (tree.getProperty ("lfoLinks", "").toString());
    auto storedInt = [&tree] (const char* key, int fallback, int lo, int hi) {
        const auto v = tolvar::finiteNumber (tree.getProperty (key));
        return v.has_value() ? static_cast<int> (std::round (juce::jlimit<double> (lo, hi, *v))) : fallback;
    };
    editorWidth.store (storedInt ("editorSize", 784, kMinEditorWidth, kMaxEditorWidth));
    const int pages = storedInt ("lfoPages", 0, 0, 3);
    lfoPage[0].store (pages & 1);
    lfoPage[1].store ((pages >> 1) & 1);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvellaProcessor();
}
