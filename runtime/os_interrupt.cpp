// Interrupt delivery at the translated code's safe points. Handlers are the
// guest's own, found in its exception table, and run on the interrupted host
// thread with a copy of the interrupted context.
#include <algorithm>
#include <atomic>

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

// How early an idle wait ends before the decrementer's deadline; the rest is
// spun. It follows the 98th percentile of this host's timed-wait lateness
// (each late wait steps it up by 49 parts, each other one down by 1), so that
// only about one wait in 50 ends too late to be on time. Capped: past that a
// wake is late anyway, and spinning longer only adds load.
constexpr int64_t kIdleLeadStartNs = 100000, kIdleLeadMaxNs = 250000, kIdleLeadPartNs = 100;
std::atomic<int64_t> g_idle_lead_ns{kIdleLeadStartNs};

void note_idle_lateness(int64_t late_ns) {
    const int64_t lead = g_idle_lead_ns.load(std::memory_order_relaxed);
    const int64_t step = late_ns > lead ? 49 * kIdleLeadPartNs : -kIdleLeadPartNs;
    g_idle_lead_ns.store(std::clamp(lead + step, int64_t(0), kIdleLeadMaxNs), std::memory_order_relaxed);
}

thread_local bool t_exact_timers = false;

// Waits for a cause, at most kIdleWaitNs. The guest's own decrementer is timed
// here rather than left to the clock thread: waking for it then takes one
// timed wait of this thread, where the clock thread's raise adds the wake-up
// of this thread to its own, and the two late tails add up.
void idle_wait() {
    if (!t_exact_timers) {
        pf_thread_exact_timers();
        t_exact_timers = true;
    }
    const int64_t dec_due = os_dec_due_ns(), lead = g_idle_lead_ns.load(std::memory_order_relaxed);
    g_idle_waiting = true;
    if (!os_pending()) {
        const int64_t until = std::min(pf_now_ns() + kIdleWaitNs, dec_due - lead);
        if (until > pf_now_ns() && !g_idle_event.wait_until(until)) note_idle_lateness(pf_now_ns() - until);
    }
    g_idle_waiting = false;
    if (os_pending() || dec_due - pf_now_ns() > lead) return;
    while (pf_now_ns() < dec_due) {
        if (os_pending()) return;
        pf_spin_pause();
    }
    os_raise();
}

}  // namespace

void ppc_idle(PPCContext& ctx) {
    bool ee = ctx.msr & PPC_MSR_EE;
    if (ee) hw_cpu_idle();
    if (ee && !os_pending()) idle_wait();
    if (os_pending()) ppc_poll(ctx);
}
