// Per-voice stages after rate conversion: the volume envelope, the one-pole
// low-pass filter, and mixing into the buses with volume ramps.
#include "audio/ax_internal.h"

namespace {

// Shapes one voice's converted samples in place and adds them to the mix buses. The envelope runs
// first, then the low-pass filter, then the mixer, each working on the same sample array and on
// words of the host copy of the parameter block. Each stage writes its end state back there, so
// the next sub-frame continues without a step.
struct Bus {
    int buffer, volume, last;
    uint16_t enable, ramp;
};

// GameCube: the nine buses with their volume, last-sample word and mixer-control bits.
constexpr Bus kBusesGc[9] = {
    {0, 9, 41, 0x0001, 0x0008},  {1, 11, 44, 0x0002, 0x0008}, {2, 23, 47, 0x0004, 0x0008},
    {3, 13, 42, 0x0010, 0x0040}, {4, 15, 45, 0x0020, 0x0040}, {5, 25, 48, 0x0080, 0x0100},
    {6, 17, 43, 0x0200, 0x0800}, {7, 19, 46, 0x0400, 0x0800}, {8, 21, 49, 0x1000, 0x2000},
};

}  // namespace

void ax_envelope(uint16_t* pb, int vol_word, int32_t* s, int n) {
    int32_t v = int16_t(pb[vol_word]), d = int16_t(pb[vol_word + 1]);
    // Volume 0x4000 halves a sample, 1000 giving 500. The ramped volume wraps to 16 bits, as the
    // stored word does.
    for (int i = 0; i < n; ++i) s[i] = ax_clamp16((int64_t(s[i]) * int16_t(v + d * i)) >> 15);
    pb[vol_word] = uint16_t(v + n * d);
}

void ax_lowpass(uint16_t* pb, int32_t* s, int n) {
    if (!pb[PB_LPF_ON]) return;
    // The feedback term starts from the previous pass's last output; a is unsigned while b is
    // signed.
    int64_t y = int16_t(pb[PB_LPF_Y]), a = pb[PB_LPF_A], b = int16_t(pb[PB_LPF_B]);
    for (int i = 0; i < n; ++i) s[i] = int32_t(y = ax_clamp16((s[i] * a + y * b) >> 15));
    pb[PB_LPF_Y] = uint16_t(y);
}

void ax_mix_gc(uint16_t* pb, const int32_t* s, int n, int offset) {
    uint16_t control = pb[PB_MIXER];
    for (const Bus& bus : kBusesGc) {
        if (!(control & bus.enable)) continue;
        // Without its ramp bit a bus holds its volume, whatever the delta word says.
        uint16_t ramp = (control & bus.ramp) ? pb[bus.volume + 1] : 0;
        uint16_t v = pb[bus.volume];
        int32_t* mix = g_ax_mix[bus.buffer] + offset;
        int32_t x = int16_t(pb[bus.last]);
        if (ramp == 0) {
            for (int i = 0; i < n; ++i) {
                x = ax_clamp16((int64_t(s[i]) * v) >> 15);
                ax_accumulate(mix[i], x);
            }
        } else {
            for (int i = 0; i < n; ++i) {
                x = ax_clamp16((int64_t(s[i]) * v) >> 15);
                ax_accumulate(mix[i], x);
                v = uint16_t(v + ramp);
            }
        }
        pb[bus.volume] = v;
        // With no samples x is still the old value, and the word is left alone.
        if (n > 0) pb[bus.last] = uint16_t(x);
    }
}
