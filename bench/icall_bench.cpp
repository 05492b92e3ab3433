// Computed calls: ppc_call_indirect into a table of 100,000 translated
// functions with random targets, beside a plain call through a function pointer.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "runtime/core.h"

namespace {

constexpr size_t kFunctions = 100000;
constexpr size_t kTargets = 4096;

template <int N>
void add_n(PPCContext& ctx) { ctx.gpr[3] += N; }

const PPCFunc kBodies[8] = {add_n<1>, add_n<2>, add_n<3>, add_n<4>,
                            add_n<5>, add_n<6>, add_n<7>, add_n<8>};

struct Table {
    std::vector<PPCFunctionEntry> entries;
    PPCModule module{};
    std::vector<uint32_t> targets;   // guest addresses, random order
    std::vector<PPCFunc> pointers;   // the same targets as host pointers

    Table() {
        std::mt19937 rng(1234);
        // Function entries 4 to 64 bytes apart, as compiled code lays them out.
        uint32_t address = 0x80004000;
        for (size_t i = 0; i < kFunctions; ++i) {
            entries.push_back({address, 0, kBodies[rng() % 8]});
            address += 4 * (1 + rng() % 16);
        }
        module.functions = entries.data();
        module.function_count = entries.size();
        for (size_t i = 0; i < kTargets; ++i) {
            const PPCFunctionEntry& e = entries[rng() % kFunctions];
            targets.push_back(e.address);
            pointers.push_back(e.function);
        }
    }
};

Table& table() {
    static Table t;
    return t;
}

void BM_CallIndirect(benchmark::State& state) {
    Table& t = table();
    ppc_module_set(&t.module);
    PPCContext ctx{};
    size_t i = 0;
    for (auto _ : state) {
        ppc_call_indirect(ctx, t.targets[i]);
        i = (i + 1) & (kTargets - 1);
    }
    benchmark::DoNotOptimize(ctx.gpr[3]);
}
BENCHMARK(BM_CallIndirect);

void BM_CallThroughPointer(benchmark::State& state) {
    Table& t = table();
    PPCContext ctx{};
    size_t i = 0;
    for (auto _ : state) {
        PPCFunc fn = t.pointers[i];
        benchmark::DoNotOptimize(fn);
        fn(ctx);
        i = (i + 1) & (kTargets - 1);
    }
    benchmark::DoNotOptimize(ctx.gpr[3]);
}
BENCHMARK(BM_CallThroughPointer);

}  // namespace

BENCHMARK_MAIN();
