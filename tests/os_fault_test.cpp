// Host faults turned into guest-aware fatal errors by the runtime's fault handler.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "tests/test_support.h"

namespace {

volatile uint8_t g_sink;

// How a fault left to its default course ends the process: by its signal, or
// on Windows with the exception's code.
#ifdef _WIN32
testing::ExitedWithCode ended_by(int, uint32_t exception) { return testing::ExitedWithCode(int(exception)); }
void hold_stderr_lock() { _lock_file(stderr); }
#else
testing::KilledBySignal ended_by(int signal, uint32_t) { return testing::KilledBySignal(signal); }
void hold_stderr_lock() { flockfile(stderr); }
#endif

void touch(uintptr_t address, bool write) {
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(address);
    if (write)
        *p = 1;
    else
        g_sink = *p;
}

TEST(FaultReports, AccessFaultsAreNamedInGuestTerms) {
    test_guest_memory();
    struct Case {
        const char* name;
        uintptr_t address;
        bool write;
        const char* message;
    } cases[] = {
        {"guest read", uintptr_t(g_mem) + 0x00001000, false, "^tovrik: guest read at 00001000, outside guest memory\n"},
        {"guest write", uintptr_t(g_mem) + 0xC0000000, true, "^tovrik: guest write at C0000000, outside guest memory\n"},
        {"host read", 0x10, false, "^tovrik: host access violation at 0x10\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                pf_fault_install(on_crash);
                touch(c.address, c.write);
            },
            testing::ExitedWithCode(1), c.message);
    }
}

// Nothing here the runtime can name in the guest's terms: it writes nothing and
// leaves the fault to the crash report (when there is one) and its default course.
TEST(FaultReports, IllegalInstructionArithmeticAndProtectionFaultsAreNotTaken) {
    struct Case {
        const char* name;
        void (*fault)();
        int signal;
        uint32_t exception;
    } cases[] = {
        {"illegal instruction", [] { __builtin_trap(); }, SIGILL, 0xC000001D},
        {"division by zero", test_divide_by_zero, SIGFPE, 0xC0000094},
        {"non-canonical pointer", test_read_non_canonical, SIGSEGV, 0xC0000005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                pf_fault_install(on_crash);
                c.fault();
            },
            ended_by(c.signal, c.exception), "^$");
    }
}

// Ends a child that hangs, so that a hang fails the test instead of stalling it.
void exit_after_ten_seconds() {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        pf_exit_now(7);
    }).detach();
}

TEST(FaultReports, ReportDoesNotWaitForStdioLockHeldElsewhere) {
    test_guest_memory();
    EXPECT_EXIT(
        {
            pf_fault_install(on_crash);
            exit_after_ten_seconds();
            hold_stderr_lock();  // held for good, as by a thread stopped inside a log line
            std::thread([] { touch(uintptr_t(g_mem) + 0x1000, false); }).join();
        },
        testing::ExitedWithCode(1), "^tovrik: guest read at 00001000, outside guest memory\n$");
}

TEST(FaultReports, FaultDuringTheReportEndsWithExitCodeOne) {
    test_guest_memory();
    EXPECT_EXIT(
        {
            pf_fault_install(on_crash);
            exit_after_ten_seconds();
            // The backtrace reads this context, which lies in unmapped guest memory.
            t_ppc = reinterpret_cast<PPCContext*>(g_mem + 0x3000);
            touch(uintptr_t(g_mem) + 0x2000, false);
        },
        testing::ExitedWithCode(1), "^tovrik: guest read at 00002000, outside guest memory\n$");
}

TEST(FaultReports, StackOverflowIsReportedAsSuch) {
    EXPECT_EXIT(
        {
            pf_fault_install(on_crash);
            test_overflow_stack();
        },
        testing::ExitedWithCode(1), "^tovrik: host stack overflow\n");
}

}  // namespace
