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

// r3 = destination, r4 = value, as eight upper-case hex digits. Returns the end.
void demo_append_hex(PPCContext& ctx) {
    demo_enter(ctx, 0x20);
    uint32_t digits = ctx.gpr[1] + 0x08;
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t nibble = (ctx.gpr[4] >> (28 - 4 * i)) & 0xF;
        demo_w8(digits + i, uint8_t(nibble < 10 ? '0' + nibble : 'A' + nibble - 10));
    }
    ctx.gpr[4] = digits;
    ctx.gpr[5] = 8;
    demo_bl(ctx, A_append_hex + 0x44, demo_append_bytes);
    demo_leave(ctx, 0x20);
}

// r3 = fields, r4 = mean period, r5 = shortest, r6 = longest (ns):
// "demo: N fields, mean period X ns" and "demo: period spread S ns (min A ns, max B ns)".
void demo_print_fields(PPCContext& ctx) {
    demo_enter(ctx, 0x20);
    demo_save_gprs(ctx, 28, 0x10);
    ctx.gpr[28] = ctx.gpr[3];
    ctx.gpr[29] = ctx.gpr[4];
    ctx.gpr[30] = ctx.gpr[5];
    ctx.gpr[31] = ctx.gpr[6];
    ctx.gpr[3] = DEMO_LINE;
    ctx.gpr[4] = demo_str(DemoStr::summary);
    demo_bl(ctx, A_print_fields + 0x24, demo_append_text);
    ctx.gpr[4] = ctx.gpr[28];
    demo_bl(ctx, A_print_fields + 0x2C, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::fields);
    demo_bl(ctx, A_print_fields + 0x34, demo_append_text);
    ctx.gpr[4] = ctx.gpr[29];
    demo_bl(ctx, A_print_fields + 0x3C, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::ns_end);
    demo_bl(ctx, A_print_fields + 0x44, demo_append_text);
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_print_fields + 0x4C, demo_OSReport);

    ctx.gpr[3] = DEMO_LINE;
    ctx.gpr[4] = demo_str(DemoStr::spread);
    demo_bl(ctx, A_print_fields + 0x58, demo_append_text);
    ctx.gpr[4] = ctx.gpr[31] - ctx.gpr[30];
    demo_bl(ctx, A_print_fields + 0x60, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::spread_min);
    demo_bl(ctx, A_print_fields + 0x68, demo_append_text);
    ctx.gpr[4] = ctx.gpr[30];
    demo_bl(ctx, A_print_fields + 0x70, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::spread_max);
    demo_bl(ctx, A_print_fields + 0x78, demo_append_text);
    ctx.gpr[4] = ctx.gpr[31];
    demo_bl(ctx, A_print_fields + 0x80, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::spread_end);
    demo_bl(ctx, A_print_fields + 0x88, demo_append_text);
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_print_fields + 0x94, demo_OSReport);
    demo_restore_gprs(ctx, 28, 0x10);
    demo_leave(ctx, 0x20);
}

// r3 = the file's name, r4 = its size, r5 = its checksum:
// "demo: level1.bin N bytes, checksum XXXXXXXX".
void demo_print_level(PPCContext& ctx) {
    demo_enter(ctx, 0x20);
    demo_save_gprs(ctx, 29, 0x14);
    ctx.gpr[29] = ctx.gpr[3];
    ctx.gpr[30] = ctx.gpr[4];
    ctx.gpr[31] = ctx.gpr[5];
    ctx.gpr[3] = DEMO_LINE;
    ctx.gpr[4] = demo_str(DemoStr::summary);
    demo_bl(ctx, A_print_level + 0x20, demo_append_text);
    ctx.gpr[4] = ctx.gpr[29];
    demo_bl(ctx, A_print_level + 0x28, demo_append_text);
    ctx.gpr[4] = demo_str(DemoStr::space);
    demo_bl(ctx, A_print_level + 0x30, demo_append_text);
    ctx.gpr[4] = ctx.gpr[30];
    demo_bl(ctx, A_print_level + 0x38, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::checksum);
    demo_bl(ctx, A_print_level + 0x40, demo_append_text);
    ctx.gpr[4] = ctx.gpr[31];
    demo_bl(ctx, A_print_level + 0x48, demo_append_hex);
    ctx.gpr[4] = demo_str(DemoStr::newline);
    demo_bl(ctx, A_print_level + 0x50, demo_append_text);
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_print_level + 0x5C, demo_OSReport);
    demo_restore_gprs(ctx, 29, 0x14);
    demo_leave(ctx, 0x20);
}

// r3 = one field's period in ns: "demo: field N ns", for measuring the pacing
// over many fields (PLUMBROOK_DEMO_FIELDS).
void demo_print_period(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[3] = DEMO_LINE;
    ctx.gpr[4] = demo_str(DemoStr::field);
    demo_bl(ctx, A_print_period + 0x14, demo_append_text);
    ctx.gpr[4] = ctx.gpr[31];
    demo_bl(ctx, A_print_period + 0x1C, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::ns_end);
    demo_bl(ctx, A_print_period + 0x24, demo_append_text);
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_print_period + 0x2C, demo_OSReport);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}
