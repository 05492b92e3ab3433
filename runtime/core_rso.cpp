// Relocatable modules: where the guest's loader links each module the game
// module recompiled at a fixed base, and the mapping between the two.
#include <cstring>
#include <string>

#include "runtime/core.h"
#include "runtime/mem.h"

namespace {
// Both hooks call through these pointers without a null test, so rso_install dies when either is
// still null after hooking.
PPCFunc orig_link = nullptr;
PPCFunc orig_unlink = nullptr;

size_t rso_count() { return g_ppc_module && g_ppc_module->rso_modules ? size_t(g_ppc_module->rso_count) : 0; }

// The name the loader gives the module at m: its header holds the string's
// address at +0x10 and its length at +0x14.
std::string rso_header_name(uint32_t m) {
    // guest_bytes returns fewer than 8 bytes when the header runs into unmapped memory; the module
    // then counts as nameless.
    std::string words = guest_bytes(m + 0x10, 8);
    if (words.size() < 8) return {};
    const uint8_t* w = reinterpret_cast<const uint8_t*>(words.data());
    uint32_t length = mem_be32(w + 4);
    // The length comes from guest memory, so it is capped: a length of 5000 reads 256 bytes.
    return guest_bytes(mem_be32(w), length < 256 ? length : 256);
}
}  // namespace

void hle_RSOLinkListFixed(PPCContext& ctx) {
    // r3 carries the module address in and the result out, so the address is saved before the call
    // overwrites it.
    const uint32_t m = ctx.gpr[3];
    orig_link(ctx);
    if (ctx.gpr[3] == 0) return;
    const std::string name = rso_header_name(m);
    const PPCModule& mod = *g_ppc_module;
    for (size_t i = 0; i < rso_count(); ++i) {
        const PPCRsoEntry& e = mod.rso_modules[i];
        // The guest name is counted, not zero-terminated. Comparing sizes first keeps memcmp
        // inside both strings and rejects mere prefixes.
        if (!e.name || std::strlen(e.name) != name.size() || std::memcmp(e.name, name.data(), name.size()) != 0)
            continue;
        // Slot i of rso_linked belongs to entry i of rso_modules; non-zero means linked, and
        // rso_virtual translates with it from here on.
        mod.rso_linked[i] = m;
        fprintf(stderr, "rso: %s linked at %08X (virtual %08X)\n", name.c_str(), m, e.base);
        return;
    }
    fprintf(stderr, "rso: %s linked at %08X, not recompiled: its code cannot run\n", name.c_str(), m);
}

void hle_RSOUnLinkList(PPCContext& ctx) {
    const uint32_t m = ctx.gpr[3];
    orig_unlink(ctx);
    const PPCModule& mod = *g_ppc_module;
    for (size_t i = 0; i < rso_count(); ++i) {
        if (mod.rso_linked[i] != m) continue;
        fprintf(stderr, "rso: %s unlinked\n", mod.rso_modules[i].name ? mod.rso_modules[i].name : "");
        mod.rso_linked[i] = 0;
    }
}

void rso_install() {
    // Without recompiled modules nothing is hooked, so such a game need not name the two loader
    // functions.
    if (!rso_count()) return;
    if (!g_ppc_module->rso_linked) rt_die("RSO modules are recompiled but their link table is missing from the build");
    orig_link = ppc_hook("RSOLinkListFixed", hle_RSOLinkListFixed);
    orig_unlink = ppc_hook("RSOUnLinkList", hle_RSOUnLinkList);
    if (!orig_link || !orig_unlink)
        rt_die("RSO modules are recompiled but RSOLinkListFixed or RSOUnLinkList is not named");
}

uint32_t rso_virtual(uint32_t address) {
    const size_t n = rso_count();
    if (!n || !g_ppc_module->rso_linked) return 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t l = g_ppc_module->rso_linked[i];
        const PPCRsoEntry& e = g_ppc_module->rso_modules[i];
        // The unsigned subtraction wraps for addresses below l, so one comparison checks both
        // ends. With l 0x80500000 and base 0x02000000, 0x80500120 gives 0x02000120, while
        // 0x804FFFFF wraps to 0xFFFFFFFF and fails.
        if (l && address - l < e.size) return address - l + e.base;
    }
    return 0;
}

const PPCRsoEntry* rso_module_at(uint32_t address) {
    for (size_t i = 0; i < rso_count(); ++i) {
        const PPCRsoEntry& e = g_ppc_module->rso_modules[i];
        // Tests the recompiled range, not the linked one, so the answer does not depend on whether
        // the module is linked.
        if (address - e.base < e.size) return &e;
    }
    return nullptr;
}
