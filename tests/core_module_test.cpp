// Loading game modules, looking up addresses, computed calls and hook slots,
// through a real game module built as a shared library.
#include <gtest/gtest.h>

#include <vector>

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
    void SetUp() override { g_ppc_module = s_module; }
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
    g_ppc_module = &empty;
    EXPECT_EQ(ppc_hook("fk_write_console", [](PPCContext&) {}), nullptr);
    EXPECT_EQ(ppc_symbol("fn_add"), 0u);
    EXPECT_EQ(ppc_lookup(0x80003100), nullptr);
    g_ppc_module = saved;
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
    g_ppc_module = saved;
}

}  // namespace
