// The clock thread: video fields, the hardware's timed events and the
// decrementer. It sleeps until shortly before the next deadline, then polls.
#include <algorithm>

#include "hw/hw.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"

// The monotonic clock_nanosleep wakes within tens of microseconds here.
static constexpr int64_t kClockMarginUs = 200;

static void clock_main(void*) {
    int64_t next_field = pf_now_ns() + hw_vi_field_period();
    for (;;) {
        int64_t t = pf_now_ns();
        if (t >= next_field) {
            hw_vi_retrace();
            int64_t p = hw_vi_field_period();
            // Fields missed while this thread was late are dropped, not replayed.
            next_field = next_field + p > t ? next_field + p : t + p;
        }
        // While it plans, any device event is earlier than its wake: an event
        // scheduled after hw_tick looked is then sure to kick it.
        g_clock_wake = INT64_MAX;
        int64_t wake = std::min(hw_tick(), next_field);
        {
            std::lock_guard<std::mutex> lock(g_clock_mx);
            if (g_dec_armed) {
                int64_t left = int64_t(g_dec_deadline - os_tb_now());
                if (left <= 0)
                    os_raise();
                else
                    wake = std::min<int64_t>(wake, t + left * 4000 / g_bus_mhz.load());
            }
        }
        g_clock_wake = wake;
        for (;;) {
            int64_t now = pf_now_ns();
            if (now >= wake || g_kick.exchange(false)) break;
            if (wake - now > kClockMarginUs * 1000 + 100000)
                g_kick_event.wait_for(wake - now - kClockMarginUs * 1000);
            else
                pf_thread_yield();
        }
    }
}

int64_t os_clock_margin_ns() { return kClockMarginUs * 1000; }

void os_start_clock() {
    if (!pf_thread_start(clock_main, nullptr, 0)) rt_die("cannot create the clock thread");
}
