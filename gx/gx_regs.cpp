// The CP, PE and PI FIFO registers the guest reads and writes, and the
// interrupt causes they raise.
#include "gx/gx.h"
#include "gx/gx_state.h"

// The offset wraps at 0x80 and its low bit drops out, so 0x3C and 0x3D both read entry 30.
uint16_t gx_cp16(uint32_t offset) { return g_gx.cp_reg16[(offset & 0x7F) / 2]; }

namespace {
// Joins two halfwords into a value of at most 30 bits: high 0x0012 and low 0x3400 give 0x123400.
uint32_t pair(uint32_t lo_offset, uint32_t hi_offset) {
    return uint32_t(gx_cp16(hi_offset) & 0x3FFF) << 16 | gx_cp16(lo_offset);
}

// Status, fill level and pointers are worked out from the live state at each read; other offsets
// return what was last stored.
uint16_t cp_read16(uint32_t o) {
    uint32_t held = gx_held_bytes();
    uint16_t cr = gx_cp16(0x02);
    switch (o) {
    case 0x00: {
        uint32_t hi = gx_hi_watermark();
        uint16_t v = 0x0C;
        // Both comparisons are strict, so a level equal to a watermark sets neither bit, and a
        // high watermark of 0 turns the overflow bit off.
        if (hi != 0 && held > hi) v |= 1;
        if (held < gx_lo_watermark()) v |= 2;
        if ((cr & CR_READ) && (cr & CR_BREAK) && gx_read_address() == gx_breakpoint()) v |= 0x10;
        return v;
    }
    case 0x30: return uint16_t(held);
    case 0x32: return uint16_t(held >> 16);
    case 0x34: return uint16_t(g_gx.pi_wptr);
    case 0x36: return uint16_t(g_gx.pi_wptr >> 16 & 0x1FFF);
    case 0x38: return g_gx.held.empty() ? cp_read16(0x34) : uint16_t(g_gx.held.front().address);
    case 0x3A: return g_gx.held.empty() ? cp_read16(0x36) : uint16_t(g_gx.held.front().address >> 16);
    default: return o <= 0x7F ? gx_cp16(o) : 0;
    }
}

void cp_write16(uint32_t o, uint16_t value) {
    if (o > 0x7F) return;
    // Stored first, so that the calls below already see the new control word or breakpoint.
    g_gx.cp_reg16[o / 2] = value;
    if (o == 0x02 || o == 0x3C || o == 0x3E) {
        if (!g_gx.held.empty()) gx_run_held();
        gx_nudge();
    }
}
}  // namespace

uint32_t gx_breakpoint() { return pair(0x3C, 0x3E); }
uint32_t gx_hi_watermark() { return pair(0x28, 0x2A); }
uint32_t gx_lo_watermark() { return pair(0x2C, 0x2E); }
// Each held entry counts as one 32-byte burst: three make 96.
uint32_t gx_held_bytes() { return uint32_t(32 * g_gx.held.size()); }

uint32_t gx_read_address() {
    // With nothing held, the reader has caught up with the write pointer, cut here to 29 bits:
    // 0x80001000 becomes 0x00001000.
    return g_gx.held.empty() ? g_gx.pi_wptr & 0x1FFFFFFF : g_gx.held.front().address;
}

bool gx_at_breakpoint(uint32_t address) {
    uint16_t cr = gx_cp16(0x02);
    return (cr & CR_READ) && (cr & CR_BREAK) && address == gx_breakpoint();
}

uint32_t gx_cp_read(uint32_t offset, int size) {
    // The lower offset supplies the upper half, as in big-endian memory; gx_cp_write splits a
    // 32-bit value the same way.
    if (size == 4) return uint32_t(cp_read16(offset)) << 16 | cp_read16(offset + 2);
    return cp_read16(offset);
}

void gx_cp_write(uint32_t offset, uint32_t value, int size) {
    if (size == 4) {
        cp_write16(offset, uint16_t(value >> 16));
        cp_write16(offset + 2, uint16_t(value));
    } else {
        cp_write16(offset, uint16_t(value));
    }
}

uint32_t gx_pe_read(uint32_t offset) {
    switch (offset) {
    case 0x0E: return g_gx.pe_token;
    case 0x0A: return g_gx.pe_ctrl;
    default: return 0;
    }
}

void gx_pe_write(uint32_t offset, uint32_t value) {
    if (offset != 0x0A) return;
    // Bits 0 and 1 take the written value, while the pending bits 2 and 3 are cleared by writing
    // ones. Writing 0x07 over 0x0F leaves 0x0B: the token is acknowledged and the finish stays
    // pending.
    g_gx.pe_ctrl = uint16_t((value & 3) | (g_gx.pe_ctrl & 0x0C & ~value));
}

uint32_t gx_pi_fifo_read(uint32_t offset) {
    switch (offset) {
    case 0x0C: return g_gx.pi_base;
    case 0x10: return g_gx.pi_end;
    default: return g_gx.pi_wptr;
    }
}

void gx_pi_fifo_write(uint32_t offset, uint32_t value) {
    // All three pointers are rounded down to a 32-byte boundary: 0x1234 becomes 0x1220.
    switch (offset) {
    case 0x0C: g_gx.pi_base = value & ~0x1Fu; break;
    case 0x10: g_gx.pi_end = value & ~0x1Fu; break;
    case 0x14: g_gx.pi_wptr = value & ~0x1Fu; break;
    default: break;
    }
}

uint16_t gx_irq() {
    // Nothing is latched: the causes are derived anew at each call, so one disappears once its
    // pending bit, enable bit or fill level changes.
    uint16_t cause = 0;
    uint16_t pe = g_gx.pe_ctrl, cr = gx_cp16(0x02);
    // Bit 0 enables the token interrupt pending in bit 2; bit 1 does the same for the finish in
    // bit 3.
    if ((pe & 1) && (pe & 4)) cause |= 0x200;
    if ((pe & 2) && (pe & 8)) cause |= 0x400;
    uint32_t held = gx_held_bytes(), hi = gx_hi_watermark();
    bool cp = ((cr & CR_BREAK_IRQ) && gx_at_breakpoint(gx_read_address())) ||
              ((cr & CR_OVERFLOW) && hi != 0 && held > hi) || ((cr & CR_UNDERFLOW) && held < gx_lo_watermark());
    if (cp) cause |= 0x800;
    return cause;
}
