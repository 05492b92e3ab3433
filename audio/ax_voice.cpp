// The voice walk: each parameter block of the list is copied to the host,
// updated per sub-frame, rendered and written back once.
#include <algorithm>
#include <cstring>

#include "audio/ax.h"
#include "audio/ax_internal.h"
#include "runtime/core.h"
#include "runtime/mem.h"

int g_ax_pb_budget = AX_MAX_PBS;

namespace {

constexpr int kUpdatePairs = 32;

// One flag for both dialects' walks.
std::atomic<bool> bad_pb_logged{false};

bool read_pb(uint32_t address, uint16_t* pb, int words) {
    if (!ax_guest_ok(address, uint32_t(words) * 2)) return false;
    for (int i = 0; i < words; ++i) pb[i] = mem_r16(address + uint32_t(i) * 2);
    return true;
}

void write_pb(uint32_t address, const uint16_t* pb, int words) {
    for (int i = 0; i < words; ++i) mem_w16(address + uint32_t(i) * 2, pb[i]);
}

void trace_gc(FILE* f, uint32_t address, const uint16_t* pb) {
    fprintf(f, "%llu %08X cur %08X end %08X loop %08X fmt %04X mc %04X L %04X/%04X R %04X/%04X ve %04X/%04X "
               "ratio %08X upd %d%d%d%d%d\n",
            (unsigned long long)g_ax_frame, address, ax_pair(pb, PB_CUR_HI), ax_pair(pb, PB_END_HI),
            ax_pair(pb, PB_LOOP_HI), pb[PB_FORMAT], pb[PB_MIXER], pb[9], pb[10], pb[11], pb[12], pb[PB_ENV_VOL],
            pb[PB_ENV_DELTA], ax_pair(pb, PB_RATIO_HI), pb[34], pb[35], pb[36], pb[37], pb[38]);
}

void trace_wii(FILE* f, uint32_t address, const uint16_t* pb) {
    fprintf(f, " %llu %08X cur %08X end %08X loop %08X mc %08X L %04X/%04X R %04X/%04X ve %04X/%04X frac %04X "
               "last %d %d %d %d yn %d %d ps %02X\n",
            (unsigned long long)g_ax_frame, address, ax_pair(pb, PB_CUR_HI), ax_pair(pb, PB_END_HI),
            ax_pair(pb, PB_LOOP_HI), ax_pair(pb, WPB_MIXER), pb[10], pb[11], pb[12], pb[13], pb[WPB_ENV_VOL],
            pb[WPB_ENV_VOL + 1], pb[PB_FRAC], int16_t(pb[86]), int16_t(pb[87]), int16_t(pb[88]), int16_t(pb[89]),
            int16_t(pb[PB_HIST1]), int16_t(pb[PB_HIST2]), pb[PB_PRED_SCALE]);
}

// n samples of a voice: read, rate-converted and through the envelope.
void render(uint16_t* pb, bool aram, int running, int stream, int envelope, int32_t* s, int n) {
    Accel accel;
    accel.load(pb, aram, running, stream);
    ax_resample(pb, accel, s, n);
    accel.store();
    ax_envelope(pb, envelope, s, n);
}

void render_gc(uint16_t* pb, int sub) {
    int32_t s[AX_SUB];
    render(pb, true, PB_RUNNING, PB_STREAM, PB_ENV_VOL, s, AX_SUB);
    ax_lowpass(pb, s, AX_SUB);
    ax_mix_gc(pb, s, AX_SUB, sub * AX_SUB);
}

// Visits the chain of blocks from address: each one copied in, handed to
// voice(address, words), written back; then on to the next.
template <int Words, class F>
void walk(uint32_t address, F voice) {
    for (int n = 0; address != 0 && n < AX_MAX_PBS && g_ax_pb_budget > 0; ++n, --g_ax_pb_budget) {
        uint16_t pb[Words];
        if (!read_pb(address, pb, Words)) {
            rt_log_once(bad_pb_logged, "ax: parameter block outside memory at %08X", address);
            return;
        }
        voice(address, pb);
        write_pb(address, pb, Words);
        address = (pb[0] | pb[1]) ? ax_guest_addr(pb[0], pb[1]) : 0;
    }
}

}  // namespace

void ax_voices_gc(uint32_t address) {
    FILE* trace = ax_trace();
    walk<AX_PB_WORDS>(address, [trace](uint32_t at, uint16_t* pb) {
        if (trace && pb[PB_RUNNING] == 1) trace_gc(trace, at, pb);
        uint16_t counts[AX_SUBFRAMES];
        std::memcpy(counts, pb + PB_UPDATES, sizeof counts);
        uint16_t updates[2 * kUpdatePairs] = {};
        if (std::any_of(counts, counts + AX_SUBFRAMES, [](uint16_t c) { return c != 0; })) {
            uint32_t list = ax_guest_addr(pb[PB_UPDATE_HI], pb[PB_UPDATE_LO]);
            if (mem_mapped(list, sizeof updates)) {
                for (int i = 0; i < 2 * kUpdatePairs; ++i) updates[i] = mem_r16(list + uint32_t(i) * 2);
            } else {
                // Zeros in their place would clear the link to the next block.
                static std::atomic<bool> logged{false};
                rt_log_once(logged, "ax: parameter updates outside memory at %08X; skipped", list);
                std::fill_n(counts, AX_SUBFRAMES, uint16_t(0));
            }
        }
        int first = 0;
        for (int k = 0; k < AX_SUBFRAMES; ++k) {
            int stop = std::min(first + counts[k], kUpdatePairs);
            for (int j = first; j < stop; ++j)
                if (updates[2 * j] < AX_PB_WORDS) pb[updates[2 * j]] = updates[2 * j + 1];
            first += counts[k];
            if (pb[PB_RUNNING] == 1) render_gc(pb, k);
        }
    });
}

// The Wii voice: 160 words, 96 samples in one pass from main memory, into
// the twelve buses and, for a voice on a Remote's speaker, the Remote mixes.
void ax_voices_wii(uint32_t address) {
    FILE* trace = ax_trace();
    walk<AX_WII_PB_WORDS>(address, [trace](uint32_t at, uint16_t* pb) {
        if (pb[WPB_RUNNING] != 1) return;
        if (trace) trace_wii(trace, at, pb);
        int32_t s[AX_WII_FRAME];
        render(pb, false, WPB_RUNNING, WPB_STREAM, WPB_ENV_VOL, s, AX_WII_FRAME);
        ax_lowpass(pb, s, AX_WII_FRAME);
        ax_mix_wii(pb, s, AX_WII_FRAME);
        if (pb[WPB_REMOTE]) {
            static std::atomic<bool> logged{false};
            rt_log_once(logged, "ax: a voice plays on a Remote's speaker");
            ax_mix_remote(pb, s, AX_WII_FRAME);
        }
    });
}
