// The write-gather pipe: graphics command words arrive here one store at a
// time and leave in 32-byte bursts. Only one guest thread runs at a time, so
// appending needs no lock; the burst itself touches device state and does.
#include <cstring>

#include "gx/gx.h"
#include "hw/hw.h"
#include "runtime/mem.h"
#include "runtime/ppc_contract.h"

namespace {

constexpr int k_burst = 32;

// Room for a burst that is not yet flushed plus the widest write that completes it.
uint8_t gather[64];
int32_t gathered = 0;

}  // namespace

void hw_gather_write(uint32_t value, int width) {
    width = mem_io_width(width);
    for (int i = 0; i < width; ++i) gather[gathered++] = uint8_t(value >> 8 * (width - 1 - i));
    if (gathered < k_burst) return;
    {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        gx_pipe_burst(gather, k_burst);
    }
    gathered -= k_burst;
    std::memmove(gather, gather + k_burst, size_t(gathered));
    gx_submit_pending();
}

void ppc_wpar_write(uint32_t) { gathered = 0; }
