// Computed calls from translated code, with optional per-target statistics.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "runtime/core.h"

namespace {
struct CallStats {
    std::mutex mx;
    std::unordered_map<uint32_t, uint64_t> counts;
    std::chrono::steady_clock::time_point last_report = std::chrono::steady_clock::now();
};

// The variable is read once, at the first indirect call; without it each later call costs only a
// null test.
CallStats* call_stats() {
    static CallStats* stats = pf_getenv("TOVRIK_ICALLS") ? new CallStats : nullptr;
    return stats;
}

void count_call(CallStats& s, uint32_t target) {
    std::lock_guard<std::mutex> lock(s.mx);
    ++s.counts[target];
    auto now = std::chrono::steady_clock::now();
    // Only a call can trigger a report, so after a quiet spell the counts may cover more than five
    // seconds.
    if (now - s.last_report < std::chrono::seconds(5)) return;
    s.last_report = now;
    std::vector<std::pair<uint64_t, uint32_t>> rows;
    rows.reserve(s.counts.size());
    for (auto& [addr, n] : s.counts) rows.emplace_back(n, addr);
    // The count comes first in each pair, so descending order puts the busiest targets on top;
    // equal counts fall back to the higher address.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    fprintf(stderr, "icalls: %zu targets in 5 s\n", rows.size());
    for (size_t i = 0; i < rows.size() && i < 40; ++i)
        fprintf(stderr, "  %10llu  %s\n", (unsigned long long)rows[i].first,
                rt_name(rows[i].second).c_str());
    s.counts.clear();
}
}  // namespace

void ppc_call_indirect(PPCContext& ctx, uint32_t target) {
    if (CallStats* s = call_stats()) count_call(*s, target);
    if (PPCFunc fn = ppc_lookup(target)) {
        fn(ctx);
        return;
    }
    // rt_die takes its backtrace from t_ppc, so it must point at the calling context first.
    t_ppc = &ctx;
    rt_die("indirect call to %s, not a function", rt_name(target).c_str());
}
