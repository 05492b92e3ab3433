// The register store: whatever no hardware block models reads back as written.
#include "hw/hw.h"
#include "runtime/mem.h"

namespace {

// Keeps register bytes in big-endian order in two banks picked by address bit 24: 0xCC003004 falls
// in bank 0, 0xCD006400 in bank 1, each at its low 16 bits.
constexpr uint32_t k_bank_size = 0x10000;

uint8_t g_regs[2][k_bank_size];

uint8_t* bank_of(uint32_t address) { return g_regs[address >> 24 & 1]; }

}  // namespace

uint32_t hw_store_read(uint32_t address, int width) {
    width = mem_io_width(width);
    const uint8_t* bank = bank_of(address);
    uint32_t value = 0;
    // Masking every byte's index wraps an access at the bank's end to its start.
    for (int i = 0; i < width; ++i) value = value << 8 | bank[(address + uint32_t(i)) & (k_bank_size - 1)];
    return value;
}

void hw_store_write(uint32_t address, uint32_t value, int width) {
    width = mem_io_width(width);
    uint8_t* bank = bank_of(address);
    for (int i = 0; i < width; ++i)
        bank[(address + uint32_t(i)) & (k_bank_size - 1)] = uint8_t(value >> 8 * (width - 1 - i));
}
