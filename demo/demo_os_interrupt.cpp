// The guest OS's external interrupt: the processor interface says which
// devices ask, and each device's handler acknowledges its own cause.
#include "demo/demo_guest.h"

// r3 = 4, r4 = the interrupted context. A source no handler serves is masked
// so that it does not ask again.
void demo_OSExternalHandler(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[31] = ctx.gpr[4];
    demo_w32(DEMO_G_EXT_INTERRUPTS, demo_r32(DEMO_G_EXT_INTERRUPTS) + 1);
    ctx.gpr[30] = ppc_io_read(DEMO_PI_CAUSE, 4) & ppc_io_read(DEMO_PI_MASK, 4) & ~DEMO_PI_RESET_SWITCH;
    if (ctx.gpr[30] & DEMO_PI_VI) demo_bl(ctx, A_OSExternalHandler + 0x38, g_slot_VIRetraceHandler);
    if (ctx.gpr[30] & DEMO_PI_DI) demo_bl(ctx, A_OSExternalHandler + 0x44, demo_DVDInterruptHandler);
    if (ctx.gpr[30] & DEMO_PI_PE_FINISH) demo_bl(ctx, A_OSExternalHandler + 0x50, demo_gx_finish_handler);
    if (ctx.gpr[30] & DEMO_PI_EXI) demo_bl(ctx, A_OSExternalHandler + 0x5C, demo_EXIInterruptHandler);
    if (ctx.gpr[30] & DEMO_PI_DSP) demo_bl(ctx, A_OSExternalHandler + 0x68, demo_DSPHandler);
    ctx.gpr[30] &= ~(DEMO_PI_VI | DEMO_PI_DI | DEMO_PI_PE_FINISH | DEMO_PI_EXI | DEMO_PI_DSP);
    if (ctx.gpr[30]) ppc_io_write(DEMO_PI_MASK, ppc_io_read(DEMO_PI_MASK, 4) & ~ctx.gpr[30], 4);
    // Loading the interrupted context returns to it.
    ctx.gpr[3] = ctx.gpr[31];
    demo_bl(ctx, A_OSExternalHandler + 0x70, g_slot_OSLoadContext);
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

// Display interrupts: each one raised is acknowledged, or the video cause
// would stay set. Display interrupt 0 comes once a field: it is counted with
// the time base it came at, and the main loop waiting for it sees the count move.
void demo_VIRetraceHandler(PPCContext& ctx) {
    for (ctx.gpr[4] = 0; ctx.gpr[4] < 4; ++ctx.gpr[4]) {
        ctx.gpr[5] = DEMO_VI_DI0 + 4 * ctx.gpr[4];
        ctx.gpr[3] = ppc_io_read(ctx.gpr[5], 2);
        if (!(ctx.gpr[3] & DEMO_VI_DI_STATUS)) continue;
        ppc_io_write(ctx.gpr[5], ctx.gpr[3] & ~uint32_t(DEMO_VI_DI_STATUS), 2);
        if (ctx.gpr[4] != 0) continue;
        demo_w32(DEMO_G_RETRACES, demo_r32(DEMO_G_RETRACES) + 1);
        demo_w64(DEMO_G_RETRACE_TB, ppc_timebase());
    }
}

// The drive: every interrupt bit it raised is cleared by writing it back, the
// masks are kept, and a completed transfer is marked done.
void demo_DVDInterruptHandler(PPCContext& ctx) {
    ctx.gpr[3] = ppc_io_read(DEMO_DI_SR, 4);
    ppc_io_write(DEMO_DI_SR, (ctx.gpr[3] & DEMO_DI_SR_MASKS) | (ctx.gpr[3] & DEMO_DI_SR_RAISED), 4);
    if (ctx.gpr[3] & DEMO_DI_SR_TC) demo_w32(DEMO_G_DI_DONE, 1);
}

// The memory card's ready interrupt: noted, and masked until the card code
// has cleared it at the card (the chip selects stay as they are).
void demo_EXIInterruptHandler(PPCContext& ctx) {
    ctx.gpr[3] = ppc_io_read(DEMO_EXI_CSR, 4);
    if (!(ctx.gpr[3] & DEMO_EXI_INT)) return;
    ppc_io_write(DEMO_EXI_CSR, ctx.gpr[3] & 0x3F4, 4);
    demo_w32(DEMO_G_CARD_READY, 1);
}
