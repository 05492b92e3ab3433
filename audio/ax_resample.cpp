// Rate conversion of one voice: the 4-tap polyphase filter from dsp_coef.bin,
// linear interpolation, or none.
#include "audio/ax_internal.h"
#include "runtime/core.h"

namespace {

// Ratios above 16 input samples per output would let one list decode millions
// of samples; they are clamped (a real game's pitch stays far below).
constexpr uint64_t kMaxRatio = 0x100000;

struct Ring {
    int32_t s[4];
    unsigned w = 0;  // the oldest sample
    void push(int32_t v) {
        s[w] = v;
        w = (w + 1) & 3;
    }
    int32_t at(unsigned i) const { return s[(w + i) & 3]; }
};

}  // namespace

void ax_resample(uint16_t* pb, Accel& accel, int32_t* out, int n) {
    Ring ring;
    for (int i = 0; i < 4; ++i) ring.s[i] = int16_t(pb[PB_LAST + i]);
    uint16_t kind = pb[PB_SRC_TYPE];
    if (kind >= 2) {
        for (int i = 0; i < n; ++i) ring.push(out[i] = accel.sample());
    } else {
        uint64_t ratio = ax_pair(pb, PB_RATIO_HI);
        if (ratio > kMaxRatio) {
            static std::atomic<bool> logged{false};
            rt_log_once(logged, "ax: rate ratio %08llX above 16, clamped", (unsigned long long)ratio);
            ratio = kMaxRatio;
        }
        uint64_t f = pb[PB_FRAC];
        bool poly = kind == 0 && g_ax_have_coefs;
        const int16_t* table = g_ax_coefs + (pb[PB_COEF_SELECT] & 3) * 512;
        for (int i = 0; i < n; ++i) {
            uint64_t p = f + ratio;
            while (p >= 0x10000) {
                ring.push(accel.sample());
                p -= 0x10000;
            }
            f = p;
            if (poly) {
                const int16_t* c = table + ((f >> 9) & 0x7F) * 4;
                int64_t sum = int64_t(ring.at(0)) * c[0] + int64_t(ring.at(1)) * c[1] + int64_t(ring.at(2)) * c[2] +
                              int64_t(ring.at(3)) * c[3];
                out[i] = ax_clamp16(sum >> 15);
            } else if (f == 0) {
                out[i] = ring.at(0);
            } else {
                out[i] = int32_t((int64_t(ring.at(0)) * int64_t(0x10000 - f) + int64_t(ring.at(1)) * int64_t(f)) >> 16);
            }
        }
        pb[PB_FRAC] = uint16_t(f);
    }
    for (int i = 0; i < 4; ++i) pb[PB_LAST + i] = uint16_t(ring.at(unsigned(i)));
}
