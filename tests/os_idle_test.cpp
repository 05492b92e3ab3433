// The idle wait and the decrementer, in a process without the clock thread:
// an interrupt the idle guest takes has to come from its own wait.
#include <gtest/gtest.h>

#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "tests/test_support.h"

namespace {

constexpr uint32_t kHandler = 0x80004000;
int g_delivered;

void on_decrementer(PPCContext&) { ++g_delivered; }

const PPCFunctionEntry kFunctions[] = {{kHandler, 0, on_decrementer}};
const PPCModule kModule{kFunctions, 1, nullptr, nullptr, nullptr, 0, nullptr};

// The calling thread becomes the running guest thread.
PPCContext& run_as_guest() {
    static HostThread self;
    test_guest_memory();
    ppc_module_set(&kModule);
    g_bus_mhz = 162;
    mem_w32(OS_EXCEPTION_TABLE + 4 * OS_EXC_DECREMENTER, kHandler);
    self.context.msr = 0x2032;
    self.current = &self.context;
    t_self = &self;
    t_ppc = &self.context;
    g_running = &self;
    return self.context;
}

TEST(IdleWait, EndsAtTheDecrementersDeadlineAndDeliversIt) {
    PPCContext& ctx = run_as_guest();
    const struct Case {
        const char* what;
        uint32_t ticks;  // 40.5 a microsecond
        bool ee;
    } cases[] = {
        {"due one tick after the write", 0, true},
        {"due within the spin before the deadline", 405, true},
        {"due after a timed wait", 20250, true},
        {"due after several of the idle's 1 ms waits", 121500, true},
        {"interrupts disabled while it falls due", 405, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_delivered = 0;
        ctx.msr = c.ee ? ctx.msr | PPC_MSR_EE : ctx.msr & ~PPC_MSR_EE;
        ppc_mtdec(c.ticks);
        // The guest's idle loop, for up to 1 s past the deadline.
        const int64_t give_up = pf_now_ns() + int64_t(c.ticks) * 4000 / 162 + 1000000000;
        const uint64_t deadline = os_tb_now() + c.ticks;
        while (!g_delivered && pf_now_ns() < give_up && (c.ee || os_tb_now() <= deadline)) ppc_idle(ctx);
        if (c.ee) {
            EXPECT_EQ(g_delivered, 1);
        } else {
            // Owed, and taken by the first idle call once interrupts are enabled.
            EXPECT_EQ(g_delivered, 0);
            ctx.msr |= PPC_MSR_EE;
            ppc_idle(ctx);
            EXPECT_EQ(g_delivered, 1);
        }
    }
}

}  // namespace
