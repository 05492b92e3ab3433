// The hosted game's layer: console output through fk_write_console.
#include <gtest/gtest.h>

#include "runtime/core.h"
#include "runtime/mem.h"
#include "tests/test_support.h"

namespace {

TEST(FkLayer, ReplacesTheGamesConsoleOutput) {
    test_guest_memory();
    // The module is process-wide state, put back at the end for the tests that follow.
    const PPCModule* saved = g_ppc_module;
    ASSERT_TRUE(ppc_module_load(TEST_MODULE));
    testing::internal::CaptureStderr();
    rt_game_install();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestrun: game layer Plumbrook\n");

    struct Case {
        uint32_t address;  // where the game passes the text, possibly in the uncached mirror
        std::string text;
    } cases[] = {
        {0x80200000, "plain\n"},
        {0xC0200010, "through the mirror"},
        {0x80200020, ""},
    };
    // Looked up after the install, so that the layer's replacement is what gets called; the count
    // checked at the end shows that the translated function stayed out of it.
    PPCFunc write_console = ppc_lookup(0x80003500);
    ASSERT_NE(write_console, nullptr);
    mem_w32(0x80001000, 0);  // the translated function's call count
    for (const Case& c : cases) {
        // The text is stored through the cached address while the function gets the original one:
        // 0xC0200010 is written at 0x80200010, so the call must resolve the mirror itself.
        uint32_t cached = c.address >= 0xC0000000 ? c.address - 0x40000000 : c.address;
        mem_write(cached, c.text.data(), c.text.size());
        PPCContext ctx{};
        ctx.gpr[3] = c.address;
        ctx.gpr[4] = uint32_t(c.text.size());
        testing::internal::CaptureStdout();
        write_console(ctx);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
        // r3 carries the text's address in and the number of bytes written out, 0 for the empty
        // text.
        EXPECT_EQ(ctx.gpr[3], c.text.size());
    }
    EXPECT_EQ(mem_r32(0x80001000), 0u) << "the game's own function still ran";
    ppc_module_set(saved);
}

// The exit check runs its block in a child process, so neither the empty module nor the exit
// reaches the other tests. The pattern is anchored at both ends: the layer announces itself first,
// then names the absent function, and prints nothing more.
TEST(FkLayer, AGameWithoutTheConsoleSlotIsFatal) {
    static const PPCHookEntry no_hooks[] = {{nullptr, nullptr, nullptr, nullptr}};
    static PPCModule empty{nullptr, 0, no_hooks, nullptr, nullptr, 0, nullptr};
    EXPECT_EXIT(
        {
            ppc_module_set(&empty);
            rt_game_install();
        },
        testing::ExitedWithCode(1),
        "^kestrun: game layer Plumbrook\ntovrik: fk_write_console is missing from the build\n$");
}

}  // namespace
