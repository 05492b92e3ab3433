// The guest OS's console output and its ways out: halting, the fatal screen,
// and leaving the game.
#include "demo/demo_guest.h"

// r3 = handle, r4 = text, r5 = address of the byte count. On the console the
// text goes to the serial port, which the demo's machine does not have.
void demo_write_console(PPCContext& ctx) { ctx.gpr[3] = 0; }

// r3 = a NUL-terminated string.
void demo_OSReport(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = ctx.gpr[3];
    uint32_t n = 0;
    while (demo_r8(ctx.gpr[31] + n) != 0) ++n;
    demo_w32(ctx.gpr[1] + 8, n);
    ctx.gpr[3] = 0;
    ctx.gpr[4] = ctx.gpr[31];
    ctx.gpr[5] = ctx.gpr[1] + 8;
    demo_bl(ctx, A_OSReport + 0x38, g_slot_write_console);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// The game's own console writer: r3 = text, r4 = length. Returns the length.
void demo_fk_write_console(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    demo_w32(ctx.gpr[1] + 8, ctx.gpr[4]);
    ctx.gpr[5] = ctx.gpr[1] + 8;
    ctx.gpr[4] = ctx.gpr[3];
    ctx.gpr[3] = 0;
    demo_bl(ctx, A_fk_write_console + 0x1C, g_slot_write_console);
    ctx.gpr[3] = demo_r32(ctx.gpr[1] + 8);
    demo_leave(ctx, 0x10);
}

// sync; b .
void demo_PPCHalt(PPCContext& ctx) {
    for (;;) {
        demo_poll(ctx);
        ppc_idle(ctx);
    }
}

// r3, r4 = colours, r5 = message.
void demo_OSFatal(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[3] = ctx.gpr[5];
    demo_bl(ctx, A_OSFatal + 0x10, demo_OSReport);
    demo_bl(ctx, A_OSFatal + 0x14, g_slot_PPCHalt);
    demo_leave(ctx, 0x10);
}

// Resets the machine through the processor interface and waits for it.
void demo_OSReboot(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ppc_io_write(DEMO_PI_RESET, 0, 4);
    demo_bl(ctx, A_OSReboot + 0x14, g_slot_PPCHalt);
    demo_leave(ctx, 0x10);
}

void demo_OSReturnToMenu(PPCContext& ctx) { demo_bl(ctx, A_OSReturnToMenu + 4, g_slot_OSReboot); }
void demo_OSRestart(PPCContext& ctx) { demo_bl(ctx, A_OSRestart + 4, g_slot_OSReboot); }
void demo_OSShutdownSystem(PPCContext& ctx) { demo_bl(ctx, A_OSShutdownSystem + 4, g_slot_OSReboot); }

// r3 = where to continue with translation off; that jump is an rfi.
void demo_RealMode(PPCContext& ctx) { ppc_unimplemented(ctx, A_RealMode + 0x10, "rfi"); }
