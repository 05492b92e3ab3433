// Guest accesses at or above 0xC0000000: hardware registers, the EFB and the
// uncached mirrors. Ordinary RAM never comes through here.
#include "runtime/core.h"
#include "runtime/mem.h"

// Routes each access by address: hardware registers go to the MMIO functions, EFB reads to the
// registered peek, and the rest to big-endian RAM accesses after folding. Both window tests run
// before the fold, which would otherwise turn 0xCC008000 into 0x8C008000.
EfbPeekFn g_efb_peek = nullptr;

namespace {

bool g_efb_write_logged = false;


uint32_t efb_read(uint32_t address, int size) {
    // Only whole-word addresses reach the peek, so the wanted byte or halfword is cut out below;
    // with no peek registered the result is 0.
    uint32_t word = g_efb_peek ? g_efb_peek(address & 0xC8FFFFFC, size) : 0;
    switch (size) {
    // Byte 0 is the most significant: an address ending in 1 shifts by 16.
    case 1: return (word >> (24 - 8 * (address & 3))) & 0xFF;
    case 2: return address & 2 ? word & 0xFFFF : word >> 16;
    default: return word;
    }
}

}  // namespace

uint32_t ppc_io_read(uint32_t address, int size) {
    size = mem_io_width(size);
    if (mem_is_hardware(address)) return ppc_mmio_read(address, size);
    if (mem_is_efb(address)) return efb_read(address, size);
    uint32_t a = mem_fold_mirror(address);
    switch (size) {
    case 1: return mem_r8(a);
    case 2: return mem_r16(a);
    default: return mem_r32(a);
    }
}

void ppc_io_write(uint32_t address, uint32_t value, int size) {
    size = mem_io_width(size);
    if (mem_is_hardware(address)) {
        ppc_mmio_write(address, value, size);
        return;
    }
    if (mem_is_efb(address)) {
        if (!g_efb_write_logged) {
            g_efb_write_logged = true;
            rt_log("tovrik: the CPU writes the EFB (%08X): ignored", address);
        }
        return;
    }
    uint32_t a = mem_fold_mirror(address);
    switch (size) {
    case 1: mem_w8(a, uint8_t(value)); break;
    case 2: mem_w16(a, uint16_t(value)); break;
    default: mem_w32(a, value); break;
    }
}
