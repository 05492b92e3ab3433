// Decrementer interrupts through the real delivery path: the guest idles in
// ppc_idle and takes the interrupt in ppc_poll. Reports the latency (time base
// at the handler minus the deadline) and the host CPU used while the guest
// idles with nothing due. Beside them, what this host gives the same run: a
// bare wake of one thread by another, and a timed wait's lateness.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_guest.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"

namespace {

constexpr uint32_t kHandler = 0x80004000;
uint64_t g_deadline;
std::vector<double> g_latency_us;
bool g_taken;

void decrementer_handler(PPCContext&) {
    uint64_t now = os_tb_now();
    g_latency_us.push_back(double(int64_t(now - g_deadline)) * 4.0 / g_bus_mhz.load());
    g_taken = true;
}

const PPCFunctionEntry kFunctions[] = {{kHandler, 0, decrementer_handler}};
const PPCModule kModule{kFunctions, 1, nullptr, nullptr, nullptr, 0, nullptr};

// The calling thread becomes the running guest thread, with interrupts enabled.
PPCContext& guest_setup() {
    static PPCContext* ctx = [] {
        if (!mem_init()) std::abort();
        ppc_module_set(&kModule);
        g_bus_mhz = 162;
        mem_w32(OS_EXCEPTION_TABLE + 4 * OS_EXC_DECREMENTER, kHandler);
        os_start_clock();
        return &bench_guest_thread();
    }();
    return *ctx;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void report_latency(benchmark::State& state, const std::vector<double>& us, const std::string& prefix = "") {
    state.counters[prefix + "median_us"] = percentile(us, 0.5);
    state.counters[prefix + "p99_us"] = percentile(us, 0.99);
    state.counters[prefix + "max_us"] = percentile(us, 1.0);
}

// A thread that sleeps to an absolute deadline 0.5 ms after each request, as
// the clock thread does and with its settings, and then signals the event an
// idle guest waits on.
struct BareWake {
    OsEvent request, done;
    std::atomic<int64_t> deadline{0}, signalled_at{0};
};

void bare_waker(void* arg) {
    auto& b = *static_cast<BareWake*>(arg);
    pf_thread_timing_critical();
    for (;;) {
        b.request.wait_for(1000000000);
        const int64_t deadline = b.deadline.exchange(0);
        if (!deadline) continue;
        pf_sleep_until_ns(deadline);
        b.signalled_at = pf_now_ns();
        b.done.signal();
    }
}

// One bare wake: from the signal to the waiting thread running, with the
// waiter waiting as ppc_idle does (1 ms at a time). In microseconds.
double bare_wake() {
    static BareWake* b = [] {
        auto* w = new BareWake;
        if (!pf_thread_start(bare_waker, w, 0)) std::abort();
        return w;
    }();
    b->signalled_at = 0;
    b->deadline = pf_now_ns() + 500000;
    b->request.signal();
    while (!b->signalled_at) b->done.wait_for(1000000);
    return double(pf_now_ns() - b->signalled_at.load()) * 1e-3;
}

// 10,000 interrupts, each 0.5 ms after the decrementer write, and between
// them 10,000 bare wakes (bare_ counters): the reference, under the same load
// as the interrupts beside it.
void BM_DecrementerLatency(benchmark::State& state) {
    PPCContext& ctx = guest_setup();
    const uint32_t ticks = 162 * 1000000 / 4 / 2000;
    g_latency_us.clear();
    std::vector<double> bare_us;
    for (auto _ : state) {
        bare_us.push_back(bare_wake());
        g_taken = false;
        ppc_mtdec(ticks);
        {
            std::lock_guard<std::mutex> lock(g_clock_mx);
            g_deadline = g_dec_deadline;
        }
        while (!g_taken) ppc_idle(ctx);
    }
    report_latency(state, g_latency_us);
    report_latency(state, bare_us, "bare_");
}
BENCHMARK(BM_DecrementerLatency)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// How late a sleep to an absolute deadline 0.5 ms ahead ends, on a thread set
// up as the clock thread is.
struct TimerRun {
    std::vector<double> us = std::vector<double>(10000);
    OsEvent finished;
};

void timer_lateness(void* arg) {
    auto& run = *static_cast<TimerRun*>(arg);
    pf_thread_timing_critical();
    for (double& late : run.us) {
        const int64_t deadline = pf_now_ns() + 500000;
        pf_sleep_until_ns(deadline);
        late = double(pf_now_ns() - deadline) * 1e-3;
    }
    run.finished.signal();
}

void BM_TimerLateness(benchmark::State& state) {
    for (auto _ : state) {
        TimerRun run;
        if (!pf_thread_start(timer_lateness, &run, 0)) std::abort();
        while (!run.finished.wait_for(1000000000)) {
        }
        report_latency(state, run.us);
    }
}
BENCHMARK(BM_TimerLateness)->Iterations(1)->Unit(benchmark::kSecond);

// The guest idles for 10 s with no decrementer armed and no device event due.
void BM_IdleCpu(benchmark::State& state) {
    PPCContext& ctx = guest_setup();
    for (auto _ : state) {
        double cpu0 = pf_process_cpu_seconds();
        int64_t t0 = pf_now_ns(), end = t0 + 10 * 1000000000LL;
        while (pf_now_ns() < end) ppc_idle(ctx);
        double wall = double(pf_now_ns() - t0) * 1e-9;
        state.counters["cpu_percent_of_one_core"] = 100.0 * (pf_process_cpu_seconds() - cpu0) / wall;
    }
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
