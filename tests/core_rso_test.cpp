// Relocatable modules: the loader's hooks record where the guest links each
// recompiled module, computed calls into a linked module run its recompiled
// functions, and messages name module addresses; through a real game module
// built as a shared library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/core.h"
#include "runtime/mem.h"
#include "tests/test_support.h"

namespace {

constexpr uint32_t kAlphaBase = 0x82000000, kBetaBase = 0x83000000;
constexpr uint32_t kNames = 0x80700000;  // name strings the headers point at

class RsoModules : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test_guest_memory();
        ASSERT_TRUE(ppc_module_load(RSO_MODULE));
        s_module = g_ppc_module;
    }
    void SetUp() override {
        ppc_module_set(s_module);
        for (uint64_t i = 0; i < s_module->rso_count; ++i) s_module->rso_linked[i] = 0;
        g_names.clear();
        rso_install();
    }
    void TearDown() override { g_names.clear(); }

    // A module header at m naming the module, its name at name_at.
    static void header(uint32_t m, const std::string& name, uint32_t name_at = kNames) {
        mem_w32(m + 0x10, name_at);
        mem_w32(m + 0x14, uint32_t(name.size()));
        uint32_t ram = mem_fold_mirror(name_at);
        mem_write(ram, name.data(), name.size());
    }
    // The guest's link call through the loader's call slot; returns its log.
    static std::string link(uint32_t m, uint32_t result = 1) {
        PPCContext ctx{};
        ctx.gpr[3] = m;
        ctx.gpr[4] = result;
        testing::internal::CaptureStderr();
        (*slot("RSOLinkListFixed"))(ctx);
        return testing::internal::GetCapturedStderr();
    }
    static std::string unlink(uint32_t m) {
        PPCContext ctx{};
        ctx.gpr[3] = m;
        testing::internal::CaptureStderr();
        (*slot("RSOUnLinkList"))(ctx);
        return testing::internal::GetCapturedStderr();
    }
    static PPCFunc* slot(const char* name) {
        for (const PPCHookEntry* h = g_ppc_module->hooks; h->name; ++h)
            if (std::strcmp(h->name, name) == 0) return h->slot;
        return nullptr;
    }
    static uint32_t calls(uint32_t counter) { return mem_r32(counter); }
    static const PPCModule* s_module;
};
const PPCModule* RsoModules::s_module = nullptr;

TEST_F(RsoModules, InstallRedirectsTheLoadersSlotsAndTheOriginalsStillRun) {
    EXPECT_EQ(*slot("RSOLinkListFixed"), hle_RSOLinkListFixed);
    EXPECT_EQ(*slot("RSOUnLinkList"), hle_RSOUnLinkList);
    uint32_t links = calls(0x80001010), unlinks = calls(0x80001014);
    header(0x80600000, "mods/alpha.rel");
    link(0x80600000);
    unlink(0x80600000);
    EXPECT_EQ(calls(0x80001010), links + 1);
    EXPECT_EQ(calls(0x80001014), unlinks + 1);
}

TEST_F(RsoModules, LinkingMapsTheModulesRangeOntoItsRecompiledOne) {
    header(0x80600000, "mods/alpha.rel");
    EXPECT_EQ(link(0x80600000), "rso: mods/alpha.rel linked at 80600000 (virtual 82000000)\n");
    EXPECT_EQ(s_module->rso_linked[0], 0x80600000u);
    EXPECT_EQ(s_module->rso_linked[1], 0u);
    struct Case {
        uint32_t address, virt;
    } cases[] = {
        {0x80600000, kAlphaBase},
        {0x80600010, kAlphaBase + 0x10},
        {0x80600FFF, kAlphaBase + 0xFFF},
        {0x80601000, 0},  // one past the end
        {0x805FFFFF, 0},  // one before the start
        {kAlphaBase + 0x10, 0},  // the recompiled range itself is not linked
        {0, 0},
        {0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(rso_virtual(c.address), c.virt) << std::hex << c.address;
}

TEST_F(RsoModules, ComputedCallsIntoALinkedModuleRunItsRecompiledFunctions) {
    header(0x80600000, "mods/alpha.rel");
    header(0x80800000, "beta.rel", kNames + 0x100);
    link(0x80600000);
    link(0x80800000);
    struct Case {
        uint32_t target, result;  // result 0: no function there
    } cases[] = {
        {0x80600000, 0xA000}, {0x80600010, 0xA010}, {0x80600FFC, 0xAFFC}, {0x80800020, 0xB020},
        {0x80600004, 0},      {0x80601000, 0},      {0x80800120, 0},
        {0x80003100, 0x3100},  // the main program's own functions resolve as before
        {kAlphaBase + 0x10, 0xA010},
    };
    for (const Case& c : cases) {
        PPCFunc fn = ppc_lookup(c.target);
        ASSERT_EQ(fn != nullptr, c.result != 0) << std::hex << c.target;
        if (!fn) continue;
        PPCContext ctx{};
        ppc_call_indirect(ctx, c.target);
        EXPECT_EQ(ctx.gpr[3], c.result) << std::hex << c.target;
    }
}

TEST_F(RsoModules, AModuleNotInTheTableOrAFailedLinkChangesNothing) {
    header(0x80600000, "mods/gamma.rel");
    EXPECT_EQ(link(0x80600000), "rso: mods/gamma.rel linked at 80600000, not recompiled: its code cannot run\n");
    // A name that only starts like a listed one is another module.
    header(0x80610000, "beta.rel.old", kNames + 0x100);
    EXPECT_EQ(link(0x80610000), "rso: beta.rel.old linked at 80610000, not recompiled: its code cannot run\n");
    header(0x80620000, "beta.re", kNames + 0x200);
    EXPECT_EQ(link(0x80620000), "rso: beta.re linked at 80620000, not recompiled: its code cannot run\n");
    // The loader refused: nothing is logged or recorded.
    header(0x80630000, "beta.rel", kNames + 0x300);
    EXPECT_EQ(link(0x80630000, 0), "");
    EXPECT_EQ(s_module->rso_linked[0], 0u);
    EXPECT_EQ(s_module->rso_linked[1], 0u);
    EXPECT_EQ(rso_virtual(0x80600010), 0u);
    EXPECT_EQ(rso_virtual(0x80630020), 0u);
}

TEST_F(RsoModules, TheNameIsReadThroughTheUncachedMirrorAndAtMost256Bytes) {
    header(0x80600000, "beta.rel", kNames + 0x40000000);  // 0xC0700000
    EXPECT_EQ(link(0x80600000), "rso: beta.rel linked at 80600000 (virtual 83000000)\n");
    // A length past 256 bytes reads 256: the name cannot match.
    std::string long_name(300, 'x');
    header(0x80700000 + 0x1000, long_name, kNames + 0x400);
    EXPECT_EQ(link(0x80701000),
              "rso: " + std::string(256, 'x') + " linked at 80701000, not recompiled: its code cannot run\n");
    // A name pointer into unmapped memory reads what is there: nothing.
    mem_w32(0x80702000 + 0x10, 0x7F000000);
    mem_w32(0x80702000 + 0x14, 8);
    EXPECT_EQ(link(0x80702000), "rso:  linked at 80702000, not recompiled: its code cannot run\n");
}

TEST_F(RsoModules, RelinkingKeepsTheLaterAddressAndUnlinkingEndsTheMapping) {
    header(0x80600000, "mods/alpha.rel");
    link(0x80600000);
    header(0x80900000, "mods/alpha.rel", kNames + 0x100);
    link(0x80900000);
    EXPECT_EQ(rso_virtual(0x80600010), 0u);
    EXPECT_EQ(rso_virtual(0x80900010), kAlphaBase + 0x10);
    // An address no module is linked at unlinks nothing.
    EXPECT_EQ(unlink(0x80600000), "");
    EXPECT_EQ(s_module->rso_linked[0], 0x80900000u);
    EXPECT_EQ(unlink(0x80900000), "rso: mods/alpha.rel unlinked\n");
    EXPECT_EQ(s_module->rso_linked[0], 0u);
    EXPECT_EQ(rso_virtual(0x80900010), 0u);
    EXPECT_EQ(ppc_lookup(0x80900010), nullptr);
    EXPECT_EXIT(
        {
            PPCContext ctx{};
            ctx.lr = 0x80003100;
            ppc_call_indirect(ctx, 0x80900010);
        },
        testing::ExitedWithCode(1), "^tovrik: indirect call to 80900010, not a function\n");
}

TEST_F(RsoModules, NamesOfModuleAddresses) {
    g_names[kAlphaBase + 0x10] = RtSymbol{0x20, "alpha_second"};
    g_names[0x80600000] = RtSymbol{0x10, "heap_block"};
    header(0x80600000, "mods/alpha.rel");
    link(0x80600000);
    struct Case {
        uint32_t address;
        const char* name;
    } cases[] = {
        {kAlphaBase + 0x10, "alpha_second"},          // a symbol first
        {kAlphaBase + 0x14, "alpha_second+0x4"},
        {kAlphaBase + 0x40, "alpha.rel+0x40"},          // the module, its folder dropped
        {kAlphaBase, "alpha.rel+0x0"},
        {kAlphaBase + 0xFFF, "alpha.rel+0xFFF"},
        {kAlphaBase + 0x1000, "82001000"},
        {kBetaBase + 0xFF, "beta.rel+0xFF"},              // recompiled, though not linked
        {0x80600004, "heap_block+0x4"},                   // a symbol over the linked range wins
        {0x80600014, "alpha_second+0x4 (loaded)"},
        {0x80600800, "alpha.rel+0x800 (loaded)"},
        {0x80601000, "80601000"},
    };
    for (const Case& c : cases) EXPECT_EQ(rt_name(c.address), c.name) << std::hex << c.address;
}

TEST_F(RsoModules, BacktracesNameFramesInLinkedModules) {
    header(0x80600000, "mods/alpha.rel");
    link(0x80600000);
    PPCContext ctx{};
    ctx.lr = 0x80600020;
    ctx.gpr[1] = 0x80500000;
    mem_w32(0x80500000, 0x80500040);
    mem_w32(0x80500040, 0);
    mem_w32(0x80500044, 0x80600104);
    EXPECT_EXIT(
        {
            t_ppc = &ctx;
            rt_die("stop");
        },
        testing::ExitedWithCode(1),
        "^tovrik: stop\n  lr  80600020  alpha.rel\\+0x20 \\(loaded\\)\n  80600104  alpha.rel\\+0x104 \\(loaded\\)\n$");
}

// Records made in the test: an empty module table, and one whose loader is not named.
TEST(RsoTables, AnEmptyTableInstallsNothingAndMapsNothing) {
    test_guest_memory();
    const PPCModule* saved = g_ppc_module;
    static void (*slot)(PPCContext&) = nullptr;
    static const PPCHookEntry hooks[] = {
        {"RSOLinkListFixed", nullptr, nullptr, &slot},
        {"RSOUnLinkList", nullptr, nullptr, &slot},
        {nullptr, nullptr, nullptr, nullptr},
    };
    static const PPCRsoEntry listed[] = {{"a.rel", 0x82000000, 0x1000}};
    static uint32_t linked[1] = {0x80600000};  // as if linked: an empty count must still read nothing
    PPCModule empty{nullptr, 0, hooks, nullptr, listed, 0, linked};
    ppc_module_set(&empty);
    rso_install();
    EXPECT_EQ(slot, nullptr);
    for (uint32_t a : {0u, 0x80600000u, 0x80600010u, 0x82000010u, 0xFFFFFFFFu}) {
        EXPECT_EQ(rso_virtual(a), 0u) << std::hex << a;
        EXPECT_EQ(rso_module_at(a), nullptr) << std::hex << a;
    }
    EXPECT_EQ(rt_name(0x80600010), "80600010");
    static const PPCHookEntry no_loader[] = {{"OSReport", nullptr, nullptr, &slot}, {nullptr, nullptr, nullptr, nullptr}};
    PPCModule unnamed{nullptr, 0, no_loader, nullptr, listed, 1, linked};
    ppc_module_set(&unnamed);
    EXPECT_EXIT(rso_install(), testing::ExitedWithCode(1),
                "^tovrik: RSO modules are recompiled but RSOLinkListFixed or RSOUnLinkList is not named\n$");
    ppc_module_set(saved);
}

// A module linked over its own recompiled range maps addresses to themselves:
// a lookup there still ends.
TEST(RsoTables, AModuleLinkedAtItsOwnBaseResolvesOnce) {
    test_guest_memory();
    const PPCModule* saved = g_ppc_module;
    static const PPCFunctionEntry functions[] = {
        {0x80600010, 0, [](PPCContext& c) { c.gpr[3] = 0x10; }},
    };
    static const PPCRsoEntry listed[] = {{"a.rel", 0x80600000, 0x1000}};
    static uint32_t linked[1] = {0x80600000};
    PPCModule m{functions, 1, nullptr, nullptr, listed, 1, linked};
    ppc_module_set(&m);
    EXPECT_NE(ppc_lookup(0x80600010), nullptr);
    EXPECT_EQ(ppc_lookup(0x80600020), nullptr);
    ppc_module_set(saved);
}

}  // namespace
