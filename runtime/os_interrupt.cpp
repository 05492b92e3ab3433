// Interrupt delivery at the translated code's safe points. Handlers are the
// guest's own, found in its exception table, and run on the interrupted host
// thread with a copy of the interrupted context.
#include <algorithm>

#include "gx/gx.h"
#include "hw/hw.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"

// The exception owed now, or 0 when none is.
static uint32_t due_exception() {
    if (hw_external_pending()) return OS_EXC_EXTERNAL;
    std::lock_guard<std::mutex> lock(g_clock_mx);
    if (!g_dec_armed || os_tb_now() < g_dec_deadline) return 0;
    g_dec_armed = false;
    return OS_EXC_DECREMENTER;
}

// What the guest's handler may read of the interrupted state; the rest stays in
// the host context, which resumes after ppc_poll.
static void save_interrupted(const PPCContext& ctx, uint32_t c) {
    for (int r = 3; r <= 5; ++r) mem_w32(c + OSCTX_GPR + 4 * r, ctx.gpr[r]);
    mem_w16(c + OSCTX_STATE, mem_r16(c + OSCTX_STATE) | OSCTX_STATE_EXC);
    mem_w32(c + OSCTX_CR, os_cr_word(ctx));
    mem_w32(c + OSCTX_LR, ctx.lr);
    mem_w32(c + OSCTX_CTR, ctx.ctr);
    mem_w32(c + OSCTX_XER, os_xer_word(ctx));
    mem_w32(c + OSCTX_SRR0, 0);  // translated code has no interrupted instruction address
    mem_w32(c + OSCTX_SRR1, ctx.msr | 2);
}

static void deliver(PPCContext& ctx, uint32_t exception) {
    uint32_t c = mem_r32(OS_CURRENT_CONTEXT);
    HostThread* self = t_self;
    if (!self) rt_die("interrupt delivery on a host thread that carries no guest thread");
    if (c && !self->guest_ctx && c == mem_r32(OS_CURRENT_THREAD)) adopt(c);
    if (c) save_interrupted(ctx, c);

    PPCContext frame = ctx;
    frame.gpr[3] = exception;
    frame.gpr[4] = c;
    frame.gpr[5] = ctx.msr | 2;
    frame.msr &= ~PPC_MSR_EE;
    uint32_t handler = mem_r32(OS_EXCEPTION_TABLE + 4 * exception);

    // The reports read the interrupt stack and the current context under g_mx.
    PPCContext* outer = t_ppc;
    {
        std::lock_guard<std::mutex> lock(g_mx);
        self->interrupts.push_back(c);
        self->current = &frame;
    }
    t_ppc = &frame;
    auto restore = [&] {
        t_ppc = outer;
        std::lock_guard<std::mutex> lock(g_mx);
        self->current = outer;
        self->interrupts.pop_back();
    };
    try {
        ppc_call_indirect(frame, handler);
    } catch (const InterruptReturn& r) {
        restore();
        if (r.guest_ctx != c) throw;
        return;
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void ppc_poll(PPCContext& ctx) {
    if (!(ctx.msr & PPC_MSR_EE)) return;
    gx_submit_pending();
    while (ctx.msr & PPC_MSR_EE) {
        os_pending_exchange(0);
        uint32_t exception = due_exception();
        if (!exception) return;
        // Look again on the next pass: another cause may be due as well.
        os_pending_exchange(1);
        deliver(ctx, exception);
    }
}

namespace {

constexpr int64_t kIdleWaitNs = 1000000;

// Waits for a cause, at most kIdleWaitNs, and takes the decrementer's
// deadline itself: its wait ends the clock thread's decrementer lead before
// the deadline and spins the rest, so that the interrupt is raised on this
// thread on time, with no hand-over from the clock thread (whose wake of this
// thread is what the tail of the latency was made of). The spin is that of
// the clock thread, which meanwhile only backs it up.
void idle_wait() {
    const int64_t dec_due = os_dec_due_ns();
    g_idle_waiting = true;
    if (!os_pending()) {
        const int64_t lead = os_dec_lead_ns();
        const int64_t until = std::min(pf_now_ns() + kIdleWaitNs, dec_due - lead);
        if (until > pf_now_ns()) g_idle_event.wait_until(until);
        if (dec_due - pf_now_ns() <= lead)
            while (!os_pending() && pf_now_ns() < dec_due) pf_spin_pause();
    }
    g_idle_waiting = false;
    if (!os_pending() && pf_now_ns() >= dec_due) os_raise();
}

}  // namespace

void ppc_idle(PPCContext& ctx) {
    bool ee = ctx.msr & PPC_MSR_EE;
    if (ee) hw_cpu_idle();
    if (ee && !os_pending()) idle_wait();
    if (os_pending()) ppc_poll(ctx);
}
