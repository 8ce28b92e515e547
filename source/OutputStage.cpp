#include "OutputStage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "lumen/vector/WideLanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if LUMEN_WIDE
#include <immintrin.h>
#endif

namespace fenn
{
namespace
{
float finite (float v) noexcept
{
    return std::abs (v) <= FLT_MAX ? v : 0.0f;
}

// x, x^2, x^3, x^4, each rounded once from the exact power.
void powersOf (float x, float* out) noexcept
{
    double p = 1.0;
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<float> (p *= static_cast<double> (x));
}

#if defined(__SSE2__)
// (0, v0, v1, v2) and (0, 0, v0, v1).
inline __m128 laneUp1 (__m128 v) noexcept
{
    return _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 4));
}
inline __m128 laneUp2 (__m128 v) noexcept
{
    return _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 8));
}
// (before3, v0, v1, v2): each lane's previous sample.
inline __m128 previousOf (__m128 v, __m128 before) noexcept
{
    return _mm_or_ps (laneUp1 (v), _mm_castsi128_ps (_mm_srli_si128 (_mm_castps_si128 (before), 12)));
}
inline __m128 lastLane (__m128 v) noexcept
{
    return _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 3, 3));
}

// The lanes of one stretch: four samples per step. A first-order recursion
// y[k] = x[k] + c y[k-1] over four lanes is two shifted steps (c and c^2)
// plus the carried state times c^1..c^4; only that last step waits on the
// previous four samples. The carries run in double: a float c^4 would make
// the state decay at a rate a rounding away from c per sample, and over the
// pole's long memory that bias would grow to a sizeable part of a 16-bit step.
// The limiter's gain for four samples of peaks. The envelope, max (peak,
// release x previous), is the pole's scan with max for +, carried on in
// `envelope` (both lanes). Equal operands are the only place max instructions
// and std::max could differ, and there they give the same value.
inline __m128 limiterGain (__m128 peak, __m128d& envelope, __m128 release1, __m128 release2,
                           __m128 releasePowers, __m128d release4, __m128 top, __m128 one) noexcept
{
    __m128 e = _mm_max_ps (peak, _mm_mul_ps (release1, laneUp1 (peak)));
    e = _mm_max_ps (e, _mm_mul_ps (release2, laneUp2 (e)));
    const __m128 held = _mm_cvtpd_ps (envelope);
    const __m128 full = _mm_max_ps (e, _mm_mul_ps (releasePowers, _mm_shuffle_ps (held, held, 0x00)));
    envelope = _mm_max_pd (_mm_cvtps_pd (lastLane (e)), _mm_mul_pd (release4, envelope));
    // Below the ceiling the quotient is at least 1 (at an envelope of 0, infinite).
    return _mm_min_ps (one, _mm_div_ps (top, full));
}

struct ScanSetup
{
    float pole[4], release[4]; // the first four powers
    double pole4, release4;    // the fourth powers in double, exact to well below a float's rounding
};
struct ScanState
{
    float in[2];   // the previous cleaned input, per channel
    double out[2]; // the pole's state, per channel
    double envelope;
};

struct Lanes
{
    Lanes (const ScanSetup& k, const ScanState& s) noexcept
        : pole1 (_mm_set1_ps (k.pole[0])), pole2 (_mm_set1_ps (k.pole[1])),
          polePowers (_mm_loadu_ps (k.pole)), release1 (_mm_set1_ps (k.release[0])),
          release2 (_mm_set1_ps (k.release[1])), releasePowers (_mm_loadu_ps (k.release)),
          pole4 (_mm_set1_pd (k.pole4)), release4 (_mm_set1_pd (k.release4)), inL (_mm_set1_ps (s.in[0])),
          inR (_mm_set1_ps (s.in[1])), state (_mm_setr_pd (s.out[0], s.out[1])),
          envelope (_mm_set1_pd (s.envelope))
    {
    }

    void save (ScanState& s) const noexcept
    {
        s.in[0] = _mm_cvtss_f32 (lastLane (inL));
        s.in[1] = _mm_cvtss_f32 (lastLane (inR));
        s.out[0] = _mm_cvtsd_f64 (state);
        s.out[1] = _mm_cvtsd_f64 (_mm_unpackhi_pd (state, state));
        s.envelope = _mm_cvtsd_f64 (envelope);
    }

    __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF)), largest = _mm_set1_ps (FLT_MAX);
    __m128d largestD = _mm_set1_pd (FLT_MAX),
            magnitudeD = _mm_castsi128_pd (_mm_set1_epi64x (0x7FFFFFFFFFFFFFFFll));
    __m128 top = _mm_set1_ps (DcLimiter::ceiling), one = _mm_set1_ps (1.0f);
    __m128 pole1, pole2, polePowers, release1, release2, releasePowers;
    __m128d pole4, release4;
    __m128 inL, inR;  // the previous cleaned input (lane 3)
    __m128d state;    // the pole's state, left and right
    __m128d envelope; // in both lanes

    __m128 cleaned (__m128 v) const noexcept
    {
        return _mm_and_ps (v, _mm_cmple_ps (_mm_and_ps (v, magnitude), largest));
    }
    // A state beyond the float range is one the sample-by-sample form would
    // have overflowed: it starts afresh.
    __m128d settled (__m128d v) const noexcept
    {
        return _mm_and_pd (v, _mm_cmple_pd (_mm_and_pd (v, magnitudeD), largestD));
    }

    __m128 withinGroup (__m128 x, __m128& before) const noexcept
    {
        const __m128 d = _mm_sub_ps (x, previousOf (x, before));
        before = x;
        const __m128 s = _mm_add_ps (d, _mm_mul_ps (pole1, laneUp1 (d)));
        return _mm_add_ps (s, _mm_mul_ps (pole2, laneUp2 (s)));
    }

    template <bool limiterOn> void step (const float* yL, const float* yR, float* oL, float* oR) noexcept
    {
        const __m128 sL = withinGroup (cleaned (_mm_loadu_ps (yL)), inL);
        const __m128 sR = withinGroup (cleaned (_mm_loadu_ps (yR)), inR);
        const __m128 carried = _mm_cvtpd_ps (state);
        __m128 l =
            cleaned (_mm_add_ps (sL, _mm_mul_ps (polePowers, _mm_shuffle_ps (carried, carried, 0x00))));
        __m128 r =
            cleaned (_mm_add_ps (sR, _mm_mul_ps (polePowers, _mm_shuffle_ps (carried, carried, 0x55))));
        const __m128 last = _mm_unpackhi_ps (sL, sR); // sL2 sR2 sL3 sR3
        state = settled (_mm_add_pd (_mm_cvtps_pd (_mm_movehl_ps (last, last)), _mm_mul_pd (pole4, state)));
        if constexpr (limiterOn)
        {
            const __m128 peak = _mm_max_ps (_mm_and_ps (l, magnitude), _mm_and_ps (r, magnitude));
            const __m128 gain =
                limiterGain (peak, envelope, release1, release2, releasePowers, release4, top, one);
            l = _mm_mul_ps (l, gain);
            r = _mm_mul_ps (r, gain);
        }
        _mm_storeu_ps (oL, l);
        _mm_storeu_ps (oR, r);
    }
};

template <bool limiterOn>
void scanNarrow (const ScanSetup& k, ScanState& s, const float* yL, const float* yR, float* oL, float* oR,
                 int groups) noexcept
{
    Lanes lanes (k, s);
    for (int g = 0; g < 4 * groups; g += 4)
        lanes.template step<limiterOn> (yL + g, yR + g, oL + g, oR + g);
    lanes.save (s);
}
#endif

#if LUMEN_WIDE
// The same steps with both channels in one eight-lane vector, left in the
// lower half and right in the upper: the in-half shifts of the wide
// instructions are the per-channel shifts above, and every lane does the
// four-lane form's operations in the same order, so the two give the same bits.
struct Lanes8
{
    LUMEN_WIDE_TARGET Lanes8 (const ScanSetup& k, const ScanState& s) noexcept
    {
        magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
        largest = _mm256_set1_ps (FLT_MAX);
        largestD = _mm_set1_pd (FLT_MAX);
        magnitudeD = _mm_castsi128_pd (_mm_set1_epi64x (0x7FFFFFFFFFFFFFFFll));
        top = _mm_set1_ps (DcLimiter::ceiling);
        one = _mm_set1_ps (1.0f);
        pole1 = _mm256_set1_ps (k.pole[0]);
        pole2 = _mm256_set1_ps (k.pole[1]);
        polePowers = _mm256_broadcast_ps (reinterpret_cast<const __m128*> (k.pole));
        release1 = _mm_set1_ps (k.release[0]);
        release2 = _mm_set1_ps (k.release[1]);
        releasePowers = _mm_loadu_ps (k.release);
        pole4 = _mm_set1_pd (k.pole4);
        release4 = _mm_set1_pd (k.release4);
        in = _mm256_setr_m128 (_mm_set1_ps (s.in[0]), _mm_set1_ps (s.in[1]));
        state = _mm_setr_pd (s.out[0], s.out[1]);
        envelope = _mm_set1_pd (s.envelope);
    }

    LUMEN_WIDE_TARGET void save (ScanState& s) const noexcept
    {
        s.in[0] = _mm_cvtss_f32 (lastLane (_mm256_castps256_ps128 (in)));
        s.in[1] = _mm_cvtss_f32 (lastLane (_mm256_extractf128_ps (in, 1)));
        s.out[0] = _mm_cvtsd_f64 (state);
        s.out[1] = _mm_cvtsd_f64 (_mm_unpackhi_pd (state, state));
        s.envelope = _mm_cvtsd_f64 (envelope);
    }

    LUMEN_WIDE_TARGET static __m256 up1 (__m256 v) noexcept
    {
        return _mm256_castsi256_ps (_mm256_slli_si256 (_mm256_castps_si256 (v), 4));
    }
    LUMEN_WIDE_TARGET static __m256 up2 (__m256 v) noexcept
    {
        return _mm256_castsi256_ps (_mm256_slli_si256 (_mm256_castps_si256 (v), 8));
    }
    LUMEN_WIDE_TARGET __m256 cleaned (__m256 v) const noexcept
    {
        return _mm256_and_ps (v, _mm256_cmp_ps (_mm256_and_ps (v, magnitude), largest, _CMP_LE_OS));
    }

    template <bool limiterOn>
    LUMEN_WIDE_TARGET void step (const float* yL, const float* yR, float* oL, float* oR) noexcept
    {
        const __m256 x = cleaned (_mm256_setr_m128 (_mm_loadu_ps (yL), _mm_loadu_ps (yR)));
        // Each lane's previous sample, per channel half: (in3, x0, x1, x2).
        const __m256 before = _mm256_castsi256_ps (
            _mm256_alignr_epi8 (_mm256_castps_si256 (x), _mm256_castps_si256 (in), 12));
        const __m256 d = _mm256_sub_ps (x, before);
        in = x;
        __m256 sum = _mm256_add_ps (d, _mm256_mul_ps (pole1, up1 (d)));
        sum = _mm256_add_ps (sum, _mm256_mul_ps (pole2, up2 (sum)));
        const __m256 carried = _mm256_permutevar8x32_ps (_mm256_castps128_ps256 (_mm_cvtpd_ps (state)),
                                                         _mm256_setr_epi32 (0, 0, 0, 0, 1, 1, 1, 1));
        __m256 y = cleaned (_mm256_add_ps (sum, _mm256_mul_ps (polePowers, carried)));
        const __m128 last = _mm256_castps256_ps128 (
            _mm256_permutevar8x32_ps (sum, _mm256_setr_epi32 (3, 7, 3, 7, 3, 7, 3, 7)));
        const __m128d next = _mm_add_pd (_mm_cvtps_pd (last), _mm_mul_pd (pole4, state));
        state = _mm_and_pd (next, _mm_cmple_pd (_mm_and_pd (next, magnitudeD), largestD));
        if constexpr (limiterOn)
        {
            const __m256 magnitudes = _mm256_and_ps (y, magnitude);
            const __m128 peak =
                _mm_max_ps (_mm256_castps256_ps128 (magnitudes), _mm256_extractf128_ps (magnitudes, 1));
            const __m128 gain =
                limiterGain (peak, envelope, release1, release2, releasePowers, release4, top, one);
            y = _mm256_mul_ps (y, _mm256_setr_m128 (gain, gain));
        }
        _mm_storeu_ps (oL, _mm256_castps256_ps128 (y));
        _mm_storeu_ps (oR, _mm256_extractf128_ps (y, 1));
    }

    __m256 magnitude, largest;
    __m128d largestD, magnitudeD;
    __m128 top, one;
    __m256 pole1, pole2, polePowers;
    __m128 release1, release2, releasePowers;
    __m128d pole4, release4;
    __m256 in;        // the previous cleaned input: left lane 3, right lane 7
    __m128d state;    // the pole's state, left and right
    __m128d envelope; // in both lanes
};

template <bool limiterOn>
LUMEN_WIDE_TARGET void scanWide (const ScanSetup& k, ScanState& s, const float* yL, const float* yR,
                                 float* oL, float* oR, int groups) noexcept
{
    Lanes8 lanes (k, s);
    for (int g = 0; g < 4 * groups; g += 4)
        lanes.template step<limiterOn> (yL + g, yR + g, oL + g, oR + g);
    lanes.save (s);
}
#endif

#if defined(__SSE2__)
template <bool limiterOn>
void scan (const ScanSetup& k, ScanState& s, const float* yL, const float* yR, float* oL, float* oR,
           int groups) noexcept
{
#if LUMEN_WIDE
    if (lumen::simd::WideLanes())
    {
        scanWide<limiterOn> (k, s, yL, yR, oL, oR, groups);
        return;
    }
#endif
    scanNarrow<limiterOn> (k, s, yL, yR, oL, oR, groups);
}
#endif
#if LUMEN_WIDE
// The resting mix eight samples a step, the same operations as below.
LUMEN_WIDE_TARGET int restingMix8 (const float* dL, const float* dR, const float* wL, const float* wR,
                                   float* oL, float* oR, int n, float mix, float gain) noexcept
{
    const __m256 m = _mm256_set1_ps (mix), g = _mm256_set1_ps (gain);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 l = _mm256_loadu_ps (dL + i), r = _mm256_loadu_ps (dR + i);
        _mm256_storeu_ps (
            oL + i,
            _mm256_mul_ps (
                g, _mm256_add_ps (l, _mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (wL + i), l), m))));
        _mm256_storeu_ps (
            oR + i,
            _mm256_mul_ps (
                g, _mm256_add_ps (r, _mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (wR + i), r), m))));
    }
    return i;
}
#endif
} // namespace

void DcLimiter::reset (float releaseFactor) noexcept
{
    *this = DcLimiter{};
    release = releaseFactor;
    powersOf (pole, polePowers);
    powersOf (release, releasePowers);
    const double pole2 = static_cast<double> (pole) * static_cast<double> (pole);
    const double release2 = static_cast<double> (release) * static_cast<double> (release);
    pole4 = pole2 * pole2;
    release4 = release2 * release2;
}

#if defined(__SSE2__)
namespace
{
#if LUMEN_WIDE
// The four-lane fold below eight samples a step (maxima of finite values:
// their order changes nothing).
LUMEN_WIDE_TARGET __m128 largestMagnitudes8 (const float* l, const float* r, int n, int& i) noexcept
{
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    __m256 top = _mm256_setzero_ps();
    for (; i + 8 <= n; i += 8)
        top = _mm256_max_ps (top, _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (l + i), magnitude),
                                                 _mm256_and_ps (_mm256_loadu_ps (r + i), magnitude)));
    return _mm_max_ps (_mm256_castps256_ps128 (top), _mm256_extractf128_ps (top, 1));
}
#endif

// The largest magnitude among n finite samples of two channels.
float largestMagnitude (const float* l, const float* r, int n) noexcept
{
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    __m128 top = _mm_setzero_ps();
    int i = 0;
#if LUMEN_WIDE
    if (lumen::simd::WideLanes())
        top = largestMagnitudes8 (l, r, n, i);
#endif
    for (; i + 4 <= n; i += 4)
        top = _mm_max_ps (top, _mm_max_ps (_mm_and_ps (_mm_loadu_ps (l + i), magnitude),
                                           _mm_and_ps (_mm_loadu_ps (r + i), magnitude)));
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, top);
    float largest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    for (; i < n; ++i)
        largest = std::max (largest, std::max (std::abs (l[i]), std::abs (r[i])));
    return largest;
}
} // namespace

template <bool limiterOn>
void DcLimiter::processLanes (const float* yL, const float* yR, float* outL, float* outR, int n,
                              float* largest) noexcept
{
    ScanSetup setup;
    std::memcpy (setup.pole, polePowers, sizeof setup.pole);
    std::memcpy (setup.release, releasePowers, sizeof setup.release);
    setup.pole4 = pole4;
    setup.release4 = release4;
    ScanState state{ { lastIn[0], lastIn[1] }, { lastOut[0], lastOut[1] }, envelope };

    // An open group's samples come first: the whole group runs again.
    const int skip = pendingCount, total = pendingCount + n;
    constexpr int room = maxStretch + 8;
    float joinedL[room], joinedR[room], resultL[room], resultR[room];
    const float* fromL = yL;
    const float* fromR = yR;
    float* toL = outL;
    float* toR = outR;
    if (skip > 0)
    {
        std::memcpy (joinedL, pending[0], static_cast<size_t> (skip) * sizeof (float));
        std::memcpy (joinedR, pending[1], static_cast<size_t> (skip) * sizeof (float));
        std::memcpy (joinedL + skip, yL, static_cast<size_t> (n) * sizeof (float));
        std::memcpy (joinedR + skip, yR, static_cast<size_t> (n) * sizeof (float));
        fromL = joinedL, fromR = joinedR, toL = resultL, toR = resultR;
    }
    const int whole = total & ~3;
    if (whole > 0)
        scan<limiterOn> (setup, state, fromL, fromR, toL, toR, whole / 4);
    lastIn[0] = state.in[0], lastIn[1] = state.in[1];
    lastOut[0] = state.out[0], lastOut[1] = state.out[1];
    envelope = state.envelope;

    // A group left open runs now for its samples so far, padded with zeros (a
    // lane depends only on the lanes before it), and again, whole, later; the
    // state stays at its start.
    pendingCount = total - whole;
    if (pendingCount > 0)
    {
        float padL[4] = {}, padR[4] = {}, lastL[4], lastR[4];
        std::memcpy (padL, fromL + whole, static_cast<size_t> (pendingCount) * sizeof (float));
        std::memcpy (padR, fromR + whole, static_cast<size_t> (pendingCount) * sizeof (float));
        ScanState open = state;
        scan<limiterOn> (setup, open, padL, padR, lastL, lastR, 1);
        std::memcpy (pending[0], padL, sizeof padL);
        std::memcpy (pending[1], padR, sizeof padR);
        std::memcpy (toL + whole, lastL, static_cast<size_t> (pendingCount) * sizeof (float));
        std::memcpy (toR + whole, lastR, static_cast<size_t> (pendingCount) * sizeof (float));
    }
    // Every sample worked out here, the open group's rerun ones included.
    if (largest != nullptr)
        *largest = largestMagnitude (toL, toR, total);
    if (skip > 0)
    {
        std::memcpy (outL, resultL + skip, static_cast<size_t> (n) * sizeof (float));
        std::memcpy (outR, resultR + skip, static_cast<size_t> (n) * sizeof (float));
    }
}
#endif

void DcLimiter::process (const float* yL, const float* yR, float* outL, float* outR, int n,
                         bool limiterOn) noexcept
{
    if (n <= 0)
        return;
#if defined(__SSE2__)
    if (! limiterOn)
    {
        processLanes<false> (yL, yR, outL, outR, n, nullptr);
        return;
    }
    // With the envelope and every sample at or below the ceiling the gain is
    // exactly 1, and the envelope's value can no longer change an output (it
    // only decays, so any later peak above the ceiling outweighs it): the
    // stretch is the pole's alone, the envelope left where it is. A stretch
    // that turns out louder runs again, limited, from the same state (which
    // needs its input intact, so not in place); while limiting, it runs
    // limited straight away.
    const bool inPlace = outL == yL || outL == yR || outR == yL || outR == yR;
    if (! limiting && envelope <= static_cast<double> (ceiling) && ! inPlace)
    {
        float keptIn[2] = { lastIn[0], lastIn[1] };
        double keptOut[2] = { lastOut[0], lastOut[1] };
        float keptPending[2][4];
        std::memcpy (keptPending, pending, sizeof pending);
        const int keptCount = pendingCount;
        float largest = 0.0f;
        processLanes<false> (yL, yR, outL, outR, n, &largest);
        if (largest <= ceiling)
            return;
        std::memcpy (lastIn, keptIn, sizeof lastIn);
        std::memcpy (lastOut, keptOut, sizeof lastOut);
        std::memcpy (pending, keptPending, sizeof pending);
        pendingCount = keptCount;
    }
    processLanes<true> (yL, yR, outL, outR, n, nullptr);
    limiting = envelope > static_cast<double> (ceiling);
#else
    processPlain (yL, yR, outL, outR, n, limiterOn);
#endif
}

void DcLimiter::processPlain (const float* yL, const float* yR, float* outL, float* outR, int n,
                              bool limiterOn) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x[2] = { finite (yL[i]), finite (yR[i]) };
        float o[2];
        for (int c = 0; c < 2; ++c)
        {
            const float y = x[c] - lastIn[c] + pole * static_cast<float> (lastOut[c]);
            lastOut[c] = y;
            lastIn[c] = x[c];
            o[c] = finite (y);
        }
        if (limiterOn)
        {
            const float e = std::max (std::max (std::abs (o[0]), std::abs (o[1])),
                                      static_cast<float> (envelope) * release);
            envelope = e;
            const float gain = e > ceiling ? ceiling / e : 1.0f;
            o[0] *= gain;
            o[1] *= gain;
        }
        outL[i] = o[0];
        outR[i] = o[1];
        if (++pendingCount == 4)
        {
            pendingCount = 0;
            for (double* v : { &lastOut[0], &lastOut[1], &envelope })
                *v = finite (static_cast<float> (*v));
        }
    }
}

void OutputStage::prepare (double sampleRate, int latency, float mixValue, float gain)
{
    dryLength = std::max (latency, 1);
    for (auto& d : dry)
        d.assign (static_cast<size_t> (dryLength + dryRoom), 0.0f);
    dryStart = 0;

    const int rampSteps = static_cast<int> (std::floor (0.02 * sampleRate));
    mixSmoother.reset (rampSteps);
    gainSmoother.reset (rampSteps);
    mixSmoother.setCurrentAndTargetValue (mixValue);
    gainSmoother.setCurrentAndTargetValue (gain);

    driveCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.005 * sampleRate)));
    driveState = 0.0f;
    driveTarget = 0.0f;
    dcLimiter.reset (static_cast<float> (std::exp (-1.0 / (0.08 * sampleRate))));
}

void OutputStage::setTargets (float mixValue, float gain, float driveAmount) noexcept
{
    mixSmoother.setTargetValue (mixValue);
    gainSmoother.setTargetValue (gain);
    driveTarget = driveAmount;
}

void OutputStage::mix (const float* inL, const float* inR, const float* wetL, const float* wetR, float* yL,
                       float* yR, int n) noexcept
{
    // The line holds the dryLength samples still to be mixed from dryStart on;
    // the input joins them behind, so the dry signal of the stretch is one
    // straight run whatever the latency. Only when the room behind runs out
    // do the waiting samples move back to the front.
    if (dryStart + dryLength + n > static_cast<int> (dry[0].size()))
    {
        for (auto& d : dry)
            std::memmove (d.data(), d.data() + dryStart, static_cast<size_t> (dryLength) * sizeof (float));
        dryStart = 0;
    }
    std::memcpy (dry[0].data() + dryStart + dryLength, inL, static_cast<size_t> (n) * sizeof (float));
    std::memcpy (dry[1].data() + dryStart + dryLength, inR, static_cast<size_t> (n) * sizeof (float));
    const float* dL = dry[0].data() + dryStart;
    const float* dR = dry[1].data() + dryStart;
    dryStart += n;

    // Dry/wet and gain per sample, or constants while the smoothers rest.
    if (mixSmoother.isSmoothing() || gainSmoother.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const float m = mixSmoother.getNextValue(), g = gainSmoother.getNextValue();
            yL[i] = g * (dL[i] + (wetL[i] - dL[i]) * m);
            yR[i] = g * (dR[i] + (wetR[i] - dR[i]) * m);
        }
        return;
    }
    const float restingMix = mixSmoother.getTargetValue();
    const float restingGain = gainSmoother.getTargetValue();
    int i = 0;
#if LUMEN_WIDE
    if (lumen::simd::WideLanes())
        i = restingMix8 (dL, dR, wetL, wetR, yL, yR, n, restingMix, restingGain);
#endif
#if defined(__SSE2__)
    const __m128 m = _mm_set1_ps (restingMix), g = _mm_set1_ps (restingGain);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 l = _mm_loadu_ps (dL + i), r = _mm_loadu_ps (dR + i);
        _mm_storeu_ps (yL + i,
                       _mm_mul_ps (g, _mm_add_ps (l, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (wetL + i), l), m))));
        _mm_storeu_ps (yR + i,
                       _mm_mul_ps (g, _mm_add_ps (r, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (wetR + i), r), m))));
    }
#endif
    for (; i < n; ++i)
    {
        yL[i] = restingGain * (dL[i] + (wetL[i] - dL[i]) * restingMix);
        yR[i] = restingGain * (dR[i] + (wetR[i] - dR[i]) * restingMix);
    }
}

void OutputStage::drive (float* yL, float* yR, int n) noexcept
{
    // At 0 dB and below the drive rests at exactly 0 and costs nothing.
    if (driveState == 0.0f && driveTarget == 0.0f)
        return;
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

void OutputStage::process (const float* inL, const float* inR, const float* wetL, const float* wetR,
                           float* outL, float* outR, int n, bool limiterOn) noexcept
{
    // Every step runs sample by sample or counts its groups from the start,
    // so how a run is cut into stretches changes nothing.
    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, maxStretch);
        float yL[maxStretch], yR[maxStretch];
        mix (inL + done, inR + done, wetL + done, wetR + done, yL, yR, m);
        drive (yL, yR, m);
        dcLimiter.process (yL, yR, outL + done, outR + done, m, limiterOn);
        done += m;
    }
}
} // namespace fenn
