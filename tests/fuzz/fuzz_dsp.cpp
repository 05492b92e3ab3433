// DSP mailbox, control word, ARAM DMA and AI register sequences from outside:
// each 5-byte record is {kind, offset, value high, value low, spare}. Kinds:
// DSP register write or read, AI control write, sample counter read, a pass of
// the clock thread's services. Mailed command lists point into a window whose
// contents come from the input's tail.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "disc/disc.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "runtime/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        mem_init();
        g_gamecube = true;
        aram_init(0x1000000);
        return true;
    }();
    (void)ready;
    constexpr uint32_t kWindow = 0x80200000, kWindowSize = 0x1000;
    size_t records = size / 5;
    size_t tail = size - records * 5 < kWindowSize ? size - records * 5 : kWindowSize;
    std::memset(g_mem + kWindow, 0, kWindowSize);
    std::memcpy(g_mem + kWindow, data + records * 5, tail);
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    for (size_t i = 0; i < records && i < 256; ++i) {
        const uint8_t* r = data + i * 5;
        uint32_t offset = r[1] & 0x7E;
        uint16_t value = uint16_t(r[2] << 8 | r[3]);
        switch (r[0] & 7) {
        case 0:
        case 1: dsp_write(offset, value); break;
        case 2: dsp_read(offset); break;
        case 3: ai_cr_write(uint32_t(value) << 16 | r[4]); break;
        case 4: ai_samples(); break;
        case 5: hw_tick(); break;
        case 6: hw_external_pending(); break;
        default:  // a mail pointing into the window
            dsp_write(0x00, 0x0020);
            dsp_write(0x02, uint16_t(value & 0x0FE0));
            break;
        }
    }
    return 0;
}
