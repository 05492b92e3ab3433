// IOS replies through the real clock thread: the time from a request posted
// to its reply offered (Y1 set), the guest either busy (reading the control
// register, never idling) or idle (ppc_idle). The channel models 50 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_guest.h"
#include "disc/disc.h"
#include "hw/hw.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "wii/ios.h"

namespace {

// Addresses as the device sees them: the IPC register gets kBlock as it stands, while this code
// reaches the same memory by adding MEM1_BASE.
constexpr uint32_t kBlock = 0x00100000, kPath = 0x00110000;
const PPCModule kModule{nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr};

void write_bytes(const std::string& path, size_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<char> zeros(n, 0);
    std::fwrite(zeros.data(), 1, n, f);
    std::fclose(f);
}

// The lambda runs once, on the first call, so both benchmarks share one guest thread, one device
// state and one clock thread. Memory comes first, and failure to get it aborts the run. The time
// in the directory name keeps runs apart.
PPCContext& guest_setup() {
    static PPCContext* ctx = [] {
        if (!mem_init()) std::abort();
        ppc_module_set(&kModule);
        g_gamecube = false;
        const std::string dir =
            (std::filesystem::temp_directory_path() / ("ios_bench_" + std::to_string(pf_now_ns()))).string();
        std::filesystem::create_directories(dir + "/disc");
        write_bytes(dir + "/disc/ticket.bin", 676);
        write_bytes(dir + "/disc/tmd.bin", 484);
        hw_init();
        ios_init(dir + "/disc", dir + "/nand");
        os_start_clock();
        return &bench_guest_thread();
    }();
    return *ctx;
}

uint32_t ctrl() { return ppc_io_read(0xCD000004, 4); }

// Posts an open of the disc device and acknowledges it as the driver does; returns when posted.
int64_t post_request() {
    mem_w32(MEM1_BASE + kBlock, 1);
    mem_w32(MEM1_BASE + kBlock + 12, kPath);
    ppc_io_write(0xCD000000, kBlock, 4);
    // Taken before the control writes, so their cost counts in the measured latency.
    const int64_t posted = pf_now_ns();
    ppc_io_write(0xCD000004, 0x31, 4);
    ppc_io_write(0xCD000004, 0x32, 4);
    ppc_io_write(0xCD000030, 0x40000000, 4);
    return posted;
}

// Acknowledges the open's reply, then posts a close of descriptor 0 in the same block and
// acknowledges that too. Callers store their sample first, so this work stays out of the reported
// counters, though it does count in the benchmark's own time per iteration.
void take_reply() {
    ppc_io_write(0xCD000004, 0x34, 4);
    ppc_io_write(0xCD000030, 0x40000000, 4);
    // The descriptor goes back, so that every request finds one free.
    mem_w32(MEM1_BASE + kBlock, 2);
    mem_w32(MEM1_BASE + kBlock + 8, 0);
    ppc_io_write(0xCD000000, kBlock, 4);
    ppc_io_write(0xCD000004, 0x31, 4);
    ppc_io_write(0xCD000004, 0x32, 4);
    ppc_io_write(0xCD000030, 0x40000000, 4);
    hw_cpu_idle();
    ppc_io_write(0xCD000004, 0x34, 4);
    ppc_io_write(0xCD000030, 0x40000000, 4);
}

// Sorts its own copy, so the caller's samples keep their order; v must not be empty. With 500
// samples, p = 0.5 picks index 250 and 0.99 picks 495, while 1.0 gives 500, which is clamped to
// 499, the maximum.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void report(benchmark::State& state, const std::vector<double>& us) {
    state.counters["median_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.counters["max_us"] = percentile(us, 1.0);
}

void BM_ReplyGuestBusy(benchmark::State& state) {
    guest_setup();
    // Eight bytes: the seven characters of the path and its terminating zero.
    mem_write(MEM1_BASE + kPath, "/dev/di", 8);
    std::vector<double> us;
    for (auto _ : state) {
        const int64_t posted = post_request();
        while (!(ctrl() & 4)) pf_spin_pause();
        us.push_back(double(pf_now_ns() - posted) / 1000.0);
        take_reply();
    }
    report(state, us);
}
// The fixed count sets the number of samples behind the percentiles: with 500, the 99th has only
// four samples above it.
BENCHMARK(BM_ReplyGuestBusy)->Iterations(500)->Unit(benchmark::kMicrosecond);

void BM_ReplyGuestIdle(benchmark::State& state) {
    PPCContext& ctx = guest_setup();
    mem_write(MEM1_BASE + kPath, "/dev/di", 8);
    std::vector<double> us;
    for (auto _ : state) {
        // Same timing as the busy case; only the wait differs, so the two sets of counters can be
        // compared directly.
        const int64_t posted = post_request();
        while (!(ctrl() & 4)) ppc_idle(ctx);
        us.push_back(double(pf_now_ns() - posted) / 1000.0);
        take_reply();
    }
    report(state, us);
}
BENCHMARK(BM_ReplyGuestIdle)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
