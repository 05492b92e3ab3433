// The video interface: its register file, the field timing that paces the
// clock thread, the beam position, and the retrace with its display interrupts.
#include "frontend/video.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"

uint64_t vi_frame_tb = 0;

namespace {

// Byte offsets of the registers read here.
constexpr uint32_t VI_VTR = 0x00, VI_DCR = 0x02, VI_HTR0_LO = 0x06, VI_VTO_HI = 0x0C, VI_TFBL_HI = 0x1C,
                   VI_TFBL_LO = 0x1E, VI_DPV = 0x2C, VI_DPH = 0x2E, VI_PICCONF = 0x48, VI_CLKSEL = 0x6C,
                   VI_DTVSTAT = 0x6E;
constexpr uint32_t VI_DISPINT[4] = {0x30, 0x34, 0x38, 0x3C};
constexpr uint32_t VI_FILE_BYTES = 0x80;

constexpr uint16_t DCR_RESET = 0x0002, DCR_NIN = 0x0004;
constexpr uint16_t DI_STATUS = 0x8000, DI_ENABLE = 0x1000;

uint16_t vi[VI_FILE_BYTES / 2];

uint16_t& reg(uint32_t offset) { return vi[offset / 2]; }

uint32_t acv() { return reg(VI_VTR) >> 4 & 0x3FF; }

struct ViTiming {
    double clock;         // VI clocks per second
    uint32_t line_clocks;
    uint32_t lines;       // per field
    double period_ns;
};

// The NTSC field the console shows until the guest programs a sensible one.
constexpr ViTiming kNtscDefault = {13500000.0, 858, 263, 225225.0 * 1e9 / 13500000.0};

ViTiming vi_timing() {
    uint32_t hlw = reg(VI_HTR0_LO) & 0x1FF;
    uint32_t blanking = 0;
    for (uint32_t i = 0; i < 4; ++i) blanking += reg(VI_VTO_HI + 2 * i) & 0x3FF;
    uint32_t half_lines = 2 * acv() + 3 * (reg(VI_VTR) & 0xF) + blanking / 2;
    double clock = reg(VI_CLKSEL) & 1 ? 27000000.0 : 13500000.0;
    double period = double(hlw) * half_lines / clock;
    if (hlw == 0 || period < 0.01 || period > 0.025) return kNtscDefault;
    return {clock, 2 * hlw, (half_lines + 1) / 2, double(hlw) * half_lines * 1e9 / clock};
}

// VI clocks since the last retrace.
uint64_t beam_clocks(const ViTiming& t) {
    // A time base written backwards puts the beam at the start of its field.
    int64_t ticks = int64_t(os_tb_now() - vi_frame_tb);
    if (ticks <= 0) return 0;
    double ticks_per_second = double(g_bus_mhz.load()) * 250000.0;
    // One rounding, after an exact product: a time base exactly on a clock's
    // edge gives that clock, not the one before it (seen with a coarse host clock).
    return uint64_t(double(ticks) * t.clock / ticks_per_second);
}

void update_lines() {
    uint32_t lines = acv();
    if (!lines) return;
    video_set_lines(reg(VI_DCR) & DCR_NIN ? lines : lines * 2);
}

void update_xfb() {
    uint32_t address = uint32_t(reg(VI_TFBL_HI) & 0xFF) << 16 | reg(VI_TFBL_LO);
    if (reg(VI_TFBL_HI) & 0x1000) address <<= 5;  // in 32-byte units
    video_set_xfb(address);
}

}  // namespace

uint16_t vi_read(uint32_t offset) {
    if (offset >= VI_FILE_BYTES) return 0;
    switch (offset & ~1u) {
    case VI_DPV: {
        ViTiming t = vi_timing();
        return uint16_t(beam_clocks(t) / t.line_clocks % t.lines + 1);
    }
    case VI_DPH: {
        ViTiming t = vi_timing();
        return uint16_t(beam_clocks(t) % t.line_clocks + 1);
    }
    case VI_DTVSTAT: return 0;
    default: return reg(offset);
    }
}

void vi_write(uint32_t offset, uint16_t value) {
    static const bool dbg = pf_getenv("TOVRIK_VIDBG") != nullptr;
    if (offset >= VI_FILE_BYTES) return;
    offset &= ~1u;
    if (offset == VI_DCR) value &= ~DCR_RESET;
    // The frame-buffer addresses change every frame and would drown the rest.
    bool quiet = offset > 0x2F || offset == 0x1C || offset == 0x1E || offset == 0x24 || offset == 0x26;
    if (dbg && !quiet && value != reg(offset)) rt_log("vi: %02X = %04X", offset, value);
    reg(offset) = value;
    switch (offset) {
    case VI_VTR:
    case VI_DCR: update_lines(); break;
    case VI_PICCONF: video_set_stride(uint32_t(value >> 8 & 0x7F) * 32); break;
    case VI_TFBL_HI:
    case VI_TFBL_LO: update_xfb(); break;
    default: break;
    }
}

bool vi_interrupt_pending() {
    for (uint32_t offset : VI_DISPINT)
        if ((reg(offset) & (DI_STATUS | DI_ENABLE)) == (DI_STATUS | DI_ENABLE)) return true;
    return false;
}

void vi_init() { vi_frame_tb = os_tb_now(); }

int64_t hw_vi_field_period() {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    return int64_t(vi_timing().period_ns);
}

void hw_vi_retrace() {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    vi_frame_tb = os_tb_now();
    // Every enabled display interrupt fires at the retrace, whatever line it names.
    bool raised = false;
    for (uint32_t offset : VI_DISPINT) {
        if (!(reg(offset) & DI_ENABLE)) continue;
        reg(offset) |= DI_STATUS;
        raised = true;
    }
    if (si_retrace_poll()) raised = true;
    if (raised) os_raise();
    video_retrace();
}

void hw_vi_preset(bool pal) {
    if (!pal) return;
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    reg(VI_VTR) = 0x0006;
    reg(VI_DCR) = 0x0101;
    reg(0x30) = 0x1107;
    reg(0x32) = 0x01AE;
    reg(0x34) = 0x1001;
    reg(0x36) = 0x0001;
}
