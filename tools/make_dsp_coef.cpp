// Writes dsp_coef.bin: the four interpolation tables of the AX polyphase rate
// converter, computed here rather than taken from anywhere.
//
// Layout: 4 tables x 128 phases x 4 taps, each tap a big-endian s16 in Q15
// (4096 bytes). The converter keeps the last four input samples x0 (oldest)
// .. x3 and, for a fractional position t = phase / 128 in [0, 1), outputs
// (x0 c0 + x1 c1 + x2 c2 + x3 c3) >> 15. Every table places the output
// between x1 and x2 at distance t from x1 (taps at offsets -1, 0, 1, 2 from x1).
//
//   table 0, Catmull-Rom cubic (Keys, a = -1/2): interpolating, C1 continuous.
//       c0 = (-t^3 + 2t^2 - t) / 2      c1 = (3t^3 - 5t^2 + 2) / 2
//       c2 = (-3t^3 + 4t^2 + t) / 2     c3 = (t^3 - t^2) / 2
//   table 1, cubic Lagrange through the four samples: exact for cubics.
//       c0 = -t(t-1)(t-2) / 6           c1 = (t+1)(t-1)(t-2) / 2
//       c2 = -(t+1)t(t-2) / 2           c3 = (t+1)t(t-1) / 6
//   table 2, uniform cubic B-spline: smoothing (a gentle low-pass), C2 continuous.
//       c0 = (1-t)^3 / 6                c1 = (3t^3 - 6t^2 + 4) / 6
//       c2 = (-3t^3 + 3t^2 + 3t + 1)/6  c3 = t^3 / 6
//   table 3, sinc with a Hann window 4 samples wide: c_k = sinc(k - 1 - t)
//       * (1 + cos(pi (k - 1 - t) / 2)) / 2, normalised so the taps sum to 1.
//
// Each table's taps sum to 1 at every phase (DC passes unchanged). Values are
// scaled by 32768, rounded to nearest and clamped to the s16 range, so a unity
// tap is stored as 32767.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kTables = 4, kPhases = 128, kTaps = 4;
constexpr double kPi = 3.14159265358979323846;

void catmull_rom(double t, double* c) {
    double t2 = t * t, t3 = t2 * t;
    c[0] = (-t3 + 2 * t2 - t) / 2;
    c[1] = (3 * t3 - 5 * t2 + 2) / 2;
    c[2] = (-3 * t3 + 4 * t2 + t) / 2;
    c[3] = (t3 - t2) / 2;
}

void lagrange(double t, double* c) {
    c[0] = -t * (t - 1) * (t - 2) / 6;
    c[1] = (t + 1) * (t - 1) * (t - 2) / 2;
    c[2] = -(t + 1) * t * (t - 2) / 2;
    c[3] = (t + 1) * t * (t - 1) / 6;
}

void bspline(double t, double* c) {
    double t2 = t * t, t3 = t2 * t, u = 1 - t;
    c[0] = u * u * u / 6;
    c[1] = (3 * t3 - 6 * t2 + 4) / 6;
    c[2] = (-3 * t3 + 3 * t2 + 3 * t + 1) / 6;
    c[3] = t3 / 6;
}

void hann_sinc(double t, double* c) {
    double sum = 0;
    for (int k = 0; k < kTaps; ++k) {
        double x = k - 1 - t;
        double sinc = x == 0 ? 1 : std::sin(kPi * x) / (kPi * x);
        c[k] = sinc * (1 + std::cos(kPi * x / 2)) / 2;
        sum += c[k];
    }
    for (int k = 0; k < kTaps; ++k) c[k] /= sum;
}

int16_t q15(double v) {
    double r = std::nearbyint(v * 32768);
    return int16_t(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_dsp_coef OUTPUT...\n");
        return 2;
    }
    void (*const tables[kTables])(double, double*) = {catmull_rom, lagrange, bspline, hann_sinc};
    uint8_t bytes[kTables * kPhases * kTaps * 2];
    size_t n = 0;
    for (auto table : tables) {
        for (int p = 0; p < kPhases; ++p) {
            double c[kTaps];
            table(p / double(kPhases), c);
            for (double v : c) {
                uint16_t w = uint16_t(q15(v));
                bytes[n++] = uint8_t(w >> 8);
                bytes[n++] = uint8_t(w);
            }
        }
    }
    for (int i = 1; i < argc; ++i) {
        FILE* f = std::fopen(argv[i], "wb");
        if (!f || std::fwrite(bytes, 1, sizeof bytes, f) != sizeof bytes || std::fclose(f) != 0) {
            std::fprintf(stderr, "make_dsp_coef: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
