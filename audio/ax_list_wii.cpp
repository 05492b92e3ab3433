// The Wii dialect of the command list: 96-sample frames, twelve buses, the
// output frame at a volume and the four Remote mixes.
//
// Commands (bytes including the command word; A = an address pair, each bus
// buffer in guest memory 96 s32, 384 bytes; volumes unsigned Q15):
//   0  6   A: bus setup, twelve {u32 start, s16 step} records
//   1  6   A: three buffers added into main L, R, S;  2: subtracted;
//   3  6   A: one buffer added into main L and subtracted from main R
//   4  6   A: the voice walk
//   5-7 12 send A, return A, u16 volume: aux A, B or C sent out (send not 0),
//          its return added into main at the volume (return not 0)
//   8, 9   u16 n (at most 3), then n A: aux A or B's first n buffers written out
//   10 10  u16 threshold, u16 reset position, table A: the compressor
//   11     u16 volume, u16 flags, [surround A when flags bit 0], output A: main S
//          written out, the output frame (right, left) at the volume; 10 or 14 bytes
//   12     as 11, the surround first folded into the front pair (L + S/2, R - S/2)
//   13 18  four A: the Remote mixes written out as 96 s16 (an address of 0 skipped)
//   14 2   end of the list
#include <algorithm>

#include "audio/ax_internal.h"
#include "runtime/core.h"
#include "runtime/mem.h"

namespace {

constexpr int kMaxCommands = 256;
constexpr int kUploadBuffers = 3;

// Main L, R and S each take (x * volume) >> 15 of one of the three buffers at address.
void add_main(uint32_t address, int64_t volume) {
    for (int k = 0; k < 3; ++k)
        ax_add_from(address + uint32_t(k * AX_WII_FRAME) * 4, AX_MAIN_L + k, AX_WII_FRAME, volume);
}

// Commands 5-7: an aux bus sent out, and its effect's return added into main at a volume.
void aux(ListReader& list, int first) {
    uint32_t send = list.u32(), ret = list.u32();
    uint16_t volume = list.u16();
    if (send) ax_write_buses(ax_guest_addr(send >> 16, send & 0xFFFF), first, 3, AX_WII_FRAME);
    if (ret) add_main(ax_guest_addr(ret >> 16, ret & 0xFFFF), volume);
}

// Commands 8 and 9: an aux bus's first n buffers written out, one address each.
bool upload(ListReader& list, uint16_t command, int first) {
    static std::atomic<bool> logged{false};
    uint16_t n = list.u16();
    if (n > kUploadBuffers) {
        rt_log_once(logged, "ax: the Wii's command %02X has a bad operand %u; the list ends there", command, n);
        return false;
    }
    for (int j = 0; j < n; ++j) ax_write_s32(list.address(), g_ax_mix[first + j], AX_WII_FRAME);
    return true;
}

// Commands 11 and 12: the surround out when asked for, then the frame, with
// the surround folded into the front pair for 12.
void output(ListReader& list, bool fold) {
    uint16_t volume = list.u16(), flags = list.u16();
    if (flags & 1) ax_write_s32(list.address(), g_ax_mix[AX_MAIN_S], AX_WII_FRAME);
    uint32_t out = list.address();
    if (!fold) {
        ax_write_frame(out, g_ax_mix[AX_MAIN_L], g_ax_mix[AX_MAIN_R], AX_WII_FRAME, volume);
        return;
    }
    int32_t left[AX_WII_FRAME], right[AX_WII_FRAME];
    for (int i = 0; i < AX_WII_FRAME; ++i) {
        int32_t half = g_ax_mix[AX_MAIN_S][i] >> 1;
        left[i] = g_ax_mix[AX_MAIN_L][i];
        right[i] = g_ax_mix[AX_MAIN_R][i];
        ax_accumulate(left[i], half);
        ax_accumulate(right[i], -int64_t(half));
    }
    ax_write_frame(out, left, right, AX_WII_FRAME, volume);
}

// Command 13: each Remote mix as s16 at its address, none where it is 0.
void remotes(ListReader& list) {
    uint32_t at[AX_REMOTES];
    for (uint32_t& a : at) a = list.u32();
    for (int k = 0; k < AX_REMOTES; ++k) {
        uint32_t a = ax_guest_addr(at[k] >> 16, at[k] & 0xFFFF);
        if (!at[k] || !ax_guest_ok(a, AX_WII_FRAME * 2)) continue;
        for (int i = 0; i < AX_WII_FRAME; ++i) mem_w16(a + uint32_t(i) * 2, uint16_t(ax_clamp16(g_ax_remote[k][i])));
    }
}

}  // namespace

void ax_run_wii(uint32_t mail, ListReader& list) {
    for (auto& remote : g_ax_remote) std::fill_n(remote, AX_WII_FRAME, 0);
    for (int n = 0; n < kMaxCommands && list.ok; ++n) {
        uint16_t command = list.u16();
        if (!list.ok) return;
        switch (command) {
        case 0: ax_buffer_setup(list.address(), AX_BUSES, AX_WII_FRAME); break;
        case 1: add_main(list.address(), 0x8000); break;
        case 2: add_main(list.address(), -0x8000); break;
        case 3: {
            // One buffer into left and, negated, into right: the centre cancels.
            uint32_t a = list.address();
            ax_add_from(a, AX_MAIN_L, AX_WII_FRAME);
            ax_add_from(a, AX_MAIN_R, AX_WII_FRAME, -0x8000);
            break;
        }
        case 4: ax_voices_wii(list.address()); break;
        case 5: aux(list, AX_AUXA_L); break;
        case 6: aux(list, AX_AUXB_L); break;
        case 7: aux(list, AX_AUXC_L); break;
        case 8:
            if (!upload(list, command, AX_AUXA_L)) return;
            break;
        case 9:
            if (!upload(list, command, AX_AUXB_L)) return;
            break;
        case 10: {
            uint16_t threshold = list.u16(), reset = list.u16();
            ax_compressor(threshold, reset, list.address(), AX_WII_FRAME);
            break;
        }
        case 11: output(list, false); break;
        case 12: output(list, true); break;
        case 13: remotes(list); break;
        case 14: ++g_ax_frame; return;
        default: rt_log("ax: unknown command %04X in the list at %08X", command, mail); return;
        }
    }
}
