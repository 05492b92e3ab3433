// TOVRIK_ICALLS: per-target counts of computed calls, reported every 5 seconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/core.h"
#include "tests/test_support.h"

namespace {

void nothing(PPCContext&) {}

// 60 functions at 0x80010000 + 0x10 * i.
const PPCModule* sixty_functions() {
    static std::vector<PPCFunctionEntry> table;
    static PPCModule module{};
    if (table.empty()) {
        for (uint32_t i = 0; i < 60; ++i) table.push_back({0x80010000 + 0x10 * i, 0, nothing});
        module.functions = table.data();
        module.function_count = table.size();
    }
    return &module;
}

// In a child process (the statistics are created once per process, at the first
// computed call): target i is called i + 1 times, then once more after 5 s so the
// report is due; then target 0 alone, and another report after 5 s more.
void call_and_report() {
    ppc_module_set(sixty_functions());
    PPCContext ctx{};
    for (uint32_t i = 0; i < 60; ++i)
        for (uint32_t n = 0; n <= i; ++n) ppc_call_indirect(ctx, 0x80010000 + 0x10 * i);
    std::this_thread::sleep_for(std::chrono::milliseconds(5100));
    ppc_call_indirect(ctx, 0x800103B0);  // target 59 again: 61 calls
    for (int n = 0; n < 3; ++n) ppc_call_indirect(ctx, 0x80010000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5100));
    ppc_call_indirect(ctx, 0x80010000);
    fflush(stderr);
    std::_Exit(0);
}

TEST(IndirectCallStatistics, ReportsTheTopFortyAndStartsAfreshEachInterval) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pf_setenv("TOVRIK_ICALLS", "1");
    auto line = [](int count, uint32_t target) {
        char text[64];
        snprintf(text, sizeof text, "  %10d  %08X\n", count, target);
        return std::string(text);
    };
    // First report: 60 targets, most called first, exactly 40 lines (targets 59 down to 20).
    std::string first = "^icalls: 60 targets in 5 s\n" + line(61, 0x800103B0);
    for (int i = 58; i >= 20; --i) first += line(i + 1, 0x80010000 + 0x10 * i);
    // Second report: only the calls made since the first one.
    std::string second = "icalls: 1 targets in 5 s\n" + line(4, 0x80010000) + "$";
    EXPECT_EXIT(call_and_report(), testing::ExitedWithCode(0), first + second);
    pf_unsetenv("TOVRIK_ICALLS");
}

}  // namespace
