// Command lists: the dispatch to a dialect, the GameCube's commands, the
// bus transfers both dialects share, and guest-memory access for them.
#include <algorithm>

#include "audio/ax.h"
#include "audio/ax_internal.h"
#include "disc/disc.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/ppc_contract.h"

// Each mail runs one command list: the cursor pulls 16-bit words from guest memory, and the
// commands move samples between guest buffers and the shared mix buses. A list normally sets up
// the buses, lets the voice walk mix into them, exchanges aux buffers with guest memory and writes
// the output frame. Nothing clears the buses between lists, so they hold old samples until a setup
// command runs. Operands must be consumed exactly, or the next command word is read from the wrong
// place.
int32_t g_ax_mix[AX_BUSES][AX_FRAME];
uint64_t g_ax_frame = 0;

namespace {

// Command 13 can send the cursor back to an earlier place, so this cap is what ends a list that
// loops.
constexpr int kMaxCommandsGc = 1024;
constexpr uint32_t kBufBytes = AX_FRAME * 4;  // one bus of s32

void write_output(uint32_t surround, uint32_t output) {
    ax_write_s32(surround, g_ax_mix[AX_MAIN_S], AX_FRAME);
    // Volume 0x8000 is unity: (x * 0x8000) >> 15 gives x, leaving only the clamp to 16 bits.
    ax_write_frame(output, g_ax_mix[AX_MAIN_L], g_ax_mix[AX_MAIN_R], AX_FRAME, 0x8000);
}

void run_gc(uint32_t mail, ListReader& list) {
    static std::atomic<bool> logged1{false}, logged8{false};
    uint32_t first_pb = 0;
    for (int n = 0; n < kMaxCommandsGc && list.ok; ++n) {
        uint16_t command = list.u16();
        // A failed read returns 0, which would otherwise run as command 0 and overwrite the buses.
        if (!list.ok) return;
        switch (command) {
        case 0: ax_buffer_setup(list.address(), 9, AX_FRAME); break;
        case 1: {
            uint32_t a = list.address();
            uint16_t v[3];
            for (uint16_t& x : v) x = list.u16();
            rt_log_once(logged1, "ax: the GameCube's command %02X, untested", 1);
            // Nine buffers of 640 bytes lie end to end, and k / 3 gives each group of three (main,
            // aux A, aux B) its own volume.
            for (int k = 0; k < 9; ++k) ax_add_from(a + uint32_t(k) * kBufBytes, k, AX_FRAME, v[k / 3]);
            break;
        }
        // Kept as the raw word, since address() would turn 0 into 0x80000000 and hide the "no
        // voices" case tested by command 3.
        case 2: first_pb = list.u32(); break;
        case 3:
            if (first_pb) ax_voices_gc(ax_guest_addr(first_pb));
            break;
        case 4:
        case 5: {
            uint32_t send = list.u32(), ret = list.address();
            int bus = command == 4 ? AX_AUXA_L : AX_AUXB_L;
            // A send of 0 skips the upload, but the return is mixed in either way.
            if (send) ax_write_buses(ax_guest_addr(send >> 16, send & 0xFFFF), bus, 3, AX_FRAME);
            for (int k = 0; k < 3; ++k) ax_add_from(ret + uint32_t(k) * kBufBytes, AX_MAIN_L + k, AX_FRAME);
            break;
        }
        case 6: ax_write_buses(list.address(), AX_MAIN_L, 3, AX_FRAME); break;
        case 7:
        case 17: {
            int32_t v[AX_FRAME];
            ax_read_s32(list.address(), v, AX_FRAME);
            for (int i = 0; i < AX_FRAME; ++i) {
                // Negated as unsigned so that the most negative value wraps to itself instead of
                // overflowing.
                g_ax_mix[AX_MAIN_L][i] = command == 17 ? int32_t(0u - uint32_t(v[i])) : v[i];
                g_ax_mix[AX_MAIN_R][i] = v[i];
                g_ax_mix[AX_MAIN_S][i] = 0;
            }
            break;
        }
        case 8:
            // The ten operand words are skipped to keep the cursor on the next command.
            for (int i = 0; i < 10; ++i) list.u16();
            rt_log_once(logged8, "ax: the GameCube's command %02X, untested", 8);
            break;
        case 9: {
            uint32_t a = list.address();
            for (int k = 0; k < 3; ++k) ax_add_from(a + uint32_t(k) * kBufBytes, AX_MAIN_L + k, AX_FRAME);
            break;
        }
        case 10:
        case 11:
        case 12: break;
        case 13: list.at = list.address(); break;
        case 14: {
            uint32_t surround = list.address();
            // The surround address is taken in its own statement because C++ does not fix the
            // order in which arguments are evaluated.
            write_output(surround, list.address());
            break;
        }
        // Only a list that reaches its end command counts as a frame; the error exits and the
        // command cap leave the counter alone.
        case 15: ++g_ax_frame; return;
        case 16: {
            uint32_t send = list.address(), ret = list.address();
            ax_write_buses(send, AX_AUXB_L, 2, AX_FRAME);
            for (int k = 0; k < 2; ++k) {
                // The return replaces the aux B bus before it is added to main, so later commands
                // see the returned samples there.
                ax_read_s32(ret + uint32_t(k) * kBufBytes, g_ax_mix[AX_AUXB_L + k], AX_FRAME);
                for (int i = 0; i < AX_FRAME; ++i)
                    ax_accumulate(g_ax_mix[AX_MAIN_L + k][i], g_ax_mix[AX_AUXB_L + k][i]);
            }
            break;
        }
        case 18: {
            uint16_t threshold = list.u16(), reset = list.u16();
            ax_compressor(threshold, reset, list.address(), AX_FRAME);
            break;
        }
        case 19: {
            uint32_t a[6];
            for (uint32_t& x : a) x = list.address();
            // Aux A goes out as three adjacent buffers, while of aux B only the surround is sent;
            // its left and right instead take in the last two buffers.
            ax_write_buses(a[0], AX_AUXA_L, 3, AX_FRAME);
            ax_write_s32(a[1], g_ax_mix[AX_AUXB_S], AX_FRAME);
            ax_add_from(a[2], AX_MAIN_L, AX_FRAME);
            ax_add_from(a[3], AX_MAIN_R, AX_FRAME);
            ax_add_from(a[4], AX_AUXB_L, AX_FRAME);
            ax_add_from(a[5], AX_AUXB_R, AX_FRAME);
            break;
        }
        default: rt_log("ax: unknown command %04X in the GameCube's list at %08X", command, mail); return;
        }
    }
}

}  // namespace

uint16_t ListReader::u16() {
    uint32_t a = at;
    // The cursor moves on even when the read fails; ok is what stops the list.
    at += 2;
    // Addresses from 0xC0000000 up go through the I/O read, not the RAM check.
    if (a >= 0xC0000000) return uint16_t(ppc_io_read(a, 2));
    if (!mem_mapped(a, 2)) {
        if (ok) rt_log("ax: command list outside memory at %08X", a);
        ok = false;
        return 0;
    }
    return mem_r16(a);
}

// For example, high 0x8123 and low 0x4560 give 0x81234560: the mask drops the top three bits
// before the base is added.
uint32_t ax_guest_addr(uint32_t high, uint32_t low) { return 0x80000000 + ((high & 0x1FFF) << 16 | (low & 0xFFFF)); }

bool ax_guest_ok(uint32_t address, uint32_t bytes) {
    if (mem_mapped(address, bytes)) return true;
    // One flag serves all callers, so only the first bad range is logged.
    static std::atomic<bool> logged{false};
    rt_log_once(logged, "ax: buffer outside memory at %08X +%X", address, bytes);
    return false;
}

void ax_read_s32(uint32_t address, int32_t* out, int n) {
    // The range is checked as a whole: a buffer partly outside memory reads as all zeros.
    if (!ax_guest_ok(address, uint32_t(n) * 4)) {
        for (int i = 0; i < n; ++i) out[i] = 0;
        return;
    }
    for (int i = 0; i < n; ++i) out[i] = int32_t(mem_r32(address + uint32_t(i) * 4));
}

void ax_write_s32(uint32_t address, const int32_t* in, int n) {
    if (!ax_guest_ok(address, uint32_t(n) * 4)) return;
    for (int i = 0; i < n; ++i) mem_w32(address + uint32_t(i) * 4, uint32_t(in[i]));
}

void ax_add_from(uint32_t address, int bus, int n, int64_t volume) {
    // n must not exceed AX_FRAME, the size of this buffer.
    int32_t v[AX_FRAME];
    ax_read_s32(address, v, n);
    for (int i = 0; i < n; ++i) ax_accumulate(g_ax_mix[bus][i], (v[i] * volume) >> 15);
}

void ax_write_buses(uint32_t address, int first, int count, int n) {
    for (int k = 0; k < count; ++k) ax_write_s32(address + uint32_t(k * n) * 4, g_ax_mix[first + k], n);
}

void ax_buffer_setup(uint32_t address, int count, int n) {
    for (int k = 0; k < count; ++k) {
        uint32_t rec = address + uint32_t(k) * 6;
        // An unreadable record keeps start at 0 and so clears its bus.
        uint32_t start = 0;
        int32_t step = 0;
        if (ax_guest_ok(rec, 6)) {
            start = mem_r32(rec);
            step = int16_t(mem_r16(rec + 4));
        }
        if (!start) {
            std::fill_n(g_ax_mix[k], n, 0);
            continue;
        }
        // With start 1000 and step -2, sample 3 is 994; the unsigned sum wraps where a signed one
        // could overflow.
        for (int i = 0; i < n; ++i) g_ax_mix[k][i] = int32_t(start + uint32_t(step * i));
    }
}

void ax_write_frame(uint32_t output, const int32_t* left, const int32_t* right, int n, uint16_t volume) {
    if (!ax_guest_ok(output, uint32_t(n) * 4)) return;
    for (int i = 0; i < n; ++i) {
        mem_w16(output + uint32_t(i) * 4, uint16_t(ax_clamp16((int64_t(right[i]) * volume) >> 15)));
        mem_w16(output + uint32_t(i) * 4 + 2, uint16_t(ax_clamp16((int64_t(left[i]) * volume) >> 15)));
    }
}

void ax_command_list(uint32_t mail) {
    ListReader list{(mail & 0x1FFFFFFF) | 0x80000000};
    // Refilled once per list, so that repeated walk commands share one allowance.
    g_ax_pb_budget = AX_MAX_PBS;
    if (g_gamecube) run_gc(mail, list);
    else ax_run_wii(mail, list);
}
