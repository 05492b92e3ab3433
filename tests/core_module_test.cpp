// Loading game modules, looking up addresses, computed calls and hook slots,
// through a real game module built as a shared library.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "tests/test_support.h"

namespace {

class GameModule : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test_guest_memory();
        ASSERT_TRUE(ppc_module_load(TEST_MODULE));
        s_module = g_ppc_module;
    }
    void SetUp() override { ppc_module_set(s_module); }
    static const PPCModule* s_module;
};
const PPCModule* GameModule::s_module = nullptr;

TEST_F(GameModule, LookupResolvesOnlyExactEntries) {
    struct Case {
        uint32_t address;
        bool resolves;
    } cases[] = {
        {0x80003100, true},   // first entry
        {0x817FFF00, true},   // last entry
        {0x80003104, false},  // inside the first function's body
        {0x80003250, false},  // between two entries
        {0x800030FC, false},  // below the first
        {0x817FFF04, false},  // above the last
        {0x00000000, false},
        {0xFFFFFFFF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ppc_lookup(c.address) != nullptr, c.resolves) << std::hex << c.address;
}

TEST_F(GameModule, IndirectCallRunsTheTargetOnTheSameContext) {
    PPCContext ctx{};
    ctx.gpr[3] = 40;
    ctx.gpr[4] = 2;
    ctx.gpr[5] = 0x80003100;  // fn_add
    ppc_call_indirect(ctx, 0x80003200);  // fn_call_r5: r3 = fn_add(r3, r4) + 1
    EXPECT_EQ(ctx.gpr[3], 43u);
}

TEST_F(GameModule, IndirectCallToANonFunctionIsFatalWithABacktrace) {
    EXPECT_EXIT(
        {
            PPCContext ctx{};
            ctx.lr = 0x80003100;
            ppc_call_indirect(ctx, 0x80003104);
        },
        testing::ExitedWithCode(1),
        "^tovrik: indirect call to 80003104, not a function\n  lr  80003100  80003100\n$");
}

TEST_F(GameModule, HookRedirectsTheSlotAndReturnsTheTranslatedFunction) {
    static int calls;
    calls = 0;
    PPCFunc host = [](PPCContext& c) {
        ++calls;
        c.gpr[3] = 7;
    };
    PPCContext ctx{};
    ppc_lookup(0x80003400)(ctx);  // fn_report calls through the OSReport slot
    EXPECT_EQ(ctx.gpr[3], 0xDEADu);

    PPCFunc translated = ppc_hook("OSReport", host);
    ASSERT_NE(translated, nullptr);
    ppc_lookup(0x80003400)(ctx);
    EXPECT_EQ(ctx.gpr[3], 7u);
    EXPECT_EQ(calls, 1);

    // A second hook of the same name still hands back the translated code, not the first hook.
    EXPECT_EQ(ppc_hook("OSReport", host), translated);
    translated(ctx);
    EXPECT_EQ(ctx.gpr[3], 0xDEADu);

    // Put the translated function back for the other tests.
    ppc_hook("OSReport", translated);
}

TEST_F(GameModule, HookOfAnUnknownNameChangesNothing) {
    PPCFunc host = [](PPCContext&) {};
    EXPECT_EQ(ppc_hook("NoSuchFunction", host), nullptr);
    EXPECT_EQ(ppc_hook(nullptr, host), nullptr);
    PPCContext ctx{};
    ppc_lookup(0x80003400)(ctx);
    EXPECT_EQ(ctx.gpr[3], 0xDEADu);
}

TEST_F(GameModule, SymbolsAnswerTheFirstEntryOfAName) {
    EXPECT_EQ(ppc_symbol("fn_add"), 0x80003100u);
    EXPECT_EQ(ppc_symbol("fn_last"), 0x817FFF00u);
    EXPECT_EQ(ppc_symbol("fn_missing"), 0u);
}

TEST(GameModuleTables, AnEmptyHookTableHasNoHooksAndAnEmptyFunctionTableResolvesNothing) {
    const PPCModule* saved = g_ppc_module;
    static const PPCHookEntry no_hooks[] = {{nullptr, nullptr, nullptr, nullptr}};
    static const PPCSymbolEntry no_symbols[] = {{nullptr, 0, 0}};
    PPCModule empty{nullptr, 0, no_hooks, no_symbols, nullptr, 0, nullptr};
    ppc_module_set(&empty);
    EXPECT_EQ(ppc_hook("fk_write_console", [](PPCContext&) {}), nullptr);
    EXPECT_EQ(ppc_symbol("fn_add"), 0u);
    EXPECT_EQ(ppc_lookup(0x80003100), nullptr);
    EXPECT_EQ(ppc_lookup(0), nullptr);
    EXPECT_EXIT(
        {
            PPCContext ctx{};
            ppc_call_indirect(ctx, 0);
        },
        testing::ExitedWithCode(1), "^tovrik: indirect call to 00000000, not a function\n");
    ppc_module_set(saved);
}

// A module path without a folder is a file in the working folder, not a name
// for the library search.
TEST(GameModuleLoad, ABareFileNameIsInTheWorkingFolder) {
    std::string dir = test_dir("module_bare_name");
    std::filesystem::copy_file(TEST_MODULE, dir + "/plumbrook.dll");
    EXPECT_EXIT(
        {
            std::filesystem::current_path(dir);
            pf_exit_now(ppc_module_load("plumbrook.dll") ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

// Tables with dense runs and wide gaps (both kinds of index), and one with entries
// off the word grid, against a plain scan of the table.
TEST(GameModuleTables, LookupAgreesWithAScanOfTheTable) {
    const PPCModule* saved = g_ppc_module;
    static std::vector<PPCFunctionEntry> entries;
    std::mt19937 rng(7);
    const struct { uint32_t spread, step; } layouts[] = {{16, 4}, {4096, 4}, {1u << 20, 4}, {16, 2}};
    for (const auto [spread, step] : layouts) {
        entries.clear();
        uint32_t a = 0x80000000 + (rng() % 64) * 4;
        for (int i = 0; i < 3000 && a < 0xF0000000; ++i) {
            entries.push_back({a, 0, reinterpret_cast<PPCFunc>(uintptr_t(i + 1))});
            a += step * (1 + rng() % spread);
        }
        PPCModule m{entries.data(), entries.size(), nullptr, nullptr, nullptr, 0, nullptr};
        ppc_module_set(&m);
        std::vector<uint32_t> probes = {0, 0xFFFFFFFF, entries.front().address - 4, entries.back().address + 4};
        for (auto& e : entries) probes.insert(probes.end(), {e.address, e.address - 4, e.address + 4});
        for (int i = 0; i < 20000; ++i) probes.push_back(entries.front().address + rng() % (a - entries.front().address));
        for (uint32_t p : probes) {
            PPCFunc want = nullptr;
            for (auto& e : entries)
                if (e.address == p) want = e.function;
            ASSERT_EQ(ppc_lookup(p), want) << "spread " << spread << " address " << std::hex << p;
        }
    }
    ppc_module_set(saved);
}

TEST(GameModuleLoad, FilesThatAreNotGameModulesAreRefused) {
    const PPCModule* saved = g_ppc_module;
    std::string dir = test_dir("module_load");
    std::string text = dir + "/plumbrook.dll";
    write_file(text, "this is not a shared library\n");
    struct Case {
        std::string path;
        std::string message;  // what standard error starts with
    } cases[] = {
        {text, "tovrik: cannot load the game module " + text + " (error "},
        {dir + "/missing.dll", "tovrik: cannot load the game module " + dir + "/missing.dll (error "},
        {PLAIN_LIBRARY, std::string("tovrik: ") + PLAIN_LIBRARY + " is not a game module\n"},
        {NULL_MODULE, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        bool ok = ppc_module_load(c.path.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.path;
        if (c.message.empty())
            EXPECT_EQ(err, "") << c.path;
        else
            EXPECT_EQ(err.substr(0, c.message.size()), c.message) << c.path;
    }
    ppc_module_set(saved);
}

}  // namespace
