#include "EngineCallback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lumen/vector/WideLanes.h"

#if LUMEN_WIDE
#include <immintrin.h>
#endif

namespace fenn
{
namespace
{
constexpr int kBlock = static_cast<int> (lumen::kBlockSize);
static_assert (kBlock % 4 == 0, "the vector loops below leave no tail");

float nextNoise (Engine& engine, int shape) noexcept
{
    uint32_t x = engine.noise_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    engine.noise_state = x;
    const float u = static_cast<float> (x & 0xFFFFFFu) / 8388607.5f - 1.0f;

    if (shape == 3)
        return 0.5f * u;

    // Pink noise: three one-pole filters of white noise summed (a well-known
    // economy approximation of a 1/f slope).
    float* b = engine.pink_state;
    b[0] = 0.99765f * b[0] + 0.0990460f * u;
    b[1] = 0.963f * b[1] + 0.2965164f * u;
    b[2] = 0.57f * b[2] + 1.0526913f * u;
    return 0.16f * (b[0] + b[1] + b[2] + 0.1848f * u);
}

void updateMeter (std::atomic<float>& meter, float peak) noexcept
{
    const float old = meter.load (std::memory_order_relaxed);
    meter.store (peak > old ? peak : old * 0.92f + peak * 0.08f, std::memory_order_relaxed);
}

// The carrier (times carrierGain where kScaled) and modulator blocks into the
// engine's frames, as toEngineSample does per sample, with the largest |x| of
// each block found on the way (NaNs passed over, as a serial std::max would;
// the carrier's only where it is not scaled, as only then is it metered).
template <bool kScaled>
void toEngineFrames (const float* carrier, float carrierGain, const float* modulator,
                     lumen::ShortFrame* frames, float& peakCarrier, float& peakModulator) noexcept
{
#if defined(__SSE2__)
    // The values are clamped to +-32767 before the conversion, so the
    // saturating pack never has anything to saturate.
    const __m128 scale = _mm_set1_ps (32767.0f), high = _mm_set1_ps (32767.0f), low = _mm_set1_ps (-32767.0f);
    const __m128 gain = _mm_set1_ps (carrierGain);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    __m128 topCarrier = _mm_setzero_ps(), topModulator = _mm_setzero_ps();
    auto toInt = [&] (__m128 x) noexcept {
        __m128 v = _mm_mul_ps (x, scale);
        v = _mm_and_ps (v, _mm_cmpord_ps (v, v)); // NaN to 0
        v = _mm_max_ps (_mm_min_ps (v, high), low);
        return _mm_cvttps_epi32 (v);
    };
    // maxps gives its second operand where either is NaN: the peak so far.
    auto carrierInt = [&] (const float* x) noexcept {
        __m128 v = _mm_loadu_ps (x);
        if constexpr (kScaled)
            v = _mm_mul_ps (v, gain);
        else
            topCarrier = _mm_max_ps (_mm_and_ps (v, magnitude), topCarrier);
        return toInt (v);
    };
    auto modulatorInt = [&] (const float* x) noexcept {
        const __m128 v = _mm_loadu_ps (x);
        topModulator = _mm_max_ps (_mm_and_ps (v, magnitude), topModulator);
        return toInt (v);
    };
    auto* out = reinterpret_cast<__m128i*> (frames);
    static_assert (sizeof (lumen::ShortFrame) == 4, "frames are packed l, r pairs");
    int i = 0;
    for (; i + 8 <= kBlock; i += 8, out += 2)
    {
        const __m128i l = _mm_packs_epi32 (carrierInt (carrier + i), carrierInt (carrier + i + 4));
        const __m128i r = _mm_packs_epi32 (modulatorInt (modulator + i), modulatorInt (modulator + i + 4));
        _mm_storeu_si128 (out, _mm_unpacklo_epi16 (l, r));
        _mm_storeu_si128 (out + 1, _mm_unpackhi_epi16 (l, r));
    }
    for (; i + 4 <= kBlock; i += 4, ++out)
    {
        const __m128i l = carrierInt (carrier + i), r = modulatorInt (modulator + i);
        _mm_storeu_si128 (out, _mm_unpacklo_epi16 (_mm_packs_epi32 (l, l), _mm_packs_epi32 (r, r)));
    }
    // The lanes hold no NaN, so the order of the last maxima is free.
    auto largestLane = [] (__m128 v) noexcept {
        v = _mm_max_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 3, 2)));
        return _mm_cvtss_f32 (_mm_max_ss (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1))));
    };
    peakCarrier = largestLane (topCarrier);
    peakModulator = largestLane (topModulator);
#else
    peakCarrier = 0.0f;
    peakModulator = 0.0f;
    for (int i = 0; i < kBlock; ++i)
    {
        const float c = kScaled ? carrier[i] * carrierGain : carrier[i];
        const float a = std::fabs (c), b = std::fabs (modulator[i]);
        peakCarrier = a > peakCarrier ? a : peakCarrier;
        peakModulator = b > peakModulator ? b : peakModulator;
        frames[i].l = toEngineSample (c);
        frames[i].r = toEngineSample (modulator[i]);
    }
#endif
}

// The engine's frames back to floats, with the largest |l| and |r| found on
// the way (exact: the scale is a power of two).
void fromEngineFrames (const lumen::ShortFrame* frames, float* left, float* right, bool mono, float& peakLeft,
                       float& peakRight) noexcept
{
    constexpr float scale = 1.0f / 32768.0f;
    int i = 0;
    int top[2] = { 0, 0 }, bottom[2] = { 0, 0 };
#if defined(__SSE2__)
    const __m128 factor = _mm_set1_ps (scale);
    const auto* in = reinterpret_cast<const __m128i*> (frames);
    __m128i highs = _mm_setzero_si128(), lows = _mm_setzero_si128();
    for (; i + 4 <= kBlock; i += 4, ++in)
    {
        const __m128i x = _mm_loadu_si128 (in);
        highs = _mm_max_epi16 (highs, x);
        lows = _mm_min_epi16 (lows, x);
        const __m128 l = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srai_epi32 (_mm_slli_epi32 (x, 16), 16)), factor);
        _mm_storeu_ps (left + i, l);
        _mm_storeu_ps (right + i, mono ? l : _mm_mul_ps (_mm_cvtepi32_ps (_mm_srai_epi32 (x, 16)), factor));
    }
    alignas (16) int16_t h[8], b[8];
    _mm_store_si128 (reinterpret_cast<__m128i*> (h), highs);
    _mm_store_si128 (reinterpret_cast<__m128i*> (b), lows);
    for (int k = 0; k < 8; ++k)
    {
        top[k & 1] = std::max (top[k & 1], static_cast<int> (h[k]));
        bottom[k & 1] = std::min (bottom[k & 1], static_cast<int> (b[k]));
    }
#endif
    for (; i < kBlock; ++i)
    {
        const int l = frames[i].l, r = frames[i].r;
        top[0] = std::max (top[0], l), bottom[0] = std::min (bottom[0], l);
        top[1] = std::max (top[1], r), bottom[1] = std::min (bottom[1], r);
        left[i] = static_cast<float> (l) * scale;
        right[i] = mono ? left[i] : static_cast<float> (r) * scale;
    }
    peakLeft = static_cast<float> (std::max (top[0], -bottom[0])) * scale;
    peakRight = mono ? peakLeft : static_cast<float> (std::max (top[1], -bottom[1])) * scale;
}

#if LUMEN_WIDE
// The conversions above eight frames at a time, for processors with 256-bit
// vectors (picked as the engine's wide kernels are): the same operations lane
// by lane, so the same bits.
// Only the low half of each result is used. The clamps take the value as
// their second operand, which minps and maxps pass on when it is NaN; the
// conversion then gives 0x80000000, whose low half is 0: NaN to 0 for free.
LUMEN_WIDE_TARGET inline __m256i toEngineInts8 (__m256 x) noexcept
{
    __m256 v = _mm256_mul_ps (x, _mm256_set1_ps (32767.0f));
    v = _mm256_max_ps (_mm256_set1_ps (-32767.0f), _mm256_min_ps (_mm256_set1_ps (32767.0f), v));
    return _mm256_cvttps_epi32 (v);
}

LUMEN_WIDE_TARGET inline __m128i toEngineInts4 (__m128 x) noexcept
{
    __m128 v = _mm_mul_ps (x, _mm_set1_ps (32767.0f));
    v = _mm_max_ps (_mm_set1_ps (-32767.0f), _mm_min_ps (_mm_set1_ps (32767.0f), v));
    return _mm_cvttps_epi32 (v);
}

// Peak lanes hold no NaN, so the order of these maxima is free.
LUMEN_WIDE_TARGET inline __m128 halvesMax (__m256 v) noexcept
{
    return _mm_max_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
}

LUMEN_WIDE_TARGET inline float largestLane4 (__m128 q) noexcept
{
    q = _mm_max_ps (q, _mm_shuffle_ps (q, q, _MM_SHUFFLE (1, 0, 3, 2)));
    return _mm_cvtss_f32 (_mm_max_ss (q, _mm_shuffle_ps (q, q, _MM_SHUFFLE (2, 3, 0, 1))));
}

template <bool kScaled>
LUMEN_WIDE_TARGET void toEngineFramesWide (const float* carrier, float carrierGain, const float* modulator,
                                           lumen::ShortFrame* frames, float& peakCarrier,
                                           float& peakModulator) noexcept
{
    const __m256 gain = _mm256_set1_ps (carrierGain);
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    const __m256i low16 = _mm256_set1_epi32 (0xFFFF);
    __m256 topCarrier = _mm256_setzero_ps(), topModulator = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= kBlock; i += 8)
    {
        __m256 c = _mm256_loadu_ps (carrier + i);
        if constexpr (kScaled)
            c = _mm256_mul_ps (c, gain);
        else
            topCarrier = _mm256_max_ps (_mm256_and_ps (c, magnitude), topCarrier);
        const __m256 m = _mm256_loadu_ps (modulator + i);
        topModulator = _mm256_max_ps (_mm256_and_ps (m, magnitude), topModulator);
        // Each value already lies in +-32767, so its low half is the sample:
        // l in the low half of each frame word, r in the high.
        const __m256i words = _mm256_or_si256 (_mm256_and_si256 (toEngineInts8 (c), low16),
                                               _mm256_slli_epi32 (toEngineInts8 (m), 16));
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (frames + i), words);
    }
    // The last four frames in the lower halves, the peaks folded to four lanes first.
    static_assert (kBlock % 8 == 4, "one four-frame step after the eight-frame ones");
    const __m128 magnitude4 = _mm256_castps256_ps128 (magnitude);
    __m128 topCarrier4 = halvesMax (topCarrier), topModulator4 = halvesMax (topModulator);
    __m128 c = _mm_loadu_ps (carrier + i);
    if constexpr (kScaled)
        c = _mm_mul_ps (c, _mm256_castps256_ps128 (gain));
    else
        topCarrier4 = _mm_max_ps (_mm_and_ps (c, magnitude4), topCarrier4);
    const __m128 m = _mm_loadu_ps (modulator + i);
    topModulator4 = _mm_max_ps (_mm_and_ps (m, magnitude4), topModulator4);
    const __m128i words = _mm_or_si128 (_mm_and_si128 (toEngineInts4 (c), _mm256_castsi256_si128 (low16)),
                                        _mm_slli_epi32 (toEngineInts4 (m), 16));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (frames + i), words);
    peakCarrier = largestLane4 (topCarrier4);
    peakModulator = largestLane4 (topModulator4);
}

LUMEN_WIDE_TARGET void fromEngineFramesWide (const lumen::ShortFrame* frames, float* left, float* right,
                                             bool mono, float& peakLeft, float& peakRight) noexcept
{
    constexpr float scale = 1.0f / 32768.0f;
    const __m256 factor = _mm256_set1_ps (scale);
    __m256i highs = _mm256_setzero_si256(), lows = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= kBlock; i += 8)
    {
        const __m256i x = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (frames + i));
        highs = _mm256_max_epi16 (highs, x);
        lows = _mm256_min_epi16 (lows, x);
        const __m256 l =
            _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_srai_epi32 (_mm256_slli_epi32 (x, 16), 16)), factor);
        _mm256_storeu_ps (left + i, l);
        _mm256_storeu_ps (right + i,
                          mono ? l : _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_srai_epi32 (x, 16)), factor));
    }
    // The last four frames in 128 bits, the extremes folded to eight lanes first.
    static_assert (kBlock % 8 == 4, "one four-frame step after the eight-frame ones");
    const __m128 factor4 = _mm256_castps256_ps128 (factor);
    const __m128i x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (frames + i));
    const __m128i highs4 = _mm_max_epi16 (
        _mm_max_epi16 (_mm256_castsi256_si128 (highs), _mm256_extracti128_si256 (highs, 1)), x);
    const __m128i lows4 =
        _mm_min_epi16 (_mm_min_epi16 (_mm256_castsi256_si128 (lows), _mm256_extracti128_si256 (lows, 1)), x);
    const __m128 l = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srai_epi32 (_mm_slli_epi32 (x, 16), 16)), factor4);
    _mm_storeu_ps (left + i, l);
    _mm_storeu_ps (right + i, mono ? l : _mm_mul_ps (_mm_cvtepi32_ps (_mm_srai_epi32 (x, 16)), factor4));
    // The highs are at least 0 and the lows at most 0, so each lane's largest
    // magnitude is the unsigned larger of the high and the low's absolute
    // value (-32768 becomes 32768). Folded across the lanes, left words at
    // even places and right words at odd ones.
    __m128i peaks = _mm_max_epu16 (highs4, _mm_abs_epi16 (lows4));
    peaks = _mm_max_epu16 (peaks, _mm_shuffle_epi32 (peaks, _MM_SHUFFLE (1, 0, 3, 2)));
    peaks = _mm_max_epu16 (peaks, _mm_shuffle_epi32 (peaks, _MM_SHUFFLE (2, 3, 0, 1)));
    const auto both = static_cast<uint32_t> (_mm_cvtsi128_si32 (peaks));
    peakLeft = static_cast<float> (both & 0xFFFFu) * scale;
    peakRight = mono ? peakLeft : static_cast<float> (both >> 16) * scale;
}
#endif

// Either form of each conversion, as the processor allows (wide: asked once
// per call of the engine).
template <bool kScaled>
void toFrames (bool wide, const float* carrier, float carrierGain, const float* modulator,
               lumen::ShortFrame* frames, float& peakCarrier, float& peakModulator) noexcept
{
#if LUMEN_WIDE
    if (wide)
        return toEngineFramesWide<kScaled> (carrier, carrierGain, modulator, frames, peakCarrier,
                                            peakModulator);
#endif
    (void) wide;
    toEngineFrames<kScaled> (carrier, carrierGain, modulator, frames, peakCarrier, peakModulator);
}

void fromFrames (bool wide, const lumen::ShortFrame* frames, float* left, float* right, bool mono,
                 float& peakLeft, float& peakRight) noexcept
{
#if LUMEN_WIDE
    if (wide)
        return fromEngineFramesWide (frames, left, right, mono, peakLeft, peakRight);
#endif
    (void) wide;
    fromEngineFrames (frames, left, right, mono, peakLeft, peakRight);
}

// One engine block from kBlockSize carrier and modulator samples into as many
// left and right samples.
void runBlock (Engine& engine, const EngineSettings& settings, bool wide, const float* carrier,
               const float* modulator, float* left, float* right) noexcept
{
    const Mode mode = modeAt (settings.mode);
    engine.load (settings);

    const bool carrierMode = combinesCarrier (mode);
    const bool noiseOn = carrierMode && settings.oscillatorOn && settings.oscillatorShape >= 3;
    const bool tonalOn = carrierMode && settings.oscillatorOn && settings.oscillatorShape < 3;
    const float k3 = std::clamp (settings.knobs[2], 0.0f, 1.0f);
    // With the internal oscillator the sidechain only bends its phase, by the carrier level.
    const float carrierGain = tonalOn ? k3 * k3 : 1.0f;

    // The carrier is read in place (and scaled on the way) unless it is made here.
    lumen::ShortFrame input[lumen::kBlockSize];
    lumen::ShortFrame output[lumen::kBlockSize];
    float peakCarrier, peakModulator;
    if (noiseOn)
    {
        float c[kBlock];
        for (int i = 0; i < kBlock; ++i)
            c[i] = nextNoise (engine, settings.oscillatorShape);
        toFrames<false> (wide, c, 1.0f, modulator, input, peakCarrier, peakModulator);
    }
    else if (tonalOn)
    {
        toFrames<true> (wide, carrier, carrierGain, modulator, input, peakCarrier, peakModulator);
    }
    else
    {
        toFrames<false> (wide, carrier, 1.0f, modulator, input, peakCarrier, peakModulator);
    }

    engine.modulator->Process (input, output, lumen::kBlockSize);

    // These modes produce one signal; their right slot is auxiliary.
    const bool mono = combinesCarrier (mode);
    float peakLeft, peakRight;
    fromFrames (wide, output, left, right, mono, peakLeft, peakRight);

    updateMeter (engine.meters[Engine::kMeterCarrier], tonalOn ? 0.7f : peakCarrier);
    updateMeter (engine.meters[Engine::kMeterModulator], peakModulator);
    updateMeter (engine.meters[Engine::kMeterLeft], peakLeft);
    updateMeter (engine.meters[Engine::kMeterRight], peakRight);
}
} // namespace

void engineCallback (Engine& engine, const EngineSettings& settings, float previousGain, float gain,
                     const float* in0, const float* in1, float* out0, float* out1, int m)
{
    // The output is what earlier blocks left over, then this call's blocks.
    // The input FIFO holds less than a block and the two FIFOs together always
    // hold one block, so a block runs only once the leftovers are used up.
    const bool wide = lumen::simd::WideLanes();
    int written = std::min (m, engine.heldOutput());
    std::copy_n (engine.out_fifo[0] + engine.out_read, written, out0);
    std::copy_n (engine.out_fifo[1] + engine.out_read, written, out1);
    engine.out_read += written;

    int p = 0;
    for (;;)
    {
        const float* carrier = in0 + p;
        const float* modulator = in1 + p;
        if (engine.in_count > 0)
        {
            // Complete the block the FIFO has begun.
            const int missing = kBlock - engine.in_count;
            if (m - p < missing)
                break;
            std::copy_n (in0 + p, missing, engine.in_fifo[0] + engine.in_count);
            std::copy_n (in1 + p, missing, engine.in_fifo[1] + engine.in_count);
            carrier = engine.in_fifo[0];
            modulator = engine.in_fifo[1];
            engine.in_count = 0;
            p += missing;
        }
        else
        {
            // Whole blocks are read in place.
            if (m - p < kBlock)
                break;
            p += kBlock;
        }

        // A block that fits is written where it belongs; only one that
        // straddles the end of the output goes through the output FIFO,
        // which is empty by then.
        if (m - written >= kBlock)
        {
            runBlock (engine, settings, wide, carrier, modulator, out0 + written, out1 + written);
            written += kBlock;
            continue;
        }
        runBlock (engine, settings, wide, carrier, modulator, engine.out_fifo[0], engine.out_fifo[1]);
        const int direct = m - written;
        std::copy_n (engine.out_fifo[0], direct, out0 + written);
        std::copy_n (engine.out_fifo[1], direct, out1 + written);
        engine.out_read = direct;
        written += direct;
    }
    std::copy (in0 + p, in0 + m, engine.in_fifo[0] + engine.in_count);
    std::copy (in1 + p, in1 + m, engine.in_fifo[1] + engine.in_count);
    engine.in_count += m - p;

    std::fill (out0 + written, out0 + m, 0.0f);
    std::fill (out1 + written, out1 + m, 0.0f);

    if (! (previousGain >= 1.0f && gain >= 1.0f))
    {
        const float step = (gain - previousGain) / static_cast<float> (std::max (m, 1));
        for (int i = 0; i < m; ++i)
        {
            const float g = previousGain + step * static_cast<float> (i + 1);
            const float w = g * g * (3.0f - 2.0f * g); // smoothstep
            out0[i] *= w;
            out1[i] *= w;
        }
    }
}
} // namespace fenn
