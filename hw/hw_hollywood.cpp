// The Wii's own registers at 0xCD000000: 32 bits wide, written whole.
#include "hw/hw.h"
#include "hw/hw_internal.h"
#include "runtime/core.h"
#include "runtime/os.h"
#include "wii/ios.h"

namespace {
// Routes guest accesses to the IPC registers, the interrupt flags and mask, the GPIO output word,
// or the generic store for the rest. Reads fetch the whole word through register_value, and
// hollywood_read then cuts out the part asked for; writes must be whole words.
uint32_t gpiob_out = 0;

constexpr uint32_t HW_IPC_LAST = 0x0C, HW_IRQ_FLAGS = 0x30, HW_IRQ_MASK = 0x34, HW_GPIOB_OUT = 0xC0,
                   HW_GPIOB_IN = 0xC8;

uint32_t register_value(uint32_t offset) {
    if (offset <= HW_IPC_LAST) return ios_ipc_read(offset / 4);
    switch (offset) {
    case HW_IRQ_FLAGS: return ios_irq_flags();
    case HW_IRQ_MASK: return ios_irq_mask();
    case HW_GPIOB_OUT: return gpiob_out;
    case HW_GPIOB_IN: return gpiob_out & 0x4000;  // the input reads back output bit 14
    default: return hw_store_read(0xCD000000 + offset, 4);
    }
}
}  // namespace

uint32_t hollywood_read(uint32_t address, uint32_t offset, int width) {
    uint32_t value = register_value(offset & 0x3FC);
    // The lanes are big-endian: a halfword with address bit 1 clear is the upper half, and a byte
    // with address & 3 equal to 1 is shifted down by 16.
    if (width == 2) return (address & 2) ? value & 0xFFFF : value >> 16;
    if (width == 1) return value >> (24 - 8 * (address & 3)) & 0xFF;
    return value;
}

void hollywood_write(uint32_t address, uint32_t offset, uint32_t value, int width) {
    if (width != 4) rt_die("%d-bit write to Hollywood register %08X", width * 8, address);
    const uint32_t reg = offset & 0x3FC;
    if (reg <= HW_IPC_LAST)
        ios_ipc_write(reg / 4, value);
    else if (reg == HW_IRQ_FLAGS)
        ios_irq_flag_clear(value);
    else if (reg == HW_IRQ_MASK)
        ios_irq_mask_write(value);
    else if (offset == HW_GPIOB_OUT)
        gpiob_out = value;
    else
        hw_store_write(0xCD000000 + offset, value, 4);
    os_raise();
}
