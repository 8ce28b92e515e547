// Writes the engine's constant lookup tables as C++ source, so that nothing is
// computed while the plug-in runs. Every table is computed in double precision
// and rounded once to float.
//
// The folding curve has no closed form: it is a shape-preserving piecewise-cubic
// Hermite interpolant through a list of anchors (both limits, the zero crossings,
// the local extremes and a few sampled rows), sampled at the integer entries
// 0..4096. The slope at an inner anchor is the weighted harmonic mean of the two
// neighbouring secants (weights 2h1 + h0 and h1 + 2h0, h the anchor spacings),
// and zero where the secants change sign; the two end slopes are the end
// secants. Each cubic piece is therefore monotone between its anchors: the curve
// never overshoots, every turning point lies exactly on an anchor, and it is C1.
// The peak near entry 1791 lies on the row anchor 1792 (0.5043), one entry
// later than the listed extreme, because that row is higher than 0.50.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
const double kPi = 3.14159265358979323846;

struct Writer
{
    FILE* f;

    void table (const char* type_and_name, const std::vector<double>& v)
    {
        std::fprintf (f, "const float %s[%zu] = {\n", type_and_name, v.size());
        for (size_t i = 0; i < v.size(); ++i)
            std::fprintf (f, "%s%.8ef,%s", i % 8 == 0 ? "    " : "",
                          static_cast<double> (static_cast<float> (v[i])),
                          i % 8 == 7 || i + 1 == v.size() ? "\n" : " ");
        std::fprintf (f, "};\n\n");
    }
};

std::vector<double> tabulate (size_t n, double (*rule) (size_t))
{
    std::vector<double> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = rule (i);
    return v;
}

double xfadePosition (size_t i)
{
    return std::clamp (1.04 * (static_cast<double> (i) / 257.0 - 0.5) + 0.5, 0.0, 1.0);
}

// Monotone cubic Hermite interpolation through (x, y) anchors, sampled at 0..n-1.
std::vector<double> monotoneCubic (const std::vector<std::pair<double, double>>& anchors, size_t n)
{
    const size_t k = anchors.size();
    std::vector<double> h (k - 1), delta (k - 1), m (k);
    for (size_t i = 0; i + 1 < k; ++i)
    {
        h[i] = anchors[i + 1].first - anchors[i].first;
        delta[i] = (anchors[i + 1].second - anchors[i].second) / h[i];
    }
    m[0] = delta[0];
    m[k - 1] = delta[k - 2];
    for (size_t i = 1; i + 1 < k; ++i)
    {
        if (delta[i - 1] * delta[i] <= 0.0)
            m[i] = 0.0;
        else
        {
            const double w1 = 2.0 * h[i] + h[i - 1], w2 = h[i] + 2.0 * h[i - 1];
            m[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
        }
    }
    std::vector<double> out (n);
    size_t seg = 0;
    for (size_t s = 0; s < n; ++s)
    {
        const double x = static_cast<double> (s);
        while (seg + 2 < k && x > anchors[seg + 1].first)
            ++seg;
        const double t = (x - anchors[seg].first) / h[seg];
        const double t2 = t * t, t3 = t2 * t;
        out[s] = (2 * t3 - 3 * t2 + 1) * anchors[seg].second + (t3 - 2 * t2 + t) * h[seg] * m[seg] +
                 (-2 * t3 + 3 * t2) * anchors[seg + 1].second + (t3 - t2) * h[seg] * m[seg + 1];
    }
    return out;
}

std::vector<double> bipolarFold()
{
    std::vector<std::pair<double, double>> a = {
        { 0, -0.8678 },    { 1600, -0.7154 }, { 1745, 0.0 },    { 1791, 0.50 },   { 1792, 0.5043 },
        { 1832, 0.0 },     { 1891, -0.63 },   { 1920, -0.189 }, { 1925, 0.0 },    { 1949, 0.56 },
        { 1970, 0.0 },     { 1995, -0.62 },   { 2015, 0.0 },    { 2032, 0.59 },   { 2048, 0.0048 },
        { 2064, -0.59 },   { 2081, 0.0 },     { 2103, 0.61 },   { 2130, 0.0 },    { 2156, -0.56 },
        { 2176, -0.1985 }, { 2182, 0.0 },     { 2224, 0.63 },   { 2301, 0.0 },    { 2304, -0.0257 },
        { 2360, -0.51 },   { 2423, 0.0 },     { 2432, 0.0826 }, { 2560, 0.6531 }, { 4096, 0.8677 },
    };
    return monotoneCubic (a, 4097);
}

// One cycle of a quadrature pair plus a closing entry equal to the first.
void closeCycle (std::vector<double>& v)
{
    v[1024] = v[0];
}

void harmonics (std::vector<double>& i_part, std::vector<double>& q_part)
{
    i_part.assign (1025, 0.0);
    q_part.assign (1025, 0.0);
    double peak = 0.0;
    for (size_t n = 0; n < 1024; ++n)
    {
        const double t = 2.0 * kPi * static_cast<double> (n) / 1024.0;
        i_part[n] = -2.0 * std::sin (t) - std::sin (2 * t) + std::sin (5 * t);
        q_part[n] = -2.0 * std::cos (t) - std::cos (2 * t) + std::cos (5 * t);
        peak = std::max (peak, std::fabs (i_part[n]));
    }
    for (size_t n = 0; n < 1024; ++n)
    {
        i_part[n] /= peak;
        q_part[n] /= peak;
    }
    closeCycle (i_part);
    closeCycle (q_part);
}

void buzzy (std::vector<double>& i_part, std::vector<double>& q_part)
{
    const double amplitude[6] = { 0.299416, 0.259282, 0.074888, 0.324132, 0.205798, 0.145919 };
    const double phase_degrees[6] = { -32.017, 25.967, -96.05, -38.067, 19.917, -102.1 };
    i_part.assign (1025, 0.0);
    q_part.assign (1025, 0.0);
    double peak = 0.0;
    for (size_t n = 0; n < 1024; ++n)
    {
        const double t = 2.0 * kPi * static_cast<double> (n) / 1024.0;
        for (int k = 2; k <= 7; ++k)
        {
            const double phi = phase_degrees[k - 2] * kPi / 180.0;
            i_part[n] += amplitude[k - 2] * std::cos (k * t + phi);
            q_part[n] += amplitude[k - 2] * std::cos (k * t + phi + kPi / 2.0);
        }
        peak = std::max (peak, std::fabs (i_part[n]));
    }
    for (size_t n = 0; n < 1024; ++n)
    {
        i_part[n] /= peak;
        q_part[n] /= peak;
    }
    closeCycle (i_part);
    closeCycle (q_part);
}

std::vector<double> symmetric (std::vector<double> half)
{
    std::vector<double> full (half);
    full.insert (full.end(), half.rbegin(), half.rend());
    return full;
}

const double kBands[20][7] = {
    { 12, 263, 1, -0.025720004, 0.044877883, -0.025720004, 0.044877883 },
    { 12, 306, 0.25, -0.079310447, 0.0129068121, -0.0933914781, 0.0151849398 },
    { 12, 243, 0.25, -0.0998260826, 0.0162362605, -0.117525391, 0.0190918744 },
    { 12, 192, 0.25, -0.125610262, 0.0204171706, -0.147840306, 0.023990199 },
    { 12, 153, 0.25, -0.157989025, 0.0256635956, -0.185879603, 0.0301228147 },
    { 12, 121, 0.25, -0.198601782, 0.0322418474, -0.233541578, 0.0377864838 },
    { 12, 96, 0.25, -0.249458566, 0.0404829867, -0.293135911, 0.0473398007 },
    { 12, 76, 0.25, -0.312992394, 0.0507987402, -0.367425203, 0.0592091456 },
    { 12, 60, 0.25, -0.392087787, 0.0637027547, -0.459623486, 0.0738891214 },
    { 12, 48, 0.25, -0.490047127, 0.0798410997, -0.573294222, 0.0919305831 },
    { 12, 38, 0.25, -0.610415876, 0.100040808, -0.712039828, 0.113902539 },
    { 12, 30, 0.25, -0.756512582, 0.125397563, -0.878781676, 0.14029862 },
    { 12, 24, 0.25, -0.93036288, 0.157458901, -1.07428324, 0.171317533 },
    { 3, 76, 0.25, -0.312992394, 0.0507987402, -0.367425203, 0.0592091456 },
    { 3, 60, 0.25, -0.392087787, 0.0637027547, -0.459623486, 0.0738891214 },
    { 3, 48, 0.25, -0.490047127, 0.0798410997, -0.573294222, 0.0919305831 },
    { 3, 38, 0.25, -0.610415876, 0.100040808, -0.712039828, 0.113902539 },
    { 3, 30, 0.25, -0.756512582, 0.125397563, -0.878781676, 0.14029862 },
    { 3, 24, 0.25, -0.93036288, 0.157458901, -1.07428324, 0.171317533 },
    { 1, 5, 3.07999992, -0.310466409, 0.655131519, -0.310466409, 0.655131519 },
};
const int kBandHz[20] = { 87,  110,  139,  175,  220,  277,  349,  440,  554,  698,
                          880, 1109, 1397, 1760, 2217, 2794, 3520, 4435, 5588, 7040 };
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: orvella_gen_tables OUTPUT.cpp\n");
        return 2;
    }
    FILE* f = std::fopen (argv[1], "w");
    if (f == nullptr)
        return 1;
    Writer w{ f };
    std::fprintf (f, "// Generated by orvella_gen_tables. Do not edit.\n#include "
                     "\"lumen/blocks/Resources.h\"\n#include \"lumenkit/Units.h\"\n\n");
    std::fprintf (f, "namespace lumen\n{\n");

    w.table ("lut_sin", tabulate (1281, [] (size_t i)
                                  { return std::sin (2.0 * kPi * static_cast<double> (i) / 1024.0); }));
    w.table ("lut_arcsin",
             tabulate (257, [] (size_t i)
                       { return 2.0 / kPi * std::asin (2.0 * static_cast<double> (i) / 256.0 - 1.0); }));
    w.table (
        "lut_xfade_in",
        tabulate (257, [] (size_t i) { return std::sin (xfadePosition (i) * kPi / 2.0) / std::sqrt (2.0); }));
    w.table (
        "lut_xfade_out",
        tabulate (257, [] (size_t i) { return std::cos (xfadePosition (i) * kPi / 2.0) / std::sqrt (2.0); }));
    w.table ("lut_bipolar_fold", bipolarFold());
    w.table ("lut_midi_to_f_high",
             tabulate (256,
                       [] (size_t i)
                       {
                           return std::min (
                               440.0 * std::pow (2.0, (static_cast<double> (i) - 48.0 - 69.0) / 12.0) /
                                   96000.0,
                               0.125);
                       }));
    w.table ("lut_midi_to_f_low",
             tabulate (256, [] (size_t i) { return std::pow (2.0, static_cast<double> (i) / 3072.0); }));

    auto sine_i =
        tabulate (1025, [] (size_t i) { return -std::sin (2.0 * kPi * static_cast<double> (i) / 1024.0); });
    auto sine_q =
        tabulate (1025, [] (size_t i) { return -std::cos (2.0 * kPi * static_cast<double> (i) / 1024.0); });
    closeCycle (sine_i);
    closeCycle (sine_q);
    std::vector<double> harmonics_i, harmonics_q, buzzy_i, buzzy_q;
    harmonics (harmonics_i, harmonics_q);
    buzzy (buzzy_i, buzzy_q);
    w.table ("wav_sine_i", sine_i);
    w.table ("wav_sine_q", sine_q);
    w.table ("wav_harmonics_i", harmonics_i);
    w.table ("wav_harmonics_q", harmonics_q);
    w.table ("wav_buzzy_i", buzzy_i);
    w.table ("wav_buzzy_q", buzzy_q);
    std::fprintf (
        f, "const float* const wav_table[6] = { wav_sine_i, wav_sine_q, wav_harmonics_i, wav_harmonics_q, "
           "wav_buzzy_i, wav_buzzy_q };\n\n");

    std::string names;
    for (int b = 0; b < 20; ++b)
    {
        const int rate = 96000 / static_cast<int> (kBands[b][0]);
        char name[64];
        std::snprintf (name, sizeof (name), "fb_%s%d_%d", kBandHz[b] < 100 ? "_" : "", kBandHz[b], rate);
        std::vector<double> v (kBands[b], kBands[b] + 7);
        w.table (name, v);
        names += std::string (b % 4 == 0 ? "    " : "") + name + (b == 19 ? "\n" : b % 4 == 3 ? ",\n" : ", ");
    }
    std::fprintf (f, "const float* const filter_bank_table[kNumBands] = {\n%s};\n\n", names.c_str());

    w.table ("src_filter_6x",
             symmetric ({ 7.26213111e-05, -0.000382838247, -0.000783968426, -0.00146243407, -0.00238983193,
                          -0.00352132227, -0.00475518126,  -0.00592144718,  -0.00678310497, -0.00704830233,
                          -0.00639419956, -0.00450130133,  -0.00109483569,  0.00401181635,  0.0108774211,
                          0.019402761,    0.0293155499,    0.0401747189,    0.0513957404,   0.0622949526,
                          0.0721487254,   0.0802621394,    0.0860392675,    0.089043051 }));
    w.table ("src_filter_4x",
             symmetric ({ -0.0001503593, -0.00027900687, -0.00038689247, -0.00032215202, 6.9672154e-05,
                          0.0008823357,  0.002050789,    0.0032724265,   0.0040005,      0.0035476866,
                          0.0013077597,  -0.0029447891,  -0.008766847,   -0.014883131,   -0.019249834,
                          -0.019394755,  -0.012996242,   0.0014259293,   0.023898996,    0.052666515,
                          0.08428276,    0.11416509,     0.1375022,      0.15030135 }));
    w.table ("src_filter_3x",
             symmetric ({ 7.03725818e-05, 0.000313304539, 0.000838785665, 0.0016158357, 0.00230402895,
                          0.0021748587, 0.000285995193, -0.00401155371, -0.0103456555, -0.0167116504,
                          -0.0194238089, -0.0139460322, 0.00346130412, 0.0338184871, 0.0740843117,
                          0.117180876, 0.153669178, 0.174621359 }));
    std::fprintf (f, "} // namespace lumen\n\nnamespace lumenkit\n{\n");
    w.table ("lut_pitch_ratio_high",
             tabulate (257, [] (size_t i)
                       { return i < 256 ? std::pow (2.0, (static_cast<double> (i) - 128.0) / 12.0) : 0.0; }));
    w.table ("lut_pitch_ratio_low",
             tabulate (257, [] (size_t i)
                       { return i < 256 ? std::pow (2.0, static_cast<double> (i) / 3072.0) : 0.0; }));
    std::fprintf (f, "} // namespace lumenkit\n");
    return std::fclose (f) == 0 ? 0 : 1;
}
