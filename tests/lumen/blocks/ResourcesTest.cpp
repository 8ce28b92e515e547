/*
 * Checks lookup tables, quadrature waves, the bipolar fold, converter taps and filter bank
 * coefficients. Tables with a closed form go entry by entry through expectRule, the waves are
 * judged by single DFT bins and their peak, and the fold is scanned for sign changes and turning
 * points that must match listed anchors. The tests only read the tables, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <functional>
#include <vector>

#include "lumen/blocks/Resources.h"
#include "lumenkit/Units.h"

namespace
{
const double kPi = 3.14159265358979323846;

// Every entry of a table against its closed form, to float precision.
void expectRule (const char* name, const float* table, size_t size,
                 const std::function<double (size_t)>& rule)
{
    for (size_t i = 0; i < size; ++i)
    {
        const double expected = rule (i);
        // The tolerance is relative, about one float rounding step (2^-23), with a tiny absolute
        // part for entries at zero. A failed ASSERT leaves only this function, so the caller still
        // checks its remaining tables.
        ASSERT_NEAR (table[i], expected, 1.2e-7 * std::fabs (expected) + 1e-12) << name << "[" << i << "]";
    }
}

double xfadePosition (size_t i)
{
    // Stretches the ramp by 4 percent about its middle so that both ends clamp: entry 0 gives 0.5
    // - 0.52 = -0.02, held at 0, and entry 256 gives about 1.016, held at 1.
    const double u = 1.04 * (static_cast<double> (i) / 257.0 - 0.5) + 0.5;
    return u < 0.0 ? 0.0 : u > 1.0 ? 1.0 : u;
}

// Bin k of the DFT over one 1024-step cycle, X_k = sum x[n] e^(-j 2 pi k n / N).
std::complex<double> bin (const float* x, int k)
{
    std::complex<double> sum = 0.0;
    // Stops at 1023 because entry 1024 repeats entry 0 and would count it twice. The sum is not
    // normalised: a sine of amplitude 1 gives a magnitude of 512.
    for (int n = 0; n < 1024; ++n)
        sum += static_cast<double> (x[n]) * std::polar (1.0, -2.0 * kPi * k * n / 1024.0);
    return sum;
}

double peak (const float* x)
{
    double m = 0.0;
    for (int n = 0; n < 1025; ++n)
        m = std::max (m, std::fabs (static_cast<double> (x[n])));
    return m;
}
} // namespace

TEST (Resources, ClosedFormTablesFollowTheirRules)
{
    // 1281 entries are a cycle of 1024, a further quarter cycle of 256 and one closing entry.
    expectRule ("lut_sin", lumen::lut_sin, 1281, [] (size_t i) { return std::sin (2.0 * kPi * i / 1024.0); });
    // Indices 0 to 256 map to inputs -1 to 1 and the angle is scaled to the same range: entry 192
    // is input 0.5, angle pi / 6, value 1 / 3.
    expectRule ("lut_arcsin", lumen::lut_arcsin, 257,
                [] (size_t i) { return 2.0 / kPi * std::asin (2.0 * i / 256.0 - 1.0); });
    expectRule ("lut_xfade_in", lumen::lut_xfade_in, 257,
                [] (size_t i) { return std::sin (xfadePosition (i) * kPi / 2.0) / std::sqrt (2.0); });
    expectRule ("lut_xfade_out", lumen::lut_xfade_out, 257,
                [] (size_t i) { return std::cos (xfadePosition (i) * kPi / 2.0) / std::sqrt (2.0); });
    expectRule ("lut_midi_to_f_high", lumen::lut_midi_to_f_high, 256,
                [] (size_t i)
                {
                    return std::min (440.0 * std::pow (2.0, (static_cast<double> (i) - 48.0 - 69.0) / 12.0) /
                                         96000.0,
                                     0.125);
                });
    // One step is 1/256 of a semitone (12 * 256 = 3072), so entry 255 is 1.0592, just short of the
    // semitone ratio 1.0595 that the next coarse entry supplies.
    expectRule ("lut_midi_to_f_low", lumen::lut_midi_to_f_low, 256,
                [] (size_t i) { return std::pow (2.0, i / 3072.0); });
    // Entry 256 is zero instead of the next power, here and in the low table, so it cannot serve
    // as an interpolation neighbour for entry 255.
    expectRule ("lut_pitch_ratio_high", lumenkit::lut_pitch_ratio_high, 257,
                [] (size_t i)
                { return i < 256 ? std::pow (2.0, (static_cast<double> (i) - 128.0) / 12.0) : 0.0; });
    expectRule ("lut_pitch_ratio_low", lumenkit::lut_pitch_ratio_low, 257,
                [] (size_t i) { return i < 256 ? std::pow (2.0, i / 3072.0) : 0.0; });
    // Covers the 1024 entries of the cycle; the closing entry is compared with entry 0 in the
    // quadrature test.
    expectRule ("wav_sine_i", lumen::wav_sine_i, 1024,
                [] (size_t i) { return -std::sin (2.0 * kPi * i / 1024.0); });
    expectRule ("wav_sine_q", lumen::wav_sine_q, 1024,
                [] (size_t i) { return -std::cos (2.0 * kPi * i / 1024.0); });
}

TEST (Resources, TableEndsAndLandmarks)
{
    // The extra quarter cycle of the sine table reads as a cosine.
    for (int i = 0; i <= 1024; i += 64)
        EXPECT_NEAR (lumen::lut_sin[i + 256], std::cos (2.0 * kPi * i / 1024.0), 1e-7) << i;

    EXPECT_EQ (lumen::lut_arcsin[0], -1.0f);
    EXPECT_EQ (lumen::lut_arcsin[128], 0.0f);
    EXPECT_EQ (lumen::lut_arcsin[256], 1.0f);

    // The crossfade is constant-power everywhere and flat at both clamped ends.
    for (int i = 0; i < 257; ++i)
    {
        const double in = lumen::lut_xfade_in[i], out = lumen::lut_xfade_out[i];
        EXPECT_NEAR (in * in + out * out, 0.5, 1e-7) << i;
        if (i > 0)
        {
            // Not strictly greater, because the clamping makes entries 0 to 4 all zero and entries
            // 253 to 256 all equal to the top value.
            EXPECT_GE (lumen::lut_xfade_in[i], lumen::lut_xfade_in[i - 1]) << i;
        }
    }
    EXPECT_EQ (lumen::lut_xfade_in[0], 0.0f);
    EXPECT_FLOAT_EQ (lumen::lut_xfade_out[0], static_cast<float> (1.0 / std::sqrt (2.0)));
    EXPECT_FLOAT_EQ (lumen::lut_xfade_in[256], static_cast<float> (1.0 / std::sqrt (2.0)));
    // Near instead of equal, since the cosine of a rounded pi / 2 is tiny but not exactly zero.
    EXPECT_NEAR (lumen::lut_xfade_out[256], 0.0f, 1e-7);

    // Note i - 48: entry 117 is A4, the 12 kHz cap starts at note 127.
    EXPECT_FLOAT_EQ (lumen::lut_midi_to_f_high[117], 440.0f / 96000.0f);
    // Entry 174 is note 126, about 11840 Hz; note 127 would be about 12544 Hz and is cut to 12000
    // / 96000 = 0.125.
    EXPECT_LT (lumen::lut_midi_to_f_high[174], 0.125f);
    for (int i = 175; i < 256; ++i)
        EXPECT_EQ (lumen::lut_midi_to_f_high[i], 0.125f) << i;

    EXPECT_EQ (lumenkit::lut_pitch_ratio_high[128], 1.0f);
    // Twelve semitones above the unity entry 128 is one octave, hence exactly 2.
    EXPECT_EQ (lumenkit::lut_pitch_ratio_high[140], 2.0f);
    EXPECT_EQ (lumenkit::lut_pitch_ratio_high[256], 0.0f);
    EXPECT_EQ (lumenkit::lut_pitch_ratio_low[0], 1.0f);
    EXPECT_EQ (lumenkit::lut_pitch_ratio_low[256], 0.0f);
}

TEST (Resources, QuadratureWavesCloseTheirCycleAndPeakAtOne)
{
    const float* const expected[6] = { lumen::wav_sine_i,      lumen::wav_sine_q,  lumen::wav_harmonics_i,
                                       lumen::wav_harmonics_q, lumen::wav_buzzy_i, lumen::wav_buzzy_q };
    for (int w = 0; w < 6; ++w)
    {
        // The table alternates i and q, so wave k has its pair at 2k and 2k + 1.
        EXPECT_EQ (lumen::wav_table[w], expected[w]) << w;
        EXPECT_EQ (expected[w][1024], expected[w][0]) << w;
    }
    // Only the i waves are held to a peak of one. A q wave has its partner's partial amplitudes at
    // shifted phases, so its own peak may differ.
    EXPECT_EQ (peak (lumen::wav_sine_i), 1.0);
    EXPECT_EQ (peak (lumen::wav_harmonics_i), 1.0);
    EXPECT_EQ (peak (lumen::wav_buzzy_i), 1.0);
}

// Every partial of q is a quarter cycle ahead of the same partial of i: Q_k = j I_k.
TEST (Resources, QuadratureWavesAreHilbertPairs)
{
    // For the sine pair, i = -sin gives I_1 = 512j and q = -cos gives Q_1 = -512, which is j times
    // I_1. At k = 0 both sums are real, so the bound also forces the mean of each wave to nearly
    // zero.
    const std::complex<double> j (0.0, 1.0);
    const float* pairs[3][2] = { { lumen::wav_sine_i, lumen::wav_sine_q },
                                 { lumen::wav_harmonics_i, lumen::wav_harmonics_q },
                                 { lumen::wav_buzzy_i, lumen::wav_buzzy_q } };
    for (auto& pair : pairs)
        for (int k = 0; k <= 32; ++k)
            EXPECT_LT (std::abs (bin (pair[1], k) - j * bin (pair[0], k)), 1e-3) << k;

    // Harmonics: partials 1, 2 and 5 in the ratio 2 : 1 : 1, normalised by M.
    const double i1 = std::abs (bin (lumen::wav_harmonics_i, 1));
    EXPECT_NEAR (std::abs (bin (lumen::wav_harmonics_i, 2)) / i1, 0.5, 1e-5);
    EXPECT_NEAR (std::abs (bin (lumen::wav_harmonics_i, 5)) / i1, 0.5, 1e-5);
    for (int k : { 0, 3, 4, 6, 7, 8 })
        EXPECT_LT (std::abs (bin (lumen::wav_harmonics_i, k)), 1e-3) << k;
    // Partial 1 has amplitude 2 / M, so 1024 / |I_1| gives back M, the peak of the sum before it
    // was scaled to one.
    EXPECT_NEAR (1024.0 / i1, 3.5742, 1e-4); // |I_1| = 2 * (N / 2) / M

    // Buzzy: partials 2 to 7 with their amplitudes and cosine phases.
    const double amplitude[6] = { 0.299416, 0.259282, 0.074888, 0.324132, 0.205798, 0.145919 };
    const double phase_degrees[6] = { -32.017, 25.967, -96.05, -38.067, 19.917, -102.1 };
    // Amplitudes are compared relative to partial 2, which leaves the overall scale to the peak
    // check; partial 3 must come to 0.259282 / 0.299416 = 0.866.
    const double b2 = std::abs (bin (lumen::wav_buzzy_i, 2));
    for (int k = 2; k <= 7; ++k)
    {
        const std::complex<double> b = bin (lumen::wav_buzzy_i, k);
        EXPECT_NEAR (std::abs (b) / b2, amplitude[k - 2] / amplitude[0], 1e-5) << k;
        // A partial cos(k t + p) has a bin whose argument is p. The listed phases stay well inside
        // +/-180 degrees, so no wrapping is needed.
        EXPECT_NEAR (std::arg (b) * 180.0 / kPi, phase_degrees[k - 2], 1e-3) << k;
    }
    for (int k : { 0, 1, 8, 9 })
        EXPECT_LT (std::abs (bin (lumen::wav_buzzy_i, k)), 1e-3) << k;
}

namespace
{
std::vector<int> zeroCrossings()
{
    // The entry nearest to each sign change.
    std::vector<int> c;
    for (int i = 0; i < 4096; ++i)
    {
        const float a = lumen::lut_bipolar_fold[i], b = lumen::lut_bipolar_fold[i + 1];
        // An entry that is exactly zero counts once: the step reaching it matches, while the step
        // leaving it fails the strict test on a.
        if ((a < 0.0f && b >= 0.0f) || (a > 0.0f && b <= 0.0f))
            c.push_back (std::fabs (a) < std::fabs (b) ? i : i + 1);
    }
    return c;
}

std::vector<int> localExtremes()
{
    std::vector<int> e;
    for (int i = 1; i < 4096; ++i)
    {
        const float a = lumen::lut_bipolar_fold[i - 1], b = lumen::lut_bipolar_fold[i],
                    c = lumen::lut_bipolar_fold[i + 1];
        // Strict on the left and loose on the right, so a flat top counts once, at its first
        // entry. A flat step inside a rising or falling run would count as well, so the expected
        // total of ten also rules those out.
        if ((b > a && b >= c) || (b < a && b <= c))
            e.push_back (i);
    }
    return e;
}
} // namespace

TEST (Resources, BipolarFoldMatchesItsAnchors)
{
    const float* fold = lumen::lut_bipolar_fold;
    EXPECT_NEAR (fold[0], -0.8678f, 1e-6);
    EXPECT_NEAR (fold[4096], 0.8677f, 1e-6);

    const std::vector<int> crossings = zeroCrossings();
    const int expected_crossings[11] = { 1745, 1832, 1925, 1970, 2015, 2048, 2081, 2130, 2182, 2301, 2423 };
    // The size must be asserted first, as the loop indexes crossings up to 10.
    ASSERT_EQ (crossings.size(), 11u);
    for (size_t i = 0; i < 11; ++i)
        EXPECT_NEAR (crossings[i], expected_crossings[i], 1) << i;

    // Exactly ten turning points: the outer parts are monotone, the fold has no
    // wiggles between its anchors.
    const std::vector<int> extremes = localExtremes();
    // The turning points interleave with the crossings: the curve rises through zero at 1745,
    // turns at 1791 near 0.50 and falls through zero at 1832.
    const int expected_position[10] = { 1791, 1891, 1949, 1995, 2032, 2064, 2103, 2156, 2224, 2360 };
    const float expected_value[10] = { 0.50f,  -0.63f, 0.56f,  -0.62f, 0.59f,
                                       -0.59f, 0.61f,  -0.56f, 0.63f,  -0.51f };
    ASSERT_EQ (extremes.size(), 10u);
    for (size_t i = 0; i < 10; ++i)
    {
        EXPECT_NEAR (extremes[i], expected_position[i], 1) << i;
        // Reads the fold at the position found, not the expected one, so a shift of one entry does
        // not add to the value error.
        EXPECT_NEAR (fold[extremes[i]], expected_value[i], 0.005) << i;
    }

    // Fixed entries, mostly 128 apart, pin the curve between the anchors to a much tighter
    // tolerance than the turning points.
    const int row[8] = { 1600, 1792, 1920, 2048, 2176, 2304, 2432, 2560 };
    const float row_value[8] = { -0.7154f, 0.5043f, -0.189f, 0.0048f, -0.1985f, -0.0257f, 0.0826f, 0.6531f };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR (fold[row[i]], row_value[i], 1e-5) << row[i];

    // Not symmetric about the centre entry.
    EXPECT_GT (std::fabs (fold[2048 - 128] + fold[2048 + 128]), 0.01f);
}

TEST (Resources, ConverterTapsAreSymmetricUnitGainFilters)
{
    struct Case
    {
        const float* taps;
        size_t size;
        // The sizes are even, so there are two equal centre taps; middle is the left one, at size
        // / 2 - 1.
        float first, middle;
    };
    const Case cases[] = { { lumen::src_filter_6x, 48, 7.26213111e-05f, 0.089043051f },
                           { lumen::src_filter_4x, 48, -0.0001503593f, 0.15030135f },
                           { lumen::src_filter_3x, 36, 7.03725818e-05f, 0.174621359f } };
    for (const Case& c : cases)
    {
        double sum = 0.0;
        for (size_t k = 0; k < c.size; ++k)
        {
            EXPECT_EQ (c.taps[k], c.taps[c.size - 1 - k]) << k;
            sum += c.taps[k];
        }
        // The taps sum to the filter's gain at zero frequency, so a constant passes at its own
        // level.
        EXPECT_NEAR (sum, 1.0, 1e-6);
        EXPECT_EQ (c.taps[0], c.first);
        EXPECT_EQ (c.taps[c.size / 2 - 1], c.middle);
    }
}

TEST (Resources, FilterBankBandsRunAtThreeRates)
{
    // Indexed by the decimation factor itself, which needs slots up to 12; only 1, 3 and 12 are
    // used.
    int count[13] = {};
    for (size_t b = 0; b < lumen::kNumBands; ++b)
    {
        const float* band = lumen::filter_bank_table[b];
        const int decimation = static_cast<int> (band[0]);
        // Must stay an ASSERT ahead of the increment, because any other factor could index outside
        // count.
        ASSERT_TRUE (decimation == 12 || decimation == 3 || decimation == 1) << b;
        ++count[decimation];
        if (b > 0 && b < 19)
        {
            EXPECT_EQ (band[2], 0.25f) << b;
        }
    }
    // 13 + 6 + 1 covers the 20 bands. At 96 kHz, factors 12, 3 and 1 give 8, 32 and 96 kHz; a band
    // two octaves higher at four times the rate has the same normalised frequency, which is why
    // coefficients can repeat.
    EXPECT_EQ (count[12], 13);
    EXPECT_EQ (count[3], 6);
    EXPECT_EQ (count[1], 1);
    EXPECT_EQ (lumen::filter_bank_table[0][2], 1.0f);
    EXPECT_EQ (lumen::filter_bank_table[19][2], 3.07999992f);
    // The 32 kHz bands reuse the coefficients of the 8 kHz bands two octaves lower.
    for (size_t b = 13; b < 19; ++b)
        for (int c = 1; c < 7; ++c)
            EXPECT_EQ (lumen::filter_bank_table[b][c], lumen::filter_bank_table[b - 6][c]) << b << " " << c;
}
