// The memory card's writes and their flushes to the device, on a real image
// file in a folder beside this program. CardSave: one save as the demo title
// writes it (three sectors, each erased and then programmed page by page),
// then the pause after it in which the flush comes. CardSteadyWrites: pages
// programmed a card DMA's time apart for half a second, so that flushes run
// while the guest goes on writing. Each reports the guest thread's 99th
// percentile and longest erase or program (a guest that waited for a flush
// would show it there), the flushes' count and cost, and the longest a
// completed write stayed off the device (from the write until the flush that
// covered it ended). PlainSteadyWrites: the same 128-byte writes straight to
// a file that is never flushed, for the tail a write has anyway on this host.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hw/hw_card.h"
#include "platform/platform.h"

namespace {

constexpr int64_t kPageDmaNs = 1333333;  // 128 bytes at the card's 96000 bytes a second

std::string image_path(const char* name) {
    std::filesystem::path dir = std::filesystem::path(pf_exe_path()).parent_path() / "card_bench_files";
    std::filesystem::create_directories(dir);
    std::filesystem::path p = dir / name;
    std::filesystem::remove(p);
    return p.string();
}

void command(MemCard& card, uint8_t code, uint32_t a, int data_bytes, uint8_t fill) {
    card.select(true);
    for (uint8_t b : {code, uint8_t(a >> 17 & 0x7F), uint8_t(a >> 9), uint8_t(a >> 7 & 3), uint8_t(a & 0x7F)})
        card.byte(b);
    for (int i = 0; i < data_bytes; ++i) card.byte(fill);
    card.select(false);
}

// The guest's time for one erase or program: the release commits it.
int64_t timed(MemCard& card, uint8_t code, uint32_t a, int data_bytes, uint8_t fill) {
    const int64_t start = pf_now_ns();
    command(card, code, a, data_bytes, fill);
    return pf_now_ns() - start;
}

void report_writes(benchmark::State& state, std::vector<int64_t>& times) {
    std::sort(times.begin(), times.end());
    state.counters["writes"] = double(times.size());
    state.counters["write_us_p99"] = times.empty() ? 0 : double(times[times.size() * 99 / 100]) / 1e3;
    state.counters["write_us_longest"] = times.empty() ? 0 : double(times.back()) / 1e3;
}

void report(benchmark::State& state, MemCard& card, std::vector<int64_t>& times) {
    report_writes(state, times);
    // The last flush is still to come, or running: until the count stays put for two bounds.
    CardFlushStats s = card.flush_stats();
    for (int i = 0; i < 25; ++i) {
        pf_sleep_ns(2 * CardFlusher::kLatestNs);
        const CardFlushStats now = card.flush_stats();
        if (now.flushes + now.failures == s.flushes + s.failures) break;
        s = now;
    }
    s = card.flush_stats();
    const double flushes = double(std::max<uint64_t>(s.flushes, 1));
    state.counters["flushes"] = double(s.flushes);
    state.counters["flush_failures"] = double(s.failures);
    state.counters["flush_ms_mean"] = double(s.flush_ns) / 1e6 / flushes;
    state.counters["flush_ms_longest"] = double(s.longest_flush_ns) / 1e6;
    state.counters["unflushed_ms_longest"] = double(s.longest_unflushed_ns) / 1e6;
}

void CardSave(benchmark::State& state) {
    MemCard card(image_path("save.raw"), false);
    std::vector<int64_t> times;
    uint8_t fill = 0;
    for (auto _ : state) {
        ++fill;
        for (uint32_t sector : {5u, 3u, 1u}) {
            times.push_back(timed(card, 0xF1, sector * CARD_SECTOR, 0, 0));
            for (uint32_t page = 0; page < CARD_SECTOR; page += CARD_PAGE)
                times.push_back(timed(card, 0xF2, sector * CARD_SECTOR + page, CARD_PAGE, fill));
        }
        state.PauseTiming();
        pf_sleep_ns(3 * CardFlusher::kPauseNs);  // the game goes on with other things
        state.ResumeTiming();
    }
    report(state, card, times);
}
BENCHMARK(CardSave)->Iterations(50)->Unit(benchmark::kMicrosecond);

void CardSteadyWrites(benchmark::State& state) {
    MemCard card(image_path("steady.raw"), false);
    std::vector<int64_t> times;
    uint8_t fill = 0;
    for (auto _ : state) {
        const int64_t end = pf_now_ns() + 500000000;
        for (uint32_t a = 5 * CARD_SECTOR; pf_now_ns() < end; a = std::max(5 * CARD_SECTOR, (a + CARD_PAGE) % CARD_NEW_SIZE)) {
            times.push_back(timed(card, 0xF2, a, CARD_PAGE, ++fill));
            pf_sleep_ns(kPageDmaNs);
        }
    }
    report(state, card, times);
}
BENCHMARK(CardSteadyWrites)->Iterations(4)->Unit(benchmark::kMillisecond);

void PlainSteadyWrites(benchmark::State& state) {
    const std::string path = image_path("plain.raw");
    PfFile file = pf_file_open(path, true);
    std::vector<uint8_t> page(CARD_PAGE);
    if (file == PF_NO_FILE || !pf_file_resize(file, CARD_NEW_SIZE)) {
        state.SkipWithError("cannot make the file");
        return;
    }
    std::vector<int64_t> times;
    for (auto _ : state) {
        const int64_t end = pf_now_ns() + 500000000;
        for (uint32_t a = 5 * CARD_SECTOR; pf_now_ns() < end; a = std::max(5 * CARD_SECTOR, (a + CARD_PAGE) % CARD_NEW_SIZE)) {
            std::fill(page.begin(), page.end(), uint8_t(a >> 7));
            const int64_t start = pf_now_ns();
            pf_file_write_at(file, a, page.data(), page.size());
            times.push_back(pf_now_ns() - start);
            pf_sleep_ns(kPageDmaNs);
        }
    }
    pf_file_close(file);
    report_writes(state, times);
}
BENCHMARK(PlainSteadyWrites)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
