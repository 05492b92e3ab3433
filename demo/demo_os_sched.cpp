// The guest OS's scheduler: round robin over the thread table, voluntary
// yields, the decrementer's time slices, and the start-up that installs the
// handlers.
#include "demo/demo_guest.h"

namespace {

uint32_t table_thread(uint32_t i) { return demo_r32(DEMO_TABLE_ENTRIES + i * DEMO_TABLE_ENTRY); }

}  // namespace

// r3 = current thread. Returns the next ready thread after it in table order,
// the current one when no other is ready and it still runs, else 0.
void demo_OSNextThread(PPCContext& ctx) {
    uint32_t current = ctx.gpr[3];
    uint32_t count = demo_r32(DEMO_SDATA + 4);
    uint32_t at = count - 1;
    for (uint32_t i = 0; i < count; ++i)
        if (table_thread(i) == current) at = i;
    for (uint32_t k = 1; k <= count; ++k) {
        uint32_t t = table_thread((at + k) % count);
        if (demo_r16(t + DEMO_THREAD_STATE) == DEMO_STATE_READY) {
            ctx.gpr[3] = t;
            return;
        }
    }
    ctx.gpr[3] = demo_r16(current + DEMO_THREAD_STATE) == DEMO_STATE_RUNNING ? current : 0;
}

// r3 = the thread to run next. Makes it current; the caller loads its context.
void demo_OSSwitchThread(PPCContext& ctx) {
    uint32_t next = ctx.gpr[3];
    uint32_t current = demo_r32(DEMO_LOW_CURRENT_THREAD);
    if (next != current) {
        if (demo_r16(current + DEMO_THREAD_STATE) == DEMO_STATE_RUNNING)
            demo_w16(current + DEMO_THREAD_STATE, DEMO_STATE_READY);
        demo_w16(next + DEMO_THREAD_STATE, DEMO_STATE_RUNNING);
        demo_w32(next + DEMO_THREAD_SWITCHES, demo_r32(next + DEMO_THREAD_SWITCHES) + 1);
        demo_w32(DEMO_G_SWITCHES, demo_r32(DEMO_G_SWITCHES) + 1);
    }
    demo_w32(DEMO_LOW_CURRENT_CONTEXT, next);
    demo_w32(DEMO_LOW_CURRENT_THREAD, next);
}

// Gives the processor to the next ready thread, if any; returns when this
// thread is loaded again.
void demo_OSYieldThread(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    demo_bl(ctx, A_OSYieldThread + 0x10, demo_OSDisableInterrupts);
    ctx.gpr[30] = ctx.gpr[3];
    ctx.gpr[3] = demo_r32(DEMO_LOW_CURRENT_THREAD);
    demo_bl(ctx, A_OSYieldThread + 0x1C, demo_OSNextThread);
    ctx.gpr[31] = ctx.gpr[3];
    if (ctx.gpr[31] != 0 && ctx.gpr[31] != demo_r32(DEMO_LOW_CURRENT_THREAD)) {
        ctx.gpr[3] = demo_r32(DEMO_LOW_CURRENT_THREAD);
        demo_bl(ctx, A_OSYieldThread + 0x34, g_slot_OSSaveContext);
        if (ctx.gpr[3] == 0) {
            ctx.gpr[3] = ctx.gpr[31];
            demo_bl(ctx, A_OSYieldThread + 0x40, demo_OSSwitchThread);
            demo_bl(ctx, A_OSYieldThread + 0x44, g_slot_OSLoadContext);
        }
    }
    ctx.gpr[3] = ctx.gpr[30];
    demo_bl(ctx, A_OSYieldThread + 0x4C, demo_OSRestoreInterrupts);
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

// r3 = 8, r4 = the interrupted context, r5 = its MSR. Starts the next time
// slice and hands the processor round.
void demo_OSDecrementerHandler(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = ctx.gpr[4];
    demo_w32(DEMO_G_DEC_INTERRUPTS, demo_r32(DEMO_G_DEC_INTERRUPTS) + 1);
    ppc_mtdec(DEMO_DEC_PERIOD);
    ctx.gpr[3] = demo_r32(DEMO_LOW_CURRENT_THREAD);
    demo_bl(ctx, A_OSDecrementerHandler + 0x2C, demo_OSNextThread);
    if (ctx.gpr[3] != 0 && ctx.gpr[3] != demo_r32(DEMO_LOW_CURRENT_THREAD))
        demo_bl(ctx, A_OSDecrementerHandler + 0x3C, demo_OSSwitchThread);
    else
        ctx.gpr[3] = ctx.gpr[31];
    // Loading the interrupted context returns to it; loading another parks
    // this one until it is loaded again, and then the handler simply ends.
    demo_bl(ctx, A_OSDecrementerHandler + 0x48, g_slot_OSLoadContext);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// Installs the exception handlers and makes the default thread object the
// main thread's; its context is saved there the first time it reschedules.
void demo_OSInit(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    if (demo_r32(DEMO_SDATA) != DEMO_TABLE_MAGIC || demo_r32(DEMO_SDATA + 4) != DEMO_TABLE_COUNT) {
        ctx.gpr[5] = demo_str(DemoStr::no_table);
        demo_bl(ctx, A_OSInit + 0x1C, g_slot_OSFatal);
    }
    demo_w32(DEMO_EXCEPTION_TABLE + 4 * DEMO_EXC_EXTERNAL, A_OSExternalHandler);
    demo_w32(DEMO_EXCEPTION_TABLE + 4 * DEMO_EXC_DECREMENTER, A_OSDecrementerHandler);

    uint32_t t = table_thread(0);
    uint32_t entry = DEMO_TABLE_ENTRIES;
    demo_w16(t + DEMO_THREAD_STATE, DEMO_STATE_RUNNING);
    demo_w32(t + DEMO_THREAD_SWITCHES, 1);
    demo_w32(t + DEMO_THREAD_RUNS, 1);
    demo_w32(t + DEMO_THREAD_STACK_TOP, demo_r32(entry + 8));
    demo_w32(t + DEMO_THREAD_STACK_END, demo_r32(entry + 8) - demo_r32(entry + 12));
    demo_w32(DEMO_LOW_CURRENT_CONTEXT, t);
    demo_w32(DEMO_LOW_CURRENT_THREAD, t);

    demo_bl(ctx, A_OSInit + 0x5C, demo_print_disc);
    ctx.gpr[3] = demo_str(DemoStr::os_ready);
    demo_bl(ctx, A_OSInit + 0x68, demo_OSReport);
    demo_leave(ctx, 0x10);
}
