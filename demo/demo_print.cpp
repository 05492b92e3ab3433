// Lines put together in guest memory from the demo's strings and numbers.
#include "demo/demo_guest.h"

// r3 = destination, r4 = source, r5 = count. Copies and terminates; returns
// the end of the copy.
void demo_append_bytes(PPCContext& ctx) {
    for (uint32_t i = 0; i < ctx.gpr[5]; ++i) demo_w8(ctx.gpr[3] + i, demo_r8(ctx.gpr[4] + i));
    ctx.gpr[3] += ctx.gpr[5];
    demo_w8(ctx.gpr[3], 0);
}

// r3 = destination, r4 = NUL-terminated source. Returns the end of the copy.
void demo_append_text(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[5] = 0;
    while (demo_r8(ctx.gpr[4] + ctx.gpr[5]) != 0) ++ctx.gpr[5];
    demo_bl(ctx, A_append_text + 0x2C, demo_append_bytes);
    demo_leave(ctx, 0x10);
}

// r3 = destination, r4 = unsigned value, in decimal. Returns the end.
void demo_append_number(PPCContext& ctx) {
    demo_enter(ctx, 0x20);
    uint32_t digits = ctx.gpr[1] + 0x08;  // 10 bytes, filled from the end
    uint32_t n = 0, v = ctx.gpr[4];
    do {
        demo_w8(digits + 9 - n, uint8_t('0' + v % 10));
        v /= 10;
        ++n;
    } while (v != 0);
    ctx.gpr[4] = digits + 10 - n;
    ctx.gpr[5] = n;
    demo_bl(ctx, A_append_number + 0x50, demo_append_bytes);
    demo_leave(ctx, 0x20);
}

// "os: disc GPBE01, 6 file system entries": the disc header and the table the
// boot left in low memory.
void demo_print_disc(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[3] = DEMO_LINE;
    ctx.gpr[4] = demo_str(DemoStr::disc);
    demo_bl(ctx, A_print_disc + 0x14, demo_append_text);
    ctx.gpr[4] = DEMO_LOW_DISC_ID;
    ctx.gpr[5] = 6;
    demo_bl(ctx, A_print_disc + 0x20, demo_append_bytes);
    ctx.gpr[4] = demo_str(DemoStr::comma);
    demo_bl(ctx, A_print_disc + 0x28, demo_append_text);
    uint32_t fst = demo_r32(DEMO_LOW_FST);
    ctx.gpr[4] = fst >= 0x80000000 && fst < 0x817FFFF4 ? demo_r32(fst + 8) : 0;
    demo_bl(ctx, A_print_disc + 0x48, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::entries);
    demo_bl(ctx, A_print_disc + 0x50, demo_append_text);
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_print_disc + 0x5C, demo_OSReport);
    demo_leave(ctx, 0x10);
}

// "demo: N thread switches, M decrementer interrupts". The counts depend on
// the host's timing.
void demo_print_summary(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[3] = DEMO_LINE;
    ctx.gpr[4] = demo_str(DemoStr::summary);
    demo_bl(ctx, A_print_summary + 0x14, demo_append_text);
    ctx.gpr[4] = demo_r32(DEMO_G_SWITCHES);
    demo_bl(ctx, A_print_summary + 0x20, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::switches);
    demo_bl(ctx, A_print_summary + 0x28, demo_append_text);
    ctx.gpr[4] = demo_r32(DEMO_G_DEC_INTERRUPTS);
    demo_bl(ctx, A_print_summary + 0x34, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::interrupts);
    demo_bl(ctx, A_print_summary + 0x3C, demo_append_text);
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_print_summary + 0x48, demo_OSReport);
    demo_leave(ctx, 0x10);
}
