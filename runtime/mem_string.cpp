// The string load and store instructions, and C strings read out of guest memory.
#include "runtime/mem.h"

namespace {

uint8_t guest_byte(uint32_t address) {
    return address >= 0xC0000000 ? uint8_t(ppc_io_read(address, 1)) : mem_r8(address);
}

}  // namespace

void ppc_lswx(PPCContext& ctx, int first_register, uint32_t address, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t& r = ctx.gpr[(uint32_t(first_register) + i / 4) % 32];
        if (i % 4 == 0) r = 0;
        r |= uint32_t(guest_byte(address + i)) << (24 - 8 * (i % 4));
    }
}

void ppc_stswx(PPCContext& ctx, int first_register, uint32_t address, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t r = ctx.gpr[(uint32_t(first_register) + i / 4) % 32];
        uint8_t b = uint8_t(r >> (24 - 8 * (i % 4)));
        uint32_t a = address + i;
        if (a >= 0xC0000000) ppc_io_write(a, b, 1);
        else mem_w8(a, b);
    }
}

// A bad guest pointer ends the text at unmapped memory, in any window,
// rather than faulting the host.
static std::string guest_text(uint32_t address, size_t max_length, bool stop_at_zero) {
    std::string s;
    for (size_t n = 0; n < max_length; ++n) {
        uint32_t a = address + uint32_t(n);
        if (!mem_is_hardware(a) && !mem_is_efb(a) && !mem_mapped(mem_fold_mirror(a), 1)) break;
        uint8_t b = guest_byte(a);
        if (b == 0 && stop_at_zero) break;
        s.push_back(char(b));
    }
    return s;
}

std::string guest_cstr(uint32_t address, size_t max_length) { return guest_text(address, max_length, true); }

std::string guest_bytes(uint32_t address, size_t length) { return guest_text(address, length, false); }
