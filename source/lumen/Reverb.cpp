#include "lumen/Reverb.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "lumen/Modulator.h"
#include "lumen/SampleConversion.h"
#include "lumen/VectorSelect.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumen
{
namespace
{
constexpr int32_t kMask = static_cast<int32_t> (kMemoryWords) - 1;
constexpr float kInputFadeStep = 1.0f / 480.0f; // 5 ms at 96 kHz

// The ring seen from the current write index: offset k holds what was written k
// samples ago at offset 0. Sample i of a chunk, write index top - i, reads or
// writes the cells below (top + k) in turn; only a chunk that crosses the end of
// the ring takes the split path.
inline void ReadSplit (const int16_t* __restrict ring, int32_t start, size_t length, float* __restrict out)
{
    const size_t head = std::min (length, static_cast<size_t> (start) + 1);
    for (size_t i = 0; i < head; ++i)
        out[i] = static_cast<float> (ring[static_cast<size_t> (start) - i]) / 32768.0f;
    for (size_t i = head; i < length; ++i)
        out[i] = static_cast<float> (ring[static_cast<size_t> (start) + kMemoryWords - i]) / 32768.0f;
}

inline void WriteSplit (int16_t* __restrict ring, int32_t start, size_t length, const float* __restrict in)
{
    const size_t head = std::min (length, static_cast<size_t> (start) + 1);
    for (size_t i = 0; i < head; ++i)
        ring[static_cast<size_t> (start) - i] = ScaledToShort (in[i] * 32768.0f);
    for (size_t i = head; i < length; ++i)
        ring[static_cast<size_t> (start) + kMemoryWords - i] = ScaledToShort (in[i] * 32768.0f);
}

#if defined(__SSE2__)
// ScaledToShort on four samples, left in 32-bit lanes: the same min, max and
// ordered test, so that the saturating pack that follows is exact.
inline __m128i ScaledToInt4 (__m128 x)
{
    const __m128 v = _mm_mul_ps (x, _mm_set1_ps (32768.0f));
    __m128 c = _mm_min_ps (v, _mm_set1_ps (32767.0f));
    c = _mm_max_ps (c, _mm_set1_ps (-32768.0f));
    c = _mm_and_ps (c, _mm_cmpord_ps (v, v));
    return _mm_cvttps_epi32 (c);
}
#endif

template <size_t length>
inline void ReadRun (const int16_t* __restrict ring, int32_t start, float* __restrict out)
{
    if (start < static_cast<int32_t> (length) - 1)
    {
        ReadSplit (ring, start, length, out);
        return;
    }
    const int16_t* top = ring + start;
#if defined(__SSE2__)
    static_assert (length % 4 == 0, "chunks are whole groups of four");
    // Eight cells as one load, widened and turned round in 32-bit lanes; the
    // compiler's own form reverses every 16-bit lane. Dividing by 32768 and
    // multiplying by its inverse are the same operation.
    const __m128 scale = _mm_set1_ps (1.0f / 32768.0f);
    size_t i = 0;
    for (; i + 8 <= length; i += 8)
    {
        const __m128i cells = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (top - i - 7));
        const __m128i older = _mm_srai_epi32 (_mm_unpacklo_epi16 (cells, cells), 16); // samples i+7 .. i+4
        const __m128i newer = _mm_srai_epi32 (_mm_unpackhi_epi16 (cells, cells), 16); // samples i+3 .. i
        _mm_storeu_ps (out + i, _mm_mul_ps (_mm_cvtepi32_ps (_mm_shuffle_epi32 (newer, 0x1b)), scale));
        _mm_storeu_ps (out + i + 4, _mm_mul_ps (_mm_cvtepi32_ps (_mm_shuffle_epi32 (older, 0x1b)), scale));
    }
    for (; i + 4 <= length; i += 4)
    {
        const __m128i cells = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (top - i - 3));
        const __m128i wide = _mm_srai_epi32 (_mm_unpacklo_epi16 (cells, cells), 16);
        _mm_storeu_ps (out + i, _mm_mul_ps (_mm_cvtepi32_ps (_mm_shuffle_epi32 (wide, 0x1b)), scale));
    }
#else
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<float> (top[-static_cast<ptrdiff_t> (i)]) / 32768.0f;
#endif
}

template <size_t length>
inline void WriteRun (int16_t* __restrict ring, int32_t start, const float* __restrict in)
{
    if (start < static_cast<int32_t> (length) - 1)
    {
        WriteSplit (ring, start, length, in);
        return;
    }
    int16_t* top = ring + start;
#if defined(__SSE2__)
    static_assert (length % 4 == 0, "chunks are whole groups of four");
    // Eight samples turned round in 32-bit lanes and packed into one store.
    size_t i = 0;
    for (; i + 8 <= length; i += 8)
    {
        const __m128i newer = _mm_shuffle_epi32 (ScaledToInt4 (_mm_loadu_ps (in + i)), 0x1b);
        const __m128i older = _mm_shuffle_epi32 (ScaledToInt4 (_mm_loadu_ps (in + i + 4)), 0x1b);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (top - i - 7), _mm_packs_epi32 (older, newer));
    }
    for (; i + 4 <= length; i += 4)
    {
        const __m128i wide = _mm_shuffle_epi32 (ScaledToInt4 (_mm_loadu_ps (in + i)), 0x1b);
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (top - i - 3), _mm_packs_epi32 (wide, wide));
    }
#else
    for (size_t i = 0; i < length; ++i)
        top[-static_cast<ptrdiff_t> (i)] = ScaledToShort (in[i] * 32768.0f);
#endif
}

// A tap that moves with an LFO: linear interpolation between offsets
// base + whole[i] and the one after, per sample.
template <size_t length>
inline void ReadModulated (const int16_t* __restrict ring, int32_t top, int32_t base, const float* __restrict position,
                           float* __restrict out)
{
    int32_t index[length];
    float fraction[length];
    for (size_t i = 0; i < length; ++i)
    {
        const float p = position[i];
        const int32_t whole = static_cast<int32_t> (p);
        fraction[i] = p - static_cast<float> (whole);
        index[i] = top - static_cast<int32_t> (i) + base + whole;
    }
    float a[length], b[length];
    for (size_t i = 0; i < length; ++i)
    {
        a[i] = static_cast<float> (ring[index[i] & kMask]);
        b[i] = static_cast<float> (ring[(index[i] + 1) & kMask]);
    }
    for (size_t i = 0; i < length; ++i)
    {
        const float x0 = a[i] / 32768.0f;
        const float x1 = b[i] / 32768.0f;
        out[i] = x0 + fraction[i] * (x1 - x0);
    }
}

// Recursive sine oscillators swinging +/-0.5, advanced every 32 samples.
constexpr float kLfoStart[2][3] = { { 0.4999991f, 0.5f, 1.9999964f }, { 0.49999967f, 0.5f, 1.9999987f } };
} // namespace

const Reverb::ProcessFn Reverb::process_table_[kNumTypes] = {
    &Reverb::ProcessType<0>,
    &Reverb::ProcessType<1>,
    &Reverb::ProcessType<2>,
    &Reverb::ProcessType<3>,
};

void Reverb::Init()
{
    write_index_ = 0;
    for (size_t i = 0; i < 2; ++i)
        lfo_[i] = { kLfoStart[i][0], kLfoStart[i][1], kLfoStart[i][2] };
    low_pass_[0] = low_pass_[1] = 0.0f;
    freeze_ = false;
    input_fade_ = 1.0f;
    mix_ = 0.0f;
    input_gain_ = 0.0f;
    decay_ = 0.0f;
    diffusion_ = 0.0f;
    low_pass_coefficient_ = 0.0f;
}

void Reverb::ResetWritePosition()
{
    write_index_ = 0;
    low_pass_[0] = low_pass_[1] = 0.0f;
}

void Reverb::Process (const float* left, const float* right, const Parameters& previous, int32_t type,
                      uint16_t* memory, ShortFrame* output)
{
    type = std::clamp (type, 0, static_cast<int32_t> (kNumTypes) - 1);
    const float k1 = previous.knob1;
    const float k2 = previous.timbre;
    const float k3 = previous.knob3;
    const float k4 = previous.knob4;
    const bool frozen = freeze_;

    switch (type)
    {
        case 0:
            input_gain_ = 0.2f;
            low_pass_coefficient_ = k4;
            mix_ = 0.75f * k3;
            decay_ = 0.5f + 0.49f * k2;
            break;
        case 1:
            input_gain_ = 0.2f;
            low_pass_coefficient_ = 0.3f + 0.6f * k4;
            mix_ = 0.1f + 0.5f * k3;
            decay_ = 0.35f + 0.63f * k2;
            break;
        case 2:
            input_gain_ = 0.2f;
            low_pass_coefficient_ = 0.6f + 0.37f * k4;
            mix_ = 0.54f * std::clamp (k4 * (2.0f - k4) + 0.95f * k3, 0.0f, 1.0f);
            decay_ = 0.35f + 0.63f * k2;
            break;
        default:
            // Frozen: no new input, no damping, no loss.
            input_gain_ = frozen ? 0.0f : std::max (k3, 0.2f);
            low_pass_coefficient_ = frozen ? 1.0f : k4;
            mix_ = std::min (k2, 0.4f);
            decay_ = k2 >= kFreezeTime ? 1.0f : 0.35f + 1.2f * std::min (k2, 0.4f);
            break;
    }
    diffusion_ = frozen ? 0.625f : k1;
    freeze_ = type == 3 && k2 >= kFreezeTime;

    // int16_t and uint16_t may alias: the ring holds signed samples.
    (this->*process_table_[type]) (left, right, reinterpret_cast<int16_t*> (memory), output);
}

template <int type>
void Reverb::ProcessType (const float* __restrict left, const float* __restrict right, int16_t* __restrict ring,
                          ShortFrame* __restrict output)
{
    // The LFOs over the block first: they step on write indices that are
    // multiples of 32.
    float lfo_1[kBlockSize], lfo_2[kBlockSize];
    {
        int32_t m = write_index_;
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            m = (m - 1) & kMask;
            if ((m & 31) == 0)
            {
                for (auto& lfo : lfo_)
                {
                    const float next = lfo.c * lfo.x - lfo.x_previous;
                    lfo.x_previous = lfo.x;
                    lfo.x = next;
                }
            }
            lfo_1[n] = lfo_[0].x + 0.5f;
            lfo_2[n] = lfo_[1].x + 0.5f;
        }
    }

    // Stage by stage over a chunk keeps every sample's result as long as no
    // stage reads what a later stage of the same chunk writes: the stages keep
    // their order (a cell read shortly before a later stage overwrites it), and
    // the only short loop, the wandering tap (it reads the first diffuser's
    // output at least 10 samples old and is read by it 49 samples later), runs
    // after the diffusers in chunks of at most 49 (lengths in whole vectors).
    if (type >= 2)
    {
        constexpr size_t kFirst = 32;
        ProcessChunk<type, kFirst> (left, right, lfo_1, lfo_2, ring, output);
        ProcessChunk<type, kBlockSize - kFirst> (left + kFirst, right + kFirst, lfo_1 + kFirst, lfo_2 + kFirst, ring,
                                                 output + kFirst);
    }
    else
        ProcessChunk<type, kBlockSize> (left, right, lfo_1, lfo_2, ring, output);
}

template <int type, size_t length>
void Reverb::ProcessChunk (const float* __restrict in_l, const float* __restrict in_r, const float* __restrict lfo_1,
                           const float* __restrict lfo_2, int16_t* __restrict ring, ShortFrame* __restrict out)
{
    const float a = diffusion_;
    const float g = decay_;
    const float h = low_pass_coefficient_;
    const float gain = input_gain_;
    const float mix = mix_;
    const int32_t top = (write_index_ - 1) & kMask;
    auto at = [top] (int32_t offset) { return (top + offset) & kMask; };

    float x[length], d[length], v[length], t[length], u_a[length], u_b[length], p[length];
    for (size_t i = 0; i < length; ++i)
        x[i] = gain * (in_l[i] + in_r[i]);
    if (input_fade_ < 1.0f)
    {
        float fade = input_fade_;
        for (size_t i = 0; i < length; ++i)
        {
            fade = std::min (1.0f, fade + kInputFadeStep);
            x[i] *= fade;
        }
        input_fade_ = fade;
    }

    // Input diffusion: four all-passes in series.
    constexpr int32_t kRead[4] = { 149, 364, 684, 1212 };
    constexpr int32_t kWrite[4] = { 0, 151, 366, 686 };
    for (size_t stage = 0; stage < 4; ++stage)
    {
        ReadRun<length> (ring, at (kRead[stage]), d);
        for (size_t i = 0; i < length; ++i)
        {
            v[i] = x[i] + a * d[i];
            x[i] = d[i] - a * v[i];
        }
        WriteRun<length> (ring, at (kWrite[stage]), v);
    }
    std::copy (x, x + length, t);

    if (type >= 2)
    {
        // A wandering tap inside the first diffuser.
        const float q = type == 2 ? 60.0f : 80.0f;
        for (size_t i = 0; i < length; ++i)
            p[i] = q * lfo_1[i] + 10.0f;
        ReadModulated<length> (ring, top, 0, p, v);
        WriteRun<length> (ring, at (100), v);
    }

    // The inputs of both damping filters: half A reads half B's output and the
    // other way round, both from long ago.
    for (size_t i = 0; i < length; ++i)
        p[i] = type == 2 ? 100.0f * lfo_2[i] + 4680.0f
             : type == 3 ? 100.0f * lfo_2[i] + 6211.0f
                         : 50.0f * lfo_2[i] + 6261.0f;
    ReadModulated<length> (ring, top, 15314, p, u_a);
    if (type <= 1)
    {
        for (size_t i = 0; i < length; ++i)
            p[i] = 40.0f * lfo_1[i] + 4460.0f;
        ReadModulated<length> (ring, top, 6088, p, u_b);
    }
    else
        ReadRun<length> (ring, at (10588), u_b);

    // The two damping low-passes, the only recursions, side by side.
    float s_a = low_pass_[0];
    float s_b = low_pass_[1];
    for (size_t i = 0; i < length; ++i)
    {
        s_a += h * (g * u_a[i] + t[i] - s_a);
        s_b += h * (g * u_b[i] + t[i] - s_b);
        u_a[i] = s_a;
        u_b[i] = s_b;
    }
    low_pass_[0] = s_a;
    low_pass_[1] = s_b;

    // Tank half A.
    ReadRun<length> (ring, at (3395), d);
    for (size_t i = 0; i < length; ++i)
    {
        v[i] = u_a[i] - a * d[i];
        x[i] = d[i] + a * v[i];
    }
    WriteRun<length> (ring, at (1214), v);
    ReadRun<length> (ring, at (6086), d);
    for (size_t i = 0; i < length; ++i)
    {
        v[i] = x[i] + a * d[i];
        u_a[i] = d[i] - a * v[i];
    }
    WriteRun<length> (ring, at (3397), v);
    WriteRun<length> (ring, at (6088), u_a);

    // Tank half B.
    ReadRun<length> (ring, at (13114), d);
    for (size_t i = 0; i < length; ++i)
    {
        v[i] = u_b[i] + a * d[i];
        x[i] = d[i] - a * v[i];
    }
    WriteRun<length> (ring, at (10590), v);
    ReadRun<length> (ring, at (15312), d);
    for (size_t i = 0; i < length; ++i)
    {
        v[i] = x[i] - a * d[i];
        u_b[i] = d[i] + a * v[i];
    }
    WriteRun<length> (ring, at (13116), v);
    WriteRun<length> (ring, at (15314), u_b);

    for (size_t i = 0; i < length; ++i)
    {
        const float l = in_l[i];
        const float r = in_r[i];
        const float y_a = u_a[i];
        const float y_b = u_b[i];
        out[i].l = ScaledToShort ((l + mix * (2.0f * y_a - l)) * 32768.0f);
        out[i].r = ScaledToShort ((r + mix * (2.0f * y_b - r)) * 32768.0f);
    }

    write_index_ = (top - static_cast<int32_t> (length) + 1) & kMask;
}

void Modulator::ProcessReverb (const ShortFrame* input, ShortFrame* output)
{
    if (previous_mode_ != mode_)
    {
        // The ensemble borrows the start of the same memory while the reverbs
        // are away; its leftovers would otherwise ring out of the tank.
        std::memset (memory_, 0, kMemoryWords * sizeof (uint16_t));
        reverb_.ResetWritePosition();
        reverb_.StartInputFade();
    }
    std::fill (std::begin (aux_), std::end (aux_), 0.0f);
    ApplyAmplifiers (parameters_.input_gain[0], 1.0f, parameters_.input_gain[1], 1.0f, input);
    reverb_.Process (channel_[0], channel_[1], previous_parameters_, parameters_.shape, memory_, output);
}
} // namespace lumen
