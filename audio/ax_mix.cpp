// Per-voice stages after rate conversion: the volume envelope, the one-pole
// low-pass filter, and mixing into the buses with volume ramps.
#include "audio/ax_internal.h"

// Applies gain, filtering and routing to a block of samples that has already been rate-converted.
// The envelope and the low-pass rewrite the samples in place, then the same finished block goes to
// each enabled bus. Volumes, filter memory and last outputs live in the voice's parameter block,
// so a later call carries on where this one stopped.
int32_t g_ax_remote[AX_REMOTES][AX_FRAME];

namespace {

// The numbers are word indices into the parameter block. The word after volume holds its ramp
// step, and buses may share one ramp bit.
struct Bus {
    int buffer, volume, last;
    uint32_t enable, ramp;
};

// GameCube: the nine buses with their volume, last-sample word and mixer-control bits.
constexpr Bus kBusesGc[9] = {
    {0, 9, 41, 0x0001, 0x0008},  {1, 11, 44, 0x0002, 0x0008}, {2, 23, 47, 0x0004, 0x0008},
    {3, 13, 42, 0x0010, 0x0040}, {4, 15, 45, 0x0020, 0x0040}, {5, 25, 48, 0x0080, 0x0100},
    {6, 17, 43, 0x0200, 0x0800}, {7, 19, 46, 0x0400, 0x0800}, {8, 21, 49, 0x1000, 0x2000},
};

// Wii: the twelve buses in the order of their volume and last-sample words.
constexpr Bus kBusesWii[12] = {
    {AX_MAIN_L, 10, 41, 0x00000001, 0x00000008}, {AX_MAIN_R, 12, 42, 0x00000002, 0x00000008},
    {AX_AUXA_L, 14, 43, 0x00010000, 0x00080000}, {AX_AUXA_R, 16, 44, 0x00020000, 0x00080000},
    {AX_AUXB_L, 18, 45, 0x00200000, 0x01000000}, {AX_AUXB_R, 20, 46, 0x00400000, 0x01000000},
    {AX_AUXC_L, 22, 47, 0x04000000, 0x20000000}, {AX_AUXC_R, 24, 48, 0x08000000, 0x20000000},
    {AX_MAIN_S, 26, 49, 0x00000004, 0x00000008}, {AX_AUXA_S, 28, 50, 0x00040000, 0x00080000},
    {AX_AUXB_S, 30, 51, 0x00800000, 0x01000000}, {AX_AUXC_S, 32, 52, 0x10000000, 0x20000000},
};

// Wii Remote k: enable bit 1 << 2k, ramp bit 1 << (2k + 1) of the Remote mixer control.
constexpr Bus kRemotes[AX_REMOTES] = {
    {0, WPB_REMOTE_VOL + 0, WPB_REMOTE_LAST + 0, 0x01, 0x02},
    {1, WPB_REMOTE_VOL + 2, WPB_REMOTE_LAST + 1, 0x04, 0x08},
    {2, WPB_REMOTE_VOL + 4, WPB_REMOTE_LAST + 2, 0x10, 0x20},
    {3, WPB_REMOTE_VOL + 6, WPB_REMOTE_LAST + 3, 0x40, 0x80},
};

template <int N>
void mix(uint16_t* pb, uint32_t control, const Bus (&buses)[N], int32_t (*out)[AX_FRAME], const int32_t* s, int n,
         int offset) {
    for (const Bus& bus : buses) {
        if (!(control & bus.enable)) continue;
        uint16_t ramp = (control & bus.ramp) ? pb[bus.volume + 1] : 0;
        // Volume is unsigned with 0x8000 as unity: 0x2000 turns a sample of 1000 into 250.
        uint16_t v = pb[bus.volume];
        int32_t* m = out[bus.buffer] + offset;
        int32_t x = int16_t(pb[bus.last]);
        if (ramp == 0) {
            for (int i = 0; i < n; ++i) {
                x = ax_clamp16((int64_t(s[i]) * v) >> 15);
                ax_accumulate(m[i], x);
            }
        } else {
            for (int i = 0; i < n; ++i) {
                x = ax_clamp16((int64_t(s[i]) * v) >> 15);
                ax_accumulate(m[i], x);
                // Wraps at 16 bits, so a step of 0xFFFF lowers the volume by one per sample.
                v = uint16_t(v + ramp);
            }
        }
        pb[bus.volume] = v;
        if (n > 0) pb[bus.last] = uint16_t(x);
    }
}

}  // namespace

// Volume and step are signed here, unlike the bus volumes: 0x7000 scales 1000 to 875, and 0x8000
// would invert the sample.
void ax_envelope(uint16_t* pb, int vol_word, int32_t* s, int n) {
    int32_t v = int16_t(pb[vol_word]), d = int16_t(pb[vol_word + 1]);
    for (int i = 0; i < n; ++i) s[i] = ax_clamp16((int64_t(s[i]) * int16_t(v + d * i)) >> 15);
    pb[vol_word] = uint16_t(v + n * d);
}

void ax_lowpass(uint16_t* pb, int32_t* s, int n) {
    if (!pb[PB_LPF_ON]) return;
    int64_t y = int16_t(pb[PB_LPF_Y]), a = pb[PB_LPF_A], b = int16_t(pb[PB_LPF_B]);
    // The clamped output is also the feedback. With both coefficients 0x4000 and y at 0, inputs
    // 1000, 1000 give 500, 750.
    for (int i = 0; i < n; ++i) s[i] = int32_t(y = ax_clamp16((s[i] * a + y * b) >> 15));
    pb[PB_LPF_Y] = uint16_t(y);
}

void ax_mix_gc(uint16_t* pb, const int32_t* s, int n, int offset) {
    mix(pb, pb[PB_MIXER], kBusesGc, g_ax_mix, s, n, offset);
}

void ax_mix_wii(uint16_t* pb, const int32_t* s, int n) {
    // Control is a 32-bit pair because the auxiliary buses' bits lie above bit 15.
    mix(pb, ax_pair(pb, WPB_MIXER), kBusesWii, g_ax_mix, s, n, 0);
}

void ax_mix_remote(uint16_t* pb, const int32_t* s, int n) {
    mix(pb, pb[WPB_REMOTE_MIXER], kRemotes, g_ax_remote, s, n, 0);
}
