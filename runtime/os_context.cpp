// The packed register words the guest OS stores, from the context's unpacked fields.
#include "runtime/os.h"

// Packs and unpacks CR and XER with CR bit 0 as the most significant: cr[0] maps to 0x80000000 and
// cr[31] to 1.
uint32_t os_cr_word(const PPCContext& ctx) {
    uint32_t cr = 0;
    for (int i = 0; i < 32; ++i) cr |= uint32_t(ctx.cr[i] & 1) << (31 - i);
    return cr;
}

void os_set_cr(PPCContext& ctx, uint32_t cr) {
    for (int i = 0; i < 32; ++i) ctx.cr[i] = (cr >> (31 - i)) & 1;
}

uint32_t os_xer_word(const PPCContext& ctx) {
    return uint32_t(ctx.xer_so & 1) << 31 | uint32_t(ctx.xer_ov & 1) << 30 |
           uint32_t(ctx.xer_ca & 1) << 29 | (ctx.xer_count & 0x7F);
}

// Other bits are dropped: setting 0xFFFFFFFF reads back as 0xE000007F.
void os_set_xer(PPCContext& ctx, uint32_t xer) {
    ctx.xer_so = (xer >> 31) & 1;
    ctx.xer_ov = (xer >> 30) & 1;
    ctx.xer_ca = (xer >> 29) & 1;
    ctx.xer_count = xer & 0x7F;
}
