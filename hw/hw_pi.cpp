// The processor interface: the interrupt cause and mask registers, and the
// external-interrupt test the guest threads and the clock thread run.
#include <algorithm>

#include "disc/disc.h"
#include "gx/gx.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_internal.h"
#include "platform/platform.h"
#include "runtime/os.h"
#include "wii/ios.h"

namespace {
uint32_t pi_mask = 0;

constexpr uint32_t PI_RESET_SWITCH = 0x00010000;  // released: always set
constexpr uint32_t PI_VI = 0x00000100, PI_DI = 0x00000004, PI_SI = 0x00000008, PI_EXI = 0x00000010,
                   PI_DSP = 0x00000040, PI_IPC = 0x00004000;
constexpr uint32_t PI_REVISION = 0x246500B1;

// What 100 ms from now means to a device with nothing due.
int64_t far_future() { return pf_now_ns() + 100000000; }
}  // namespace

uint32_t pi_cause() {
    uint32_t cause = PI_RESET_SWITCH;
    if (vi_interrupt_pending()) cause |= PI_VI;
    if (g_gamecube && di_interrupt_pending()) cause |= PI_DI;
    if (exi_interrupt_pending()) cause |= PI_EXI;
    if (dsp_interrupt_pending()) cause |= PI_DSP;
    if (si_interrupt_pending()) cause |= PI_SI;
    if (ios_interrupt_pending()) cause |= PI_IPC;
    cause |= gx_irq();
    return cause;
}

uint32_t pi_read(uint32_t offset, int width) {
    switch (offset) {
    case 0x00: return pi_cause();
    case 0x04: return pi_mask;
    case 0x2C: return PI_REVISION;
    case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: case 0x14:
        return gx_pi_fifo_read(offset);
    default: return hw_store_read(0xCC003000 + offset, width);
    }
}

void pi_write(uint32_t offset, uint32_t value, int width) {
    switch (offset) {
    case 0x00: return;  // the cause is computed, never stored
    case 0x04:
        pi_mask = value;
        os_raise();
        return;
    case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: case 0x14:
        gx_pi_fifo_write(offset, value);
        return;
    default: hw_store_write(0xCC003000 + offset, value, width);
    }
}

bool hw_external_pending() {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    ios_tick();
    if (g_gamecube) di_tick();
    aram_tick(pf_now_ns(), 0);
    return (pi_cause() & pi_mask & ~PI_RESET_SWITCH) != 0;
}

int64_t hw_tick() {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    int64_t next = std::min({far_future(), ios_tick(), ai_tick()});
    next = std::min(next, aram_tick(pf_now_ns(), next));
    if (g_gamecube) next = std::min(next, di_tick());
    next = std::min(next, exi_tick());
    return next;
}

// The guest idles: IOS answers at once what the guest now waits for.
void hw_cpu_idle() { ios_idle(); }

void hw_init() {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    vi_init();
    exi_init();
    ai_init();
    aram_init(g_gamecube ? 0x1000000 : 0);
}
