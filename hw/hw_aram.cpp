// ARAM, the DSP's auxiliary memory, and its DMA engine to and from main memory.
#include <algorithm>
#include <cstring>
#include <vector>

#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_internal.h"
#include "platform/platform.h"
#include "runtime/mem.h"
#include "runtime/os.h"

// Copies between ARAM and main memory in one go when the low half of the count is written, and
// delays only the completion. start_dma sets the busy bit and a finish time; once that has passed,
// aram_tick swaps busy for the interrupt bit and calls os_raise. The addresses, direction and high
// half of the count must therefore be written before the low half.
uint8_t* g_aram = nullptr;
uint32_t g_aram_mask = 0;

namespace {

// Register offsets (within the DSP block).
constexpr uint32_t AR_MM_HI = 0x20, AR_MM_LO = 0x22, AR_AR_HI = 0x24, AR_AR_LO = 0x26, AR_CNT_HI = 0x28,
                   AR_CNT_LO = 0x2A;
constexpr uint32_t kMainEnd = MEM1_SIZE;  // 24 MiB of main memory
constexpr int64_t kNsPer32Bytes = 506;

std::vector<uint8_t> aram;
uint16_t dsp_ar[8];
bool ar_busy = false;
int64_t ar_done = 0;

uint16_t& ar(uint32_t offset) { return dsp_ar[(offset - 0x20) / 2]; }

void start_dma() {
    if (aram.empty()) {
        g_dsp_cr |= DSP_CR_ARINT;
        return;
    }
    // The top bit is the direction, not part of the count, and lengths round down to 32 bytes:
    // 0x80000050 moves 0x40 bytes to main memory.
    uint32_t count = (uint32_t(ar(AR_CNT_HI)) << 16 | ar(AR_CNT_LO)) & 0x7FFFFFE0;
    uint32_t mm = (uint32_t(ar(AR_MM_HI)) << 16 | ar(AR_MM_LO)) & 0x01FFFFE0;
    uint32_t a = (uint32_t(ar(AR_AR_HI)) << 16) + ar(AR_AR_LO);
    bool to_main = ar(AR_CNT_HI) & 0x8000;
    if (count != 0 && mm < kMainEnd) {
        uint32_t n = count < kMainEnd - mm ? count : kMainEnd - mm;  // stops at the end of main memory
        uint8_t* main = g_mem + MEM1_BASE + mm;
        // In runs up to ARAM's end, where its addresses wrap.
        for (uint32_t done = 0; done < n;) {
            const uint32_t at = (a + done) & g_aram_mask;
            // With 16 MiB of ARAM, 64 bytes from 0xFFFFE0 split into 32 there and 32 at address 0.
            const uint32_t run = std::min<uint32_t>(n - done, g_aram_mask + 1 - at);
            if (to_main) std::memcpy(main + done, aram.data() + at, run);
            else std::memcpy(aram.data() + at, main + done, run);
            done += run;
        }
    }
    ar(AR_CNT_HI) &= 0x8000;
    ar(AR_CNT_LO) = 0;
    ar_busy = true;
    // 64 bytes take 2 x 506 + 506 = 1518 ns. The requested count sets the time, even if the copy
    // was cut short or skipped.
    ar_done = pf_now_ns() + int64_t(count >> 5) * kNsPer32Bytes + kNsPer32Bytes;
    g_dsp_cr |= DSP_CR_ARBUSY;
    os_clock_due(ar_done);
}

}  // namespace

void aram_init(uint32_t size) {
    aram.assign(size, 0);
    g_aram = size ? aram.data() : nullptr;
    // Works as a wrapping mask only when the size is a power of two.
    g_aram_mask = size ? size - 1 : 0;
}

uint32_t aram_size() { return uint32_t(aram.size()); }

uint16_t aram_reg_read(uint32_t offset) { return ar(offset); }

void aram_reg_write(uint32_t offset, uint16_t value) {
    ar(offset) = value;
    if (offset == AR_CNT_LO) start_dma();
}

int64_t aram_tick(int64_t now, int64_t far) {
    if (!ar_busy) return far;
    if (now < ar_done) return ar_done;
    ar_busy = false;
    g_dsp_cr = uint16_t((g_dsp_cr & ~(DSP_CR_ARBUSY | DSP_CR_ARINT)) | DSP_CR_ARINT);
    os_raise();
    return far;
}
