// The compressor (the GameCube's command 18, the Wii's 10). A loud frame
// restarts the gain curve at its reset row; quiet frames walk back towards
// unity one row per frame.
#include "audio/ax_internal.h"
#include "runtime/mem.h"

uint16_t g_ax_compressor_pos = 0;

void ax_compressor(uint32_t threshold, uint16_t reset_pos, uint32_t table, int n) {
    bool loud = false;
    for (int i = 0; i < n && !loud; ++i) {
        int64_t l = g_ax_mix[0][i], r = g_ax_mix[1][i];
        loud = (l < 0 ? -l : l) > threshold || (r < 0 ? -r : r) > threshold;
    }
    uint32_t row;
    if (loud) {
        row = g_ax_compressor_pos;
        g_ax_compressor_pos = reset_pos;
    } else {
        if (g_ax_compressor_pos == 0) return;
        --g_ax_compressor_pos;
        row = g_ax_compressor_pos + 11u;
    }
    uint32_t gains = table + row * uint32_t(n) * 2;
    if (!ax_guest_ok(gains, uint32_t(n) * 2)) return;
    for (int i = 0; i < n; ++i) {
        int64_t g = mem_r16(gains + uint32_t(i) * 2);
        g_ax_mix[0][i] = int32_t((g_ax_mix[0][i] * g) >> 15);
        g_ax_mix[1][i] = int32_t((g_ax_mix[1][i] * g) >> 15);
    }
}
