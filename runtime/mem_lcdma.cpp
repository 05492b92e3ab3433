// Locked-cache DMA: moves whole 32-byte lines between the locked cache and RAM,
// or streams them into the write-gather pipe.
#include <cstring>

#include "runtime/core.h"
#include "runtime/mem.h"

namespace {

// Decodes the two register words into addresses, direction and length, then copies before
// returning, so the trigger bit comes back already clear. A transfer that fails the range test is
// skipped whole but still reported as done.
constexpr uint32_t k_lower_load = 0x10, k_lower_trigger = 0x2;

bool g_lc_dma_logged = false;

bool is_gather_target(uint32_t dma_upper) { return (dma_upper & 0x0FFFF000) == 0x0C008000; }

}  // namespace

uint32_t ppc_lc_dma(uint32_t dma_upper, uint32_t dma_lower) {
    if (!(dma_lower & k_lower_trigger)) return dma_lower;

    // The upper word holds the high five bits of the line count, the lower word the low two: 1 and
    // 2 give 6 lines, 192 bytes. Zero means 128 lines, 4096 bytes.
    uint32_t lines = (dma_upper & 0x1F) << 2 | (dma_lower >> 2 & 3);
    if (lines == 0) lines = 128;
    uint32_t bytes = lines * 32;

    uint32_t cache = mem_fold_mirror(dma_lower & 0xFFFFFFE0);
    uint32_t memory = (dma_upper & 0x1FFFFFE0) | 0x80000000;
    bool load = dma_lower & k_lower_load;
    bool gather = !load && is_gather_target(dma_upper);

    if (!mem_mapped(cache, bytes) || (!gather && !mem_mapped(memory, bytes))) {
        if (!g_lc_dma_logged) {
            g_lc_dma_logged = true;
            rt_log("tovrik: locked-cache DMA outside guest memory (cache %08X, memory %08X, %u bytes): "
                   "skipped",
                   cache, memory, bytes);
        }
    } else if (load) {
        std::memmove(g_mem + cache, g_mem + memory, bytes);
    } else if (gather) {
        // Every word goes to the same pipe address, in order.
        for (uint32_t i = 0; i < bytes; i += 4) ppc_mmio_write(0xCC008000, mem_r32(cache + i), 4);
    } else {
        std::memmove(g_mem + memory, g_mem + cache, bytes);
    }
    return dma_lower & ~k_lower_trigger;
}
