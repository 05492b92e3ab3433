// The disc interface of GameCube titles: the drive's registers, its commands,
// and their completion after a delay that imitates the drive.
#include <algorithm>
#include <cstring>

#include "disc/disc.h"
#include "hw/hw_blocks.h"
#include "hw/hw_internal.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"

namespace {

// Register offsets.
constexpr uint32_t DISR = 0x00, DICVR = 0x04, DICMDBUF0 = 0x08, DICMDBUF1 = 0x0C, DICMDBUF2 = 0x10,
                   DIMAR = 0x14, DILENGTH = 0x18, DICR = 0x1C, DIIMMBUF = 0x20;
constexpr uint32_t DI_FILE_BYTES = 0x28;

constexpr uint32_t DISR_TC_INT = 0x10;
constexpr uint32_t DICR_TSTART = 0x01;


// What the inquiry command reports about the drive.
constexpr uint8_t kDriveInfo[32] = {0x00, 0x00, 0x00, 0x02, 0x20, 0x06, 0x05, 0x26, 0x41};

uint32_t di[DI_FILE_BYTES / 4];
bool di_busy = false;
// Meaningful only while di_busy is set: the monotonic ns at which the command completes.
int64_t di_done = 0;

// Does no range check: callers pass an offset below DI_FILE_BYTES, and the division drops its low
// two bits.
uint32_t& reg(uint32_t offset) { return di[offset / 4]; }

uint32_t command() { return reg(DICMDBUF0) >> 24; }

// Only sets the deadline; di_tick carries the command out once it has passed. A 64 KiB read takes
// 1000 + 2 * 2048 = 5096 us.
void start_command() {
    int64_t delay_us = 1000;
    // Reads take longer the more they move: 2 us per 32 bytes.
    if (command() == 0xA8) delay_us += 2 * int64_t(reg(DILENGTH) >> 5);
    di_busy = true;
    di_done = pf_now_ns() + delay_us * 1000;
    os_clock_due(di_done);
}

void log_completion() {
    // Read once, at the first completion; later changes to the variable have no effect.
    static const char* dbg = pf_getenv("TOVRIK_DIDBG");
    if (!dbg) return;
    rt_log("di: %08X %08X %08X -> %08X +%X", reg(DICMDBUF0), reg(DICMDBUF1), reg(DICMDBUF2), reg(DIMAR),
           reg(DILENGTH));
    if (std::strcmp(dbg, "bt") == 0 && t_ppc) rt_backtrace(*t_ppc, stderr, 10);
}

// Works from the registers as they stand at completion, not at the start. Address and length are
// rounded down to 32 bytes.
void run_command() {
    uint32_t address = reg(DIMAR) & 0x01FFFFE0;
    uint32_t length = reg(DILENGTH) & 0xFFFFFFE0;
    switch (command()) {
    case 0x12: {  // inquiry
        uint32_t n = std::min<uint32_t>(length, sizeof kDriveInfo);
        if (address + n <= MEM1_SIZE) mem_write(MEM1_BASE + address, kDriveInfo, n);
        reg(DIMAR) = address + n;
        reg(DILENGTH) = 0;
        break;
    }
    case 0xA8:  // read
        // Summed in 64 bits, since a length near 4 GiB would wrap a 32-bit sum and pass the check.
        if (uint64_t(address) + length > MEM1_SIZE) {
            rt_log("di: read past MEM1 to %08X", address);
            break;
        }
        // DICMDBUF1 counts 4-byte words: 0x100 reads from disc byte 0x400.
        disc_read(uint64_t(reg(DICMDBUF1)) * 4, g_mem + MEM1_BASE + address, length);
        reg(DIMAR) = address + length;
        reg(DILENGTH) = 0;
        break;
    case 0xAB:  // seek
    case 0xE1:
    case 0xE3:
    case 0xE4: break;
    case 0xE0:
    case 0xE2: reg(DIIMMBUF) = 0; break;
    default: rt_log("di: command %08X %08X %08X", reg(DICMDBUF0), reg(DICMDBUF1), reg(DICMDBUF2)); break;
    }
}

void write_register(uint32_t offset, uint32_t value) {
    uint32_t& r = reg(offset);
    switch (offset) {
    case DISR:
        // Masks and break take the value; raised interrupts are cleared by writing 1.
        r = (value & 0x2B) | (r & ~value & 0x54);
        break;
    case DICVR:
        // The cover state stays; the cover interrupt is cleared by writing 1.
        r = (value & 0x2) | (r & ((value & 0x4) ^ 0x5));
        break;
    case DICR:
        r = value;
        // A start during a command in flight does not restart it or move its deadline.
        if ((value & DICR_TSTART) && !di_busy) start_command();
        break;
    default: r = value; break;
    }
}

}  // namespace

uint32_t di_read(uint32_t offset) { return offset < DI_FILE_BYTES ? reg(offset & ~3u) : 0; }

void di_write(uint32_t offset, uint32_t value) {
    if (offset < DI_FILE_BYTES) write_register(offset & ~3u, value);
    // Any write may change a mask or clear an interrupt, so the interrupt state is looked at
    // again.
    os_raise();
}

int64_t di_tick() {
    int64_t now = pf_now_ns();
    if (!di_busy) return now + kIdleNs;
    if (now < di_done) return di_done;
    di_busy = false;
    // Logged before run_command, which overwrites DIMAR and DILENGTH.
    log_completion();
    run_command();
    reg(DICR) &= ~DICR_TSTART;
    // Set after the data is in memory, so a guest that sees the completion finds the transfer
    // done.
    reg(DISR) |= DISR_TC_INT;
    os_raise();
    return now + kIdleNs;
}

bool di_interrupt_pending() {
    uint32_t sr = reg(DISR), cvr = reg(DICVR);
    auto both = [](uint32_t word, uint32_t bits) { return (word & bits) == bits; };
    // Each pair is a mask bit and the raised bit just above it: 0x10 alone is not pending, 0x18
    // is.
    return both(sr, 0x60) || both(sr, 0x06) || both(sr, 0x18) || both(cvr, 0x06);
}
