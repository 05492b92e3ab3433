// Fault signals, delivered to the runtime's handler as PfFault records.
#include <signal.h>
#include <sys/ucontext.h>

#include <atomic>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <pthread.h>

#include "platform/linux/pf_linux.h"
#include "platform/platform.h"

thread_local PfStackBounds t_stack_bounds;

static PfFaultHandler s_handler;
static PfCrashHandler s_last;
static constexpr size_t kAltStackBytes = 64 * 1024;
// How far below a stack's lowest usable byte a fault still counts as an overflow.
static constexpr uintptr_t kGuardSlack = 1024 * 1024;

static thread_local void* t_alt_stack;

void pf_linux_thread_setup() {
    if (!t_alt_stack) {
        stack_t ss{};
        ss.ss_sp = std::malloc(kAltStackBytes);
        ss.ss_size = kAltStackBytes;
        if (ss.ss_sp && sigaltstack(&ss, nullptr) == 0)
            t_alt_stack = ss.ss_sp;
        else
            std::free(ss.ss_sp);
    }

    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* base;
        size_t size;
        if (pthread_attr_getstack(&attr, &base, &size) == 0) {
            t_stack_bounds.low = uintptr_t(base);
            t_stack_bounds.high = uintptr_t(base) + size;
        }
        pthread_attr_destroy(&attr);
    }
}

void pf_linux_thread_teardown() {
    if (!t_alt_stack) return;
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    std::free(t_alt_stack);
    t_alt_stack = nullptr;
}

// Set while the handler runs: a fault inside it (a report reading bad memory)
// would otherwise recurse or hang, and two threads' reports would interleave.
static thread_local bool t_in_handler;
static std::atomic<bool> s_in_handler;

// Bits of the x86 page-fault error code.
static constexpr long kErrWrite = 2, kErrFetch = 16;

// A general-protection fault reaches us as SIGSEGV from the kernel itself with
// si_addr 0: the processor names no address for it.
static bool is_protection_fault(int sig, const siginfo_t* info) { return sig == SIGSEGV && info->si_code == SI_KERNEL; }

static PfCrash crash_record(int sig, const siginfo_t* info, void* uc_void) {
    const auto* uc = static_cast<const ucontext_t*>(uc_void);
    PfCrash c{sig, uintptr_t(uc->uc_mcontext.gregs[REG_RIP]), 0, -1};
    if (is_protection_fault(sig, info)) {
        c.access = 3;
    } else if (sig == SIGSEGV || sig == SIGBUS) {
        long err = uc->uc_mcontext.gregs[REG_ERR];
        c.address = uintptr_t(info->si_addr);
        c.access = (err & kErrFetch) ? 2 : (err & kErrWrite) ? 1 : 0;
    }
    return c;
}

static void on_signal(int sig, siginfo_t* info, void* uc_void) {
    if (t_in_handler) pf_exit_now(1);
    t_in_handler = true;
    // SA_NODEFER is not enough where a sanitizer's runtime installs the handler
    // for us with every signal blocked: a fault inside the report must come back
    // here rather than kill the process by its signal.
    sigset_t faults;
    sigemptyset(&faults);
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaddset(&faults, s);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    // Another thread's report ends the process soon; give it two seconds.
    for (int i = 0; s_in_handler.exchange(true, std::memory_order_acquire); ++i) {
        if (i == 200) pf_exit_now(1);
        pf_sleep_ns(10'000'000);
    }

    PfFault fault{PfFaultKind::other, uintptr_t(info->si_addr), false};
    if (is_protection_fault(sig, info)) {
        fault.kind = PfFaultKind::protection;
    } else if (sig == SIGSEGV || sig == SIGBUS) {
        uintptr_t a = fault.address;
        auto* uc = static_cast<ucontext_t*>(uc_void);
        // Bit 1 of the page-fault error code: the access was a write.
        fault.write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
        const PfStackBounds& b = t_stack_bounds;
        bool overflow = b.low && a < b.low + 4096 && a + kGuardSlack >= b.low;
        fault.kind = overflow ? PfFaultKind::stack_overflow : PfFaultKind::access;
    } else if (sig == SIGILL) {
        fault.kind = PfFaultKind::illegal_instruction;
    } else if (sig == SIGFPE) {
        fault.kind = PfFaultKind::arithmetic;
    }
    if (s_handler) s_handler(fault);
    if (s_last) s_last(crash_record(sig, info, uc_void));

    s_in_handler.store(false, std::memory_order_release);
    t_in_handler = false;
    // Not handled: let the default action end the process with this signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

static void install_signals(std::initializer_list<int> signals) {
    pf_linux_thread_setup();
    struct sigaction sa{};
    sa.sa_sigaction = on_signal;
    // SA_NODEFER: a fault inside the handler reaches it again (and ends the
    // process) instead of being killed by a blocked signal.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : signals) sigaction(sig, &sa, nullptr);
}

void pf_fault_install(PfFaultHandler handler) {
    s_handler = handler;
    install_signals({SIGSEGV, SIGBUS, SIGILL, SIGFPE});
}

void pf_crash_install(PfCrashHandler handler) {
    // The first backtrace loads the unwinder, which allocates: do it now, not in the handler.
    uintptr_t warm[2];
    pf_backtrace(warm, 2);
    s_last = handler;
    install_signals({SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT});
}

__attribute__((noinline)) int pf_backtrace(uintptr_t* out, int max) {
    void* frames[64];
    int n = backtrace(frames, max + 1 < 64 ? max + 1 : 64);
    // Frame 0 is this function.
    int k = 0;
    for (int i = 1; i < n && k < max; ++i) out[k++] = uintptr_t(frames[i]);
    return k;
}

bool pf_module_at(uintptr_t address, const char** file, uintptr_t* base) {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_fname) return false;
    *file = info.dli_fname;
    *base = uintptr_t(info.dli_fbase);
    return true;
}

