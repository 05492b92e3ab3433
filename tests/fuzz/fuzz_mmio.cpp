// Register sequences as the game's loads and stores reach them: every access
// goes through ppc_mmio_write / ppc_mmio_read. Input: a flags byte (bit 0: a
// GameCube, whose disc interface is mapped), then 8-byte accesses: kind (bit 0
// write, bits 1-2 width), page, 16-bit offset, 32-bit value.
#include "disc/disc.h"
#include "gx/gx.h"
#include "hw/hw.h"
#include "runtime/ppc_contract.h"
#include "tests/fuzz/fuzz_support.h"
#include "wii/ios.h"

namespace {

constexpr uint32_t k_pages[] = {0xCC000000, 0xCD000000, 0xCD800000, 0xCC000000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_guest_memory();
    FuzzReader in(data, size);
    g_gamecube = in.u8() & 1;
    ppc_wpar_write(0);
    hw_init();
    // The IPC registers reach IOS: each input starts with an empty channel.
    hw_run_locked([] {
        gx_init(false);
        ios_reset();
    });
    while (in.left() >= 8) {
        const uint8_t kind = in.u8();
        const uint32_t page = k_pages[in.u8() & 3];
        const uint32_t address = page | in.u16();
        const uint32_t value = in.u32();
        const int width = 1 << (kind >> 1 & 3);  // 1, 2, 4 or 8 (taken as 4)
        if (kind & 1) {
            // A narrow store to a Wii register ends the game on purpose.
            const bool wii_register = (address & 0xFFFF0000) != 0xCC000000 && (address & 0xFFFF) < 0x400;
            if (wii_register && width != 4 && width != 8) continue;
            ppc_mmio_write(address, value, width);
        } else {
            ppc_mmio_read(address, width);
        }
    }
    return 0;
}
