// Guest threads on host threads and interrupt delivery, run on a small guest
// OS (tests/fixtures/thread_module.cpp). Each scenario runs in a child process
// of its own, since the run token, the registry and the clock are per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "frontend/video.h"
#include "frontend/video_queue.h"
#include "frontend/video_reader.h"
#include "gx/gx.h"
#include "hw/hw.h"
#include "render/render_state.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "tests/test_support.h"

namespace {

void run_scenario(uint32_t scenario) {
    test_guest_memory();
    if (!ppc_module_load(THREAD_MODULE)) std::_Exit(3);
    mem_w32(0x80200000, scenario);
    os_install();
    os_start_main(0x80004000);
    // The scenario ends the process; this thread only waits.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::_Exit(4);
}

constexpr const char* kLeave = "tovrik: the game asked to leave \\(return to menu, restart or shut down\\)\n$";

struct Scenario {
    const char* name;
    uint32_t number;
    int exit_code;
    std::string stderr_pattern;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class GuestThreads : public testing::TestWithParam<Scenario> {};

TEST_P(GuestThreads, RunToTheExpectedEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Scenario& s = GetParam();
    EXPECT_EXIT(run_scenario(s.number), testing::ExitedWithCode(s.exit_code), s.stderr_pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, GuestThreads,
    testing::Values(
        // T1 runs, hands back, resumes and exits; created again it gets a new host thread.
        Scenario{"HandOverExitAndRecreate", 1, 0, std::string("^trace Mamrxmbm\n") + kLeave},
        Scenario{"PingPong", 2, 0, std::string("^trace M121212m\n") + kLeave},
        Scenario{"LoadingOwnContextSwitchesNothing", 3, 0, std::string("^trace Mm\n") + kLeave},
        Scenario{"FailedCreationRecordsNothing", 4, 1,
                 "^tovrik: OSLoadContext\\(80101000\\): no thread carries this context\n"},
        Scenario{"DecrementerHandlerReturns", 5, 0, std::string("^trace MDm\n") + kLeave},
        Scenario{"DecrementerHandlerReloadsInterruptedContext", 6, 0, std::string("^trace MRm\n") + kLeave},
        Scenario{"DecrementerHandlerSwitchesThreads", 7, 0, std::string("^trace MSwsm\n") + kLeave},
        Scenario{"MainEntryReturns", 8, 1, "^tovrik: the main thread returned from 80004000\n"}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// The thread report reads the running thread while it takes interrupts and
// changes its registers (under ThreadSanitizer, any unguarded read fails this).
TEST(GuestThreadsReport, ReadsTheRunningThreadWhileItTakesInterrupts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test_guest_memory();
            if (!ppc_module_load(THREAD_MODULE)) std::_Exit(3);
            mem_w32(0x80200000, 10);
            os_install();
            os_start_main(0x80004000);
            // The scenario ends the process.
            for (int i = 0; i < 30000; ++i) {
                os_report_running(4);
                pf_sleep_ns(100000);
            }
            std::_Exit(4);
        },
        testing::ExitedWithCode(0),
        test_contains_regex({"  thread 80100000, msr [0-9A-F]{8}, pending [01], [01] interrupt\\(s\\) deep\n",
                             "trace MW\n"}));
}

}  // namespace

namespace {

// Runs a peek scenario against a renderer that answers once two read-backs
// wait, each with its number in the order served. The scenario ends the
// process; a guest that stops before that ends it with 5 and its trace.
[[noreturn]] void run_peek_scenario(uint32_t scenario) {
    test_guest_memory();
    if (!ppc_module_load(THREAD_MODULE)) std::_Exit(3);
    mem_w32(0x80200000, scenario);
    video_configure(VideoOptions());
    hw_run_locked([] { gx_init(true); });
    g_render.efb_read = [](uint32_t* argb, uint32_t* z) {
        static uint32_t served = 0;
        ++served;
        std::fill(argb, argb + 640 * 528, served);
        std::fill(z, z + 640 * 528, served);
    };
    os_install();
    os_start_main(0x80004000);
    for (int i = 0; i < 10000 && video_queued_chunks() < 2; ++i) pf_sleep_ns(1000000);
    uint32_t last = video_retraces();
    for (const int64_t end = pf_now_ns() + 10'000'000'000; pf_now_ns() < end;) video_read_turn(last);
    std::fprintf(stderr, "stuck after trace %.*s\n", int(mem_r32(0x80200004)),
                 reinterpret_cast<const char*>(g_mem + 0x80200010));
    std::_Exit(5);
}

struct PeekCase {
    const char* name;
    uint32_t scenario;
    const char* trace;
};

// The main thread's peek waits for its read-back, asked first (1), while a
// decrementer handler runs; each peek answers with its own read-back.
const PeekCase k_peek_cases[] = {
    // The handler peeks too (2).
    {"AHandlerPeekingWhileAPeekWaitsLeavesItItsOwnAnswer", 11, "MP2p1"},
    // The handler switches to T1, which peeks (2) and hands back. A peek that
    // waited for the first to end would stop every guest thread.
    {"APeekOnAThreadAHandlerSwitchedToWhileAPeekWaits", 12, "MSq2sp1"},
};

}  // namespace

TEST(GuestPeeks, EachPeekGetsItsOwnAnswerWhileAnotherWaits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const PeekCase& c : k_peek_cases)
        EXPECT_EXIT(run_peek_scenario(c.scenario), testing::ExitedWithCode(0),
                    std::string("^trace ") + c.trace + "\n" + kLeave)
            << c.name;
}
