// The watchdog and the report of all guest threads, for games that hang.
#include <cstdio>
#include <cstring>

#include "gx/gx.h"
#include "hw/hw.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"

static uint32_t pending_word() { return uint32_t(os_pending()); }

namespace {

// The running thread's registers change under it, so they are copied whole
// while it is interrupted by the sampling. Used under g_mx.
PfSample s_sample;
PPCContext s_registers;
bool s_copied;

// While the thread is interrupted: in its signal handler or with it suspended.
void copy_registers(void* arg) {
    const HostThread* t = static_cast<const HostThread*>(arg);
    s_copied = t->current != nullptr;
    if (s_copied) memcpy(&s_registers, t->current, sizeof s_registers);
}

// The registers of g_running; null, with a line saying so, when it gave none.
// Under g_mx: parked threads stay parked, and the running one cannot change
// its interrupt frames.
const PPCContext* running_registers(HostThread* t) {
    if (t == t_self) return t->current;
    s_copied = false;
    if (t->handle && pf_thread_sample(t->handle, s_sample, copy_registers, t) && s_copied)
        return &s_registers;
    fprintf(stderr, "  thread %08X: its registers could not be read\n", t->guest_ctx);
    return nullptr;
}

}  // namespace

static void watch_main(void* arg) {
    int seconds = int(reinterpret_cast<intptr_t>(arg));
    for (;;) {
        if (seconds > 0) pf_sleep_ns(int64_t(seconds) * 1000000000);
        std::lock_guard<std::mutex> lock(g_mx);
        HostThread* t = g_running;
        if (!t) continue;
        if (const PPCContext* regs = running_registers(t)) {
            fprintf(stderr, "watch: thread %08X, msr %08X, pending %u, %zu interrupt(s) deep, %zu threads\n",
                    t->guest_ctx, regs->msr, pending_word(), t->interrupts.size(), g_by_ctx.size());
            rt_backtrace(*regs, stderr, 16);
        }
        {
            std::lock_guard<std::mutex> clock(g_clock_mx);
            fprintf(stderr, "  decrementer %s, due in %lld ticks; external pending %d\n",
                    g_dec_armed ? "armed" : "idle", (long long)(g_dec_deadline - os_tb_now()),
                    int(hw_external_pending()));
        }
        for (auto& [addr, other] : g_by_ctx) {
            if (other == t || other->exit) continue;
            fprintf(stderr, "  thread %08X:\n", addr);
            rt_backtrace(*other->current, stderr, 7);
        }
        gx_report();
    }
}

void os_watch(int seconds) {
    if (!pf_thread_start(watch_main, reinterpret_cast<void*>(intptr_t(seconds)), 0))
        rt_log("watch: cannot start the watchdog");
}

void os_report_running(int limit) {
    std::lock_guard<std::mutex> lock(g_mx);
    HostThread* t = g_running;
    if (!t) {
        fprintf(stderr, "  no guest thread running\n");
        return;
    }
    if (const PPCContext* regs = running_registers(t)) {
        fprintf(stderr, "  thread %08X, msr %08X, pending %u, %zu interrupt(s) deep\n", t->guest_ctx, regs->msr,
                pending_word(), t->interrupts.size());
        rt_backtrace(*regs, stderr, limit);
    }
    for (auto& [addr, other] : g_by_ctx) {
        if (other == t || other->exit) continue;
        fprintf(stderr, "  thread %08X, %zu interrupt(s) deep:\n", addr, other->interrupts.size());
        rt_backtrace(*other->current, stderr, limit);
    }
}
