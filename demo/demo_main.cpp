// The demo title's game code: start-up, the stages main runs from its table,
// and the two worker threads.
#include <cstdlib>
#include <cstring>

#include "demo/demo_guest.h"

namespace {

constexpr uint32_t kCounter = 1, kSpinner = 2;  // rows of the thread table

}  // namespace

// PLUMBROOK_DEMO_STAY=1: after the stages the game stays, idle, instead of
// returning to the menu, so that a run ends on the runtime's own timer.
// PLUMBROOK_DEMO_STAY=idle: it stays with its decrementer set 53 s ahead, so
// that nothing but the fields is due.
DemoStay demo_stay_mode() {
    static const DemoStay mode = [] {
        const char* v = std::getenv("PLUMBROOK_DEMO_STAY");
        if (v && std::strcmp(v, "1") == 0) return DEMO_STAY_SOUNDING;
        if (v && std::strcmp(v, "idle") == 0) return DEMO_STAY_IDLE;
        return DEMO_STAY_NO;
    }();
    return mode;
}

// The DOL entry: a stack with a zero back chain, the OS, then main.
void demo_start(PPCContext& ctx) {
    ctx.gpr[1] = DEMO_MAIN_STACK_TOP - 8;
    ctx.gpr[0] = 0;
    demo_w32(ctx.gpr[1], ctx.gpr[0]);
    demo_w32(ctx.gpr[1] + 4, ctx.gpr[0]);
    demo_bl(ctx, A_start + 0x10, demo_OSInit);
    demo_bl(ctx, A_start + DEMO_START_CALL_MAIN, demo_main);
    // main leaves through OSReturnToMenu.
    demo_bl(ctx, A_start + 0x18, g_slot_PPCHalt);
}

void demo_main(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[3] = demo_str(DemoStr::hello);
    demo_bl(ctx, A_main + 0x18, demo_OSReport);
    ctx.gpr[3] = demo_str(DemoStr::layer);
    ctx.gpr[4] = demo_strlen(DemoStr::layer);
    demo_bl(ctx, A_main + 0x24, g_slot_fk_write_console);

    ctx.gpr[3] = demo_fault_request();
    if (ctx.gpr[3] != DEMO_FAULT_NONE) demo_bl(ctx, A_main + DEMO_MAIN_CALL_FAULT, demo_fault);
    if (demo_rso_request()) demo_bl(ctx, A_main + DEMO_MAIN_CALL_RSO, demo_stage_rso);

    for (ctx.gpr[31] = 0; ctx.gpr[31] < demo_r32(DEMO_STAGES); ++ctx.gpr[31]) {
        ctx.gpr[12] = demo_r32(DEMO_STAGES + 4 + 4 * ctx.gpr[31]);
        demo_bctrl(ctx, A_main + 0x48, ctx.gpr[12]);
    }

    ctx.gpr[3] = demo_str(DemoStr::done);
    demo_bl(ctx, A_main + 0x58, demo_OSReport);
    if (demo_stay_mode() == DEMO_STAY_IDLE) ppc_mtdec(0x7FFFFFFF);
    while (demo_stay_mode() != DEMO_STAY_NO) {
        demo_poll(ctx);
        ppc_idle(ctx);
    }
    demo_bl(ctx, A_main + 0x5C, g_slot_OSReturnToMenu);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// r3 = row of the thread table. The thread's argument is its own object.
void demo_create_worker(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    uint32_t row = DEMO_TABLE_ENTRIES + ctx.gpr[3] * DEMO_TABLE_ENTRY;
    ctx.gpr[3] = demo_r32(row);
    ctx.gpr[4] = demo_r32(row + 4);
    ctx.gpr[5] = ctx.gpr[3];
    ctx.gpr[6] = demo_r32(row + 8);
    ctx.gpr[7] = demo_r32(row + 12);
    ctx.gpr[8] = 16;
    ctx.gpr[9] = 0;
    demo_bl(ctx, A_create_worker + 0x2C, g_slot_OSCreateThread);
    if (ctx.gpr[3] == 0) {
        ctx.gpr[5] = demo_str(DemoStr::create_failed);
        demo_bl(ctx, A_create_worker + 0x38, g_slot_OSFatal);
    }
    demo_leave(ctx, 0x10);
}

// r3 = thread. Idles until it has exited.
void demo_wait_exit(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = ctx.gpr[3];
    for (;;) {
        demo_poll(ctx);
        if (demo_r16(ctx.gpr[31] + DEMO_THREAD_STATE) == DEMO_STATE_EXITED) break;
        ppc_idle(ctx);
    }
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// Both workers run; the first yield saves main's context for the first time.
// Then main idles until the counter is done, preempted by the time slices.
void demo_stage_threads(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[3] = demo_str(DemoStr::creating);
    demo_bl(ctx, A_stage_threads + 0x14, demo_OSReport);
    ctx.gpr[3] = kCounter;
    demo_bl(ctx, A_stage_threads + 0x1C, demo_create_worker);
    ctx.gpr[3] = kSpinner;
    demo_bl(ctx, A_stage_threads + 0x24, demo_create_worker);
    ppc_mtdec(DEMO_DEC_PERIOD);
    demo_bl(ctx, A_stage_threads + 0x34, demo_OSYieldThread);
    demo_bl(ctx, A_stage_threads + 0x38, demo_OSEnableInterrupts);
    ctx.gpr[3] = DEMO_THREAD_COUNTER;
    demo_bl(ctx, A_stage_threads + 0x44, demo_wait_exit);
    ctx.gpr[3] = demo_str(DemoStr::counter_exited);
    demo_bl(ctx, A_stage_threads + 0x50, demo_OSReport);
    demo_leave(ctx, 0x10);
}

// The counter's object is created again: its first host thread must end.
void demo_stage_recreate(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[3] = demo_str(DemoStr::recreating);
    demo_bl(ctx, A_stage_recreate + 0x14, demo_OSReport);
    ctx.gpr[3] = kCounter;
    demo_bl(ctx, A_stage_recreate + 0x1C, demo_create_worker);
    ctx.gpr[3] = DEMO_THREAD_COUNTER;
    demo_bl(ctx, A_stage_recreate + 0x24, demo_wait_exit);
    ctx.gpr[3] = demo_str(DemoStr::counter_exited_again);
    demo_bl(ctx, A_stage_recreate + 0x30, demo_OSReport);
    demo_leave(ctx, 0x10);
}

void demo_stage_finish(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[3] = demo_str(DemoStr::stopping);
    demo_bl(ctx, A_stage_finish + 0x14, demo_OSReport);
    demo_w32(DEMO_G_STOP_SPINNER, 1);
    ctx.gpr[3] = DEMO_THREAD_SPINNER;
    demo_bl(ctx, A_stage_finish + 0x24, demo_wait_exit);
    ctx.gpr[3] = demo_str(DemoStr::spinner_exited);
    demo_bl(ctx, A_stage_finish + 0x30, demo_OSReport);
    demo_bl(ctx, A_stage_finish + 0x34, demo_print_summary);
    demo_leave(ctx, 0x10);
}

// r3 = its thread object. Works until it has had its time slices, then returns
// into OSExitThread.
void demo_counter_thread(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[30] = 0;
    ctx.gpr[3] = demo_str(DemoStr::counter_started);
    ctx.gpr[4] = demo_strlen(DemoStr::counter_started);
    demo_bl(ctx, A_counter_thread + 0x2C, g_slot_fk_write_console);
    for (;;) {
        demo_poll(ctx);
        ++ctx.gpr[30];
        demo_w32(DEMO_G_COUNTER_WORK, demo_r32(DEMO_G_COUNTER_WORK) + 1);
        if (demo_r32(ctx.gpr[31] + DEMO_THREAD_SWITCHES) >= DEMO_COUNTER_SLICES) break;
    }
    ctx.gpr[3] = demo_str(DemoStr::counter_finished);
    ctx.gpr[4] = demo_strlen(DemoStr::counter_finished);
    demo_bl(ctx, A_counter_thread + 0x64, g_slot_fk_write_console);
    ctx.gpr[3] = ctx.gpr[30];
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

// r3 = its thread object. Works until main raises the stop flag.
void demo_spinner_thread(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = 0;
    ctx.gpr[3] = demo_str(DemoStr::spinner_started);
    ctx.gpr[4] = demo_strlen(DemoStr::spinner_started);
    demo_bl(ctx, A_spinner_thread + 0x24, g_slot_fk_write_console);
    for (;;) {
        demo_poll(ctx);
        ++ctx.gpr[31];
        demo_w32(DEMO_G_SPINNER_WORK, demo_r32(DEMO_G_SPINNER_WORK) + 1);
        if (demo_r32(DEMO_G_STOP_SPINNER) != 0) break;
    }
    ctx.gpr[3] = demo_str(DemoStr::spinner_stopped);
    ctx.gpr[4] = demo_strlen(DemoStr::spinner_stopped);
    demo_bl(ctx, A_spinner_thread + 0x54, g_slot_fk_write_console);
    ctx.gpr[3] = ctx.gpr[31];
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}
