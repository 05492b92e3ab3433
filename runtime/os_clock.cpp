// The clock thread: video fields, the hardware's timed events and the
// decrementer. It sleeps until shortly before the next deadline, then polls.
#include <algorithm>
#include <atomic>

#include "hw/hw.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"

namespace {

// How early a timed wait ends before a deadline; the rest is spun. Fields and
// device events take the mean lateness of this host's timed waits (200 us at
// start), so that a wait usually ends just before its deadline and the spin
// after it, which comes 60 times a second even while the guest idles, stays
// short. The decrementer takes the 98th percentile (each later wait steps it
// up by 49 parts, each other one down by 1): the interrupt an idle guest
// waits for is then seldom raised late, at the cost of spinning about that
// long before each. Both capped: past that a wake is late anyway, and
// spinning longer only adds load.
constexpr int64_t kLeadStartNs = 200000, kLeadMaxNs = 250000, kDecLeadPartNs = 100;
std::atomic<int64_t> g_lead_ns{kLeadStartNs}, g_dec_lead_ns{kLeadStartNs};

void note_lateness(int64_t late_ns) {
    const int64_t lead = g_lead_ns.load(std::memory_order_relaxed);
    g_lead_ns.store(std::clamp(lead + (late_ns - lead) / 16, int64_t(0), kLeadMaxNs), std::memory_order_relaxed);
    const int64_t dec_lead = g_dec_lead_ns.load(std::memory_order_relaxed);
    const int64_t step = late_ns > dec_lead ? 49 * kDecLeadPartNs : -kDecLeadPartNs;
    g_dec_lead_ns.store(std::clamp(dec_lead + step, int64_t(0), kLeadMaxNs), std::memory_order_relaxed);
}

// Until wake or a kick: a timed wait on the monotonic clock's absolute
// deadline, then a short spin for what is left. For the decrementer's wake
// (next: the deadline after it; 0 for other wakes) an idle guest spins
// itself, and this thread only backs it up with a timed wait, should the
// guest get busy before the deadline; unless that wait, if late, could make
// it late for the next deadline too.
void wait_until(int64_t wake, int64_t next) {
    const bool for_dec = next != 0;
    const std::atomic<int64_t>& lead = for_dec ? g_dec_lead_ns : g_lead_ns;
    for (;;) {
        const int64_t now = pf_now_ns();
        if (now >= wake || g_kick.exchange(false)) return;
        const int64_t sleep_to = wake - lead.load(std::memory_order_relaxed);
        if (sleep_to > now) {
            if (!g_kick_event.wait_until(sleep_to)) note_lateness(pf_now_ns() - sleep_to);
        } else if (for_dec && g_idle_waiting &&
                   next - g_lead_ns.load(std::memory_order_relaxed) >= wake + lead.load(std::memory_order_relaxed)) {
            g_kick_event.wait_until(wake);
        } else {
            pf_spin_pause();
        }
    }
}

void clock_main(void*) {
    pf_thread_timing_critical();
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
        const int64_t next = std::min(hw_tick(), next_field);
        int64_t wake = next;
        const int64_t dec_due = os_dec_due_ns(), now = pf_now_ns();
        if (dec_due <= now) os_raise();
        const bool for_dec = dec_due > now && dec_due < wake;
        if (for_dec) wake = dec_due;
        g_clock_wake = wake;
        wait_until(wake, for_dec ? next : 0);
    }
}

}  // namespace

int64_t os_dec_lead_ns() { return g_dec_lead_ns.load(std::memory_order_relaxed); }
int64_t os_clock_margin_ns() { return g_lead_ns.load(std::memory_order_relaxed); }

void os_start_clock() {
    if (!pf_thread_start(clock_main, nullptr, 0)) rt_die("cannot create the clock thread");
}
