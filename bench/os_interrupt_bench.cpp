// Decrementer interrupts through the real delivery path: the clock thread
// notices the deadline, the guest idles in ppc_idle and takes the interrupt in
// ppc_poll. Reports the latency (time base at the handler minus the deadline)
// and the host CPU used while the guest idles with nothing due.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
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

// 10,000 interrupts, each 0.5 ms after the decrementer write.
void BM_DecrementerLatency(benchmark::State& state) {
    PPCContext& ctx = guest_setup();
    const uint32_t ticks = 162 * 1000000 / 4 / 2000;
    g_latency_us.clear();
    for (auto _ : state) {
        g_taken = false;
        ppc_mtdec(ticks);
        {
            std::lock_guard<std::mutex> lock(g_clock_mx);
            g_deadline = g_dec_deadline;
        }
        while (!g_taken) ppc_idle(ctx);
    }
    state.counters["median_us"] = percentile(g_latency_us, 0.5);
    state.counters["p99_us"] = percentile(g_latency_us, 0.99);
    state.counters["max_us"] = percentile(g_latency_us, 1.0);
}
BENCHMARK(BM_DecrementerLatency)->Iterations(10000)->Unit(benchmark::kMicrosecond);

double process_cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The guest idles for 10 s with no decrementer armed and no device event due.
void BM_IdleCpu(benchmark::State& state) {
    PPCContext& ctx = guest_setup();
    for (auto _ : state) {
        double cpu0 = process_cpu_seconds();
        int64_t t0 = pf_now_ns(), end = t0 + 10 * 1000000000LL;
        while (pf_now_ns() < end) ppc_idle(ctx);
        double wall = double(pf_now_ns() - t0) * 1e-9;
        state.counters["cpu_percent_of_one_core"] = 100.0 * (process_cpu_seconds() - cpu0) / wall;
    }
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
