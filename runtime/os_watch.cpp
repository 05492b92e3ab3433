// The watchdog and the report of all guest threads, for games that hang.
#include <cstdio>

#include "gx/gx.h"
#include "hw/hw.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"

static uint32_t pending_word() { return uint32_t(os_pending()); }

static void watch_main(void* arg) {
    int seconds = int(reinterpret_cast<intptr_t>(arg));
    for (;;) {
        if (seconds > 0) pf_sleep_ns(int64_t(seconds) * 1000000000);
        std::lock_guard<std::mutex> lock(g_mx);
        HostThread* t = g_running;
        if (!t) continue;
        fprintf(stderr, "watch: thread %08X, msr %08X, pending %u, %zu interrupt(s) deep, %zu threads\n",
                t->guest_ctx, t->current->msr, pending_word(), t->interrupts.size(), g_by_ctx.size());
        rt_backtrace(*t->current, stderr, 16);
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
    fprintf(stderr, "  thread %08X, msr %08X, pending %u, %zu interrupt(s) deep\n", t->guest_ctx,
            t->current->msr, pending_word(), t->interrupts.size());
    rt_backtrace(*t->current, stderr, limit);
    for (auto& [addr, other] : g_by_ctx) {
        if (other == t || other->exit) continue;
        fprintf(stderr, "  thread %08X, %zu interrupt(s) deep:\n", addr, other->interrupts.size());
        rt_backtrace(*other->current, stderr, limit);
    }
}
