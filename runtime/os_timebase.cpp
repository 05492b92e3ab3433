// The guest time base and decrementer, derived from the host's monotonic clock.
#include "platform/platform.h"
#include "runtime/os.h"

// Set before anything can read the time base: the start order reads it (the
// video interface's first field) before os_install runs.
int64_t g_t0 = pf_now_ns();
std::atomic<uint32_t> g_bus_mhz{243};
std::atomic<int64_t> g_tb_offset{0};
uint64_t g_dec_deadline = 0;
bool g_dec_armed = false;
std::mutex g_clock_mx;
std::atomic<bool> g_kick{false};
OsEvent g_kick_event;
std::atomic<int64_t> g_clock_wake{INT64_MAX};
std::atomic<bool> g_idle_waiting{false};
OsEvent g_idle_event;

int g_ppc_pending = 0;
uint32_t g_ppc_spr[1024] = {};

void OsEvent::signal() {
    {
        std::lock_guard<std::mutex> lock(mx);
        signalled = true;
    }
    cv.notify_one();
}

bool OsEvent::wait_for(int64_t timeout_ns) {
    std::unique_lock<std::mutex> lock(mx);
    bool got = cv.wait_for(lock, std::chrono::nanoseconds(timeout_ns), [this] { return signalled; });
    signalled = false;
    return got;
}

bool OsEvent::wait_until(int64_t deadline_ns) {
    // steady_clock is the monotonic clock pf_now_ns reads.
    const std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(deadline_ns)};
    std::unique_lock<std::mutex> lock(mx);
    bool got = cv.wait_until(lock, deadline, [this] { return signalled; });
    signalled = false;
    return got;
}

// The time base at a monotonic-clock time.
static uint64_t tb_at(int64_t now_ns) {
    // m * d / 4000 without forming the full product.
    int64_t d = now_ns - g_t0;
    uint64_t m = g_bus_mhz.load(std::memory_order_relaxed);
    return m * uint64_t(d / 4000) + (m * uint64_t(d % 4000)) / 4000 +
           uint64_t(g_tb_offset.load(std::memory_order_relaxed));
}

uint64_t os_tb_now() { return tb_at(pf_now_ns()); }

uint64_t ppc_timebase() { return os_tb_now(); }

int64_t os_dec_due_ns() {
    std::lock_guard<std::mutex> lock(g_clock_mx);
    if (!g_dec_armed) return INT64_MAX;
    const int64_t now = pf_now_ns();
    const int64_t left = int64_t(g_dec_deadline - tb_at(now));
    if (left <= 0) return now;
    // Rounded up: by then the time base has reached the deadline.
    const int64_t mhz = g_bus_mhz.load();
    return now + (left * 4000 + mhz - 1) / mhz;
}

static void kick_clock() {
    g_kick = true;
    g_kick_event.signal();
}

void os_clock_due(int64_t due_ns) {
    if (due_ns < g_clock_wake.load()) kick_clock();
}

void os_raise() {
    os_pending_exchange(1);
    if (g_idle_waiting) g_idle_event.signal();
}

void ppc_mttb(int upper, uint32_t value) {
    std::lock_guard<std::mutex> lock(g_clock_mx);
    uint64_t t = os_tb_now();
    uint64_t v = upper ? (uint64_t(value) << 32) | (t & 0xFFFFFFFFu) : (t & ~0xFFFFFFFFull) | value;
    // Moving the deadline with the time base keeps the decrementer's remaining time.
    g_tb_offset.fetch_add(int64_t(v - t));
    g_dec_deadline += v - t;
    kick_clock();
}

void ppc_mtdec(uint32_t value) {
    std::lock_guard<std::mutex> lock(g_clock_mx);
    uint64_t t = os_tb_now();
    if (int32_t(value) >= 0) {
        g_dec_deadline = t + value + 1;
        g_dec_armed = true;
    } else {
        // A negative write is owed an interrupt only if the old count had not yet passed zero.
        g_dec_armed = int32_t(uint32_t(t) - uint32_t(g_dec_deadline)) < 0;
        g_dec_deadline = t;
    }
    kick_clock();
    if (g_dec_armed && t >= g_dec_deadline) os_raise();
}

uint32_t ppc_mfdec() {
    std::lock_guard<std::mutex> lock(g_clock_mx);
    return uint32_t(g_dec_deadline) - uint32_t(os_tb_now()) - 1;
}

