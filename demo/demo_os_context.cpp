// The guest OS's register contexts and thread objects: saving and loading a
// context, creating a thread, leaving one, and the interrupt-enable bit.
#include "demo/demo_guest.h"

namespace {

uint32_t cr_word(const PPCContext& ctx) {
    uint32_t cr = 0;
    for (int i = 0; i < 32; ++i) cr |= uint32_t(ctx.cr[i] & 1) << (31 - i);
    return cr;
}

uint32_t xer_word(const PPCContext& ctx) {
    return uint32_t(ctx.xer_so & 1) << 31 | uint32_t(ctx.xer_ov & 1) << 30 |
           uint32_t(ctx.xer_ca & 1) << 29 | (ctx.xer_count & 0x7F);
}

}  // namespace

// r3 = context record. Returns 0; a context loaded later resumes here with r3 = 1.
void demo_OSSaveContext(PPCContext& ctx) {
    uint32_t c = ctx.gpr[3];
    for (int r = 0; r < 32; ++r) demo_w32(c + DEMO_CTX_GPR + 4 * r, ctx.gpr[r]);
    demo_w32(c + DEMO_CTX_GPR + 4 * 3, 1);
    demo_w32(c + DEMO_CTX_CR, cr_word(ctx));
    demo_w32(c + DEMO_CTX_LR, ctx.lr);
    demo_w32(c + DEMO_CTX_CTR, ctx.ctr);
    demo_w32(c + DEMO_CTX_XER, xer_word(ctx));
    for (int f = 0; f < 32; ++f) {
        demo_w64(c + DEMO_CTX_FPR + 8 * f, ctx.fpr[f]);
        demo_w64(c + DEMO_CTX_PS1 + 8 * f, ctx.ps1[f]);
    }
    demo_w32(c + DEMO_CTX_FPSCR, ctx.fpscr);
    for (int q = 0; q < 8; ++q) demo_w32(c + DEMO_CTX_GQR + 4 * q, ctx.gqr[q]);
    demo_w32(c + DEMO_CTX_SRR0, ctx.lr);
    demo_w32(c + DEMO_CTX_SRR1, ctx.msr);
    ctx.gpr[3] = 0;
}

// r3 = context record. On the console this reloads every register and ends in
// rfi, which has no translation: the runtime always replaces this function.
void demo_OSLoadContext(PPCContext& ctx) {
    uint32_t c = ctx.gpr[3];
    demo_w16(c + DEMO_CTX_STATE, demo_r16(c + DEMO_CTX_STATE) & ~DEMO_CTX_STATE_EXC);
    ppc_unimplemented(ctx, A_OSLoadContext + 0xBC, "rfi");
}

// r3 = thread object, r4 = entry, r5 = argument, r6 = stack top, r7 = stack
// size, r8 = priority, r9 = attributes. Returns 1, or 0 when the thread is
// still alive.
void demo_OSCreateThread(PPCContext& ctx) {
    uint32_t t = ctx.gpr[3];
    uint16_t state = demo_r16(t + DEMO_THREAD_STATE);
    if (state == DEMO_STATE_READY || state == DEMO_STATE_RUNNING) {
        ctx.gpr[3] = 0;
        return;
    }
    std::memset(g_mem + t, 0, DEMO_CONTEXT_SIZE);
    // The first frame's back chain is 0: a backtrace stops there.
    uint32_t sp = (ctx.gpr[6] - 8) & ~7u;
    demo_w32(sp, 0);
    demo_w32(sp + 4, 0);
    demo_w32(t + DEMO_CTX_GPR + 4 * 1, sp);
    demo_w32(t + DEMO_CTX_GPR + 4 * 2, ctx.gpr[2]);
    demo_w32(t + DEMO_CTX_GPR + 4 * 3, ctx.gpr[5]);
    demo_w32(t + DEMO_CTX_GPR + 4 * 13, ctx.gpr[13]);
    demo_w32(t + DEMO_CTX_LR, A_OSExitThread);
    demo_w32(t + DEMO_CTX_SRR0, ctx.gpr[4]);
    demo_w32(t + DEMO_CTX_SRR1, DEMO_THREAD_MSR);

    demo_w16(t + DEMO_THREAD_STATE, DEMO_STATE_READY);
    demo_w32(t + DEMO_THREAD_SWITCHES, 0);
    demo_w32(t + DEMO_THREAD_STACK_TOP, ctx.gpr[6]);
    demo_w32(t + DEMO_THREAD_STACK_END, ctx.gpr[6] - ctx.gpr[7]);
    demo_w32(t + DEMO_THREAD_RUNS, demo_r32(t + DEMO_THREAD_RUNS) + 1);
    ctx.gpr[3] = 1;
}

// Where a thread's entry function returns to (r3 = its result). The thread is
// never loaded again; its host thread ends when its object is created anew.
void demo_OSExitThread(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    uint32_t self = demo_r32(DEMO_LOW_CURRENT_THREAD);
    demo_w16(self + DEMO_THREAD_STATE, DEMO_STATE_EXITED);
    ctx.gpr[3] = self;
    demo_bl(ctx, A_OSExitThread + 0x18, demo_OSNextThread);
    if (ctx.gpr[3] == 0) {
        ctx.gpr[5] = demo_str(DemoStr::no_thread);
        demo_bl(ctx, A_OSExitThread + 0x24, g_slot_OSFatal);
    }
    demo_bl(ctx, A_OSExitThread + 0x28, demo_OSSwitchThread);
    demo_bl(ctx, A_OSExitThread + 0x2C, g_slot_OSLoadContext);
    demo_bl(ctx, A_OSExitThread + 0x30, g_slot_PPCHalt);
    demo_leave(ctx, 0x10);
}

// Returns the previous enable bit.
void demo_OSDisableInterrupts(PPCContext& ctx) {
    ctx.gpr[3] = (ctx.msr >> 15) & 1;
    ctx.msr &= ~PPC_MSR_EE;
}

void demo_OSEnableInterrupts(PPCContext& ctx) {
    ctx.gpr[3] = (ctx.msr >> 15) & 1;
    ctx.msr |= PPC_MSR_EE;
}

// r3 = the enable bit to restore. Returns the previous one.
void demo_OSRestoreInterrupts(PPCContext& ctx) {
    uint32_t previous = (ctx.msr >> 15) & 1;
    if (ctx.gpr[3]) ctx.msr |= PPC_MSR_EE;
    else ctx.msr &= ~PPC_MSR_EE;
    ctx.gpr[3] = previous;
}
