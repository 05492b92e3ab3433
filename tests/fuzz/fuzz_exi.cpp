// libFuzzer target: any sequence of external-bus register reads and writes
// (any channel, offset and width), with immediate and DMA transfers to the
// memory card, the boot-ROM chip and absent devices, and the clock thread's
// service in between.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_card.h"
#include "runtime/mem.h"
#include "runtime/ppc_contract.h"

namespace {

void start_once() {
    static bool started = [] {
        if (!mem_init()) std::abort();
        hw_init();
        std::string dir = "/dev/shm/plumbrook_exi_fuzz_" + std::to_string(uintptr_t(&dir));
        std::filesystem::create_directories(dir);
        hw_attach_card(dir + "/card.raw", false);
        return true;
    }();
    (void)started;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

}  // namespace

// Input: records of 6 bytes: op, offset, value (u32). Op bits 0-1: write,
// read, service; bits 2-3: width 1, 2, 4.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_once();
    {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        exi_init();
    }
    for (size_t i = 0; i + 6 <= size; i += 6) {
        uint8_t op = data[i];
        uint32_t offset = data[i + 1] % 0x40, value = be32(data + i + 2);
        int width = (op >> 2 & 3) == 0 ? 1 : (op >> 2 & 3) == 1 ? 2 : 4;
        // Keep each DMA short: the bus moves one byte at a time, as the hardware does.
        if (offset % 0x14 == 0x8) value &= 0x1E0;
        switch (op & 3) {
        case 0: ppc_mmio_write(0xCD006800 + offset, value, width); break;
        case 1: ppc_mmio_read(0xCD006800 + offset, width); break;
        default:
            hw_external_pending();
            {
                std::lock_guard<std::recursive_mutex> lock(g_hw);
                hw_tick();
            }
            break;
        }
    }
    return 0;
}
