// Loading the game module and finding the translated function for a guest address.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/core_path.h"

const PPCModule* g_ppc_module = nullptr;

// Every computed branch looks its target up. Where the function table spans at
// most kFlatSpan bytes (the executable's code), a flat table with one slot per
// instruction word answers in one load. Otherwise the sorted table gets a bucket
// index: bucket b holds the entries with addresses in
// [base + (b << shift), base + ((b + 1) << shift)), and a lookup searches only
// its own bucket, a few neighbouring entries, instead of the whole table.
namespace {
constexpr uint64_t kFlatSpan = uint64_t(16) << 20;   // 32 MiB of slots at most

struct LookupIndex {
    uint32_t base = 0, last = 0;   // first and last entry addresses
    int shift = 0;
    std::vector<uint32_t> first;   // per bucket: index of its first entry; one extra at the end
    std::vector<PPCFunc> flat;     // per word from base to last, when the span allows
};
LookupIndex g_index;

void build_flat(const PPCFunctionEntry* f, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (f[i].address & 3) return;   // instructions are word-aligned; keep to the buckets
    g_index.flat.assign(size_t((g_index.last - g_index.base) >> 2) + 1, nullptr);
    for (size_t i = 0; i < n; ++i) g_index.flat[(f[i].address - g_index.base) >> 2] = f[i].function;
}

void build_index(const PPCModule* m) {
    g_index = LookupIndex{};
    if (!m || !m->function_count) return;
    const PPCFunctionEntry* f = m->functions;
    size_t n = m->function_count;
    g_index.base = f[0].address;
    g_index.last = f[n - 1].address;
    uint64_t span = uint64_t(g_index.last - g_index.base) + 1;
    if (span <= kFlatSpan) {
        build_flat(f, n);
        if (!g_index.flat.empty()) return;
    }
    // The finest buckets (from 64 bytes) that keep the index within 4 words per function.
    int shift = 6;
    while ((span >> shift) > 4 * n) ++shift;
    g_index.shift = shift;
    size_t buckets = size_t((span - 1) >> shift) + 1;
    g_index.first.resize(buckets + 1);
    size_t e = 0;
    for (size_t b = 0; b <= buckets; ++b) {
        uint64_t start = uint64_t(b) << shift;
        while (e < n && f[e].address - g_index.base < start) ++e;
        g_index.first[b] = uint32_t(e);
    }
}

PPCFunc find_exact(uint32_t address) {
    const uint32_t offset = address - g_index.base;   // wraps for addresses below base
    if (!g_index.flat.empty()) {
        if (offset & 3) return nullptr;
        return (offset >> 2) < g_index.flat.size() ? g_index.flat[offset >> 2] : nullptr;
    }
    if (g_index.first.empty()) return nullptr;  // an empty table
    if (address < g_index.base || address > g_index.last) return nullptr;
    uint32_t b = offset >> g_index.shift;
    const PPCFunctionEntry* begin = g_ppc_module->functions + g_index.first[b];
    const PPCFunctionEntry* end = g_ppc_module->functions + g_index.first[b + 1];
    const PPCFunctionEntry* it = std::lower_bound(
        begin, end, address, [](const PPCFunctionEntry& e, uint32_t a) { return e.address < a; });
    return it != end && it->address == address ? it->function : nullptr;
}
}  // namespace

void ppc_module_set(const PPCModule* module) {
    g_ppc_module = module;
    build_index(module);
}

bool ppc_module_load(const char* path) {
    // A bare file name means the working folder, not the library search path.
    std::string host = rt_host_path(path);
    if (!rt_fs_path(host).has_parent_path()) host = "./" + host;
    void* lib = pf_lib_open(host.c_str());
    if (!lib) {
        // The loader's own reason follows on the next line.
        fprintf(stderr, "tovrik: cannot load the game module %s (error %lu)\n", path,
                pf_lib_error_code());
        fprintf(stderr, "%s\n", pf_lib_error().c_str());
        return false;
    }
    auto entry = reinterpret_cast<PPCModuleEntryFn>(pf_lib_symbol(lib, "ppc_module"));
    if (!entry) {
        fprintf(stderr, "tovrik: %s is not a game module\n", path);
        return false;
    }
    ppc_module_set(entry());
    return g_ppc_module != nullptr;
}

PPCFunc ppc_lookup(uint32_t address) {
    if (!g_ppc_module) return nullptr;
    if (PPCFunc fn = find_exact(address)) return fn;
    // A module linked at run time runs the code recompiled at its virtual
    // base. Mapped once only: a module linked over its own recompiled range
    // would otherwise map an address to itself for ever.
    uint32_t virt = rso_virtual(address);
    return virt ? find_exact(virt) : nullptr;
}
