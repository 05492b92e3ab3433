// The loader hooks reading module headers the guest links and unlinks: the
// input is a series of 12-byte steps (operation, link address, header name
// pointer, name length), with the name bytes after the steps; names and
// lookups of addresses in and around the linked modules follow each step.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/core.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
void link_translated(PPCContext& ctx) { ctx.gpr[3] = ctx.gpr[4]; }
void unlink_translated(PPCContext& ctx) { ctx.gpr[3] = 1; }
PPCFunc slot_link = link_translated, slot_unlink = unlink_translated;
void fn(PPCContext& ctx) { ctx.gpr[3] = 1; }

const PPCFunctionEntry functions[] = {{0x82000010, 0, fn}, {0x83000000, 0, fn}};
const PPCHookEntry hooks[] = {
    {"RSOLinkListFixed", nullptr, link_translated, &slot_link},
    {"RSOUnLinkList", nullptr, unlink_translated, &slot_unlink},
    {nullptr, nullptr, nullptr, nullptr},
};
const PPCRsoEntry modules[] = {{"a.rel", 0x82000000, 0x1000}, {"dir/b.rel", 0x83000000, 0x10}, {"", 0x84000000, 0}};
uint32_t linked[3];
const PPCModule module = {functions, 2, hooks, nullptr, modules, 3, linked};

uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Module headers and their names go into the first megabyte of MEM1 above the low area.
uint32_t ram(uint32_t v) { return 0x80010000 + v % 0xF0000; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_guest_memory();
    static const bool installed = [] {
        ppc_module_set(&module);
        rso_install();
        return true;
    }();
    (void)installed;
    std::memset(linked, 0, sizeof linked);
    size_t steps = size / 12 > 16 ? 16 : size / 12;
    const uint8_t* names = data + steps * 12;
    size_t name_bytes = size - steps * 12;
    mem_write(0x80100000, names, name_bytes > 0x1000 ? 0x1000 : name_bytes);
    for (size_t i = 0; i < steps; ++i) {
        const uint8_t* s = data + 12 * i;
        uint32_t m = ram(word(s) >> 8);
        // The name pointer may point anywhere, the mirror and unmapped memory included.
        uint32_t name = word(s + 4);
        if (s[0] & 1) name = 0x80100000 + name % 0x1000;
        if (s[0] & 2) name = 0xC0000000 | (name & 0x01FFFFFF);  // the uncached mirror of MEM1
        mem_w32(m + 0x10, name);
        mem_w32(m + 0x14, word(s + 8));
        PPCContext ctx{};
        ctx.gpr[3] = m;
        ctx.gpr[4] = s[0] & 4;
        if (s[0] & 8) hle_RSOUnLinkList(ctx);
        else hle_RSOLinkListFixed(ctx);
        for (uint32_t probe : {m, m + 0x10, m + 0xFFF, m + 0x1000, word(s + 4), 0x82000010u})
            (void)rt_name(probe), (void)ppc_lookup(probe);
    }
    return 0;
}
