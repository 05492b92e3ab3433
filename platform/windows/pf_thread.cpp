// Threads with reserved stacks, and what makes a thread keep time.
#include <process.h>

#include "platform/platform.h"
#include "platform/windows/pf_windows.h"

namespace {

struct Start {
    PfThreadFn fn;
    void* arg;
    HANDLE self;
};

// The handle other threads sample this thread by. A thread the platform layer
// started closes its own when it ends; any other gets one the first time it
// asks, closed when it ends.
struct OwnHandle {
    HANDLE handle = nullptr;
    bool started_here = false;
    ~OwnHandle() {
        if (handle && !started_here) CloseHandle(handle);
    }
};
thread_local OwnHandle t_own;

unsigned __stdcall trampoline(void* p) {
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    t_own.handle = s.self;
    t_own.started_here = true;
    pf_win_thread_setup();
    s.fn(s.arg);
    pf_win_thread_teardown();
    t_own.handle = nullptr;
    CloseHandle(s.self);
    return 0;
}

}  // namespace

bool pf_thread_start(PfThreadFn fn, void* arg, size_t stack_bytes, PfThread* handle) {
    auto* s = new Start{fn, arg, nullptr};
    // Started suspended so that the thread finds its own handle in place; the
    // size is a reservation, committed as the stack grows. _beginthreadex sets
    // up the C library's per-thread state as CreateThread does not.
    unsigned id;
    auto h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, unsigned(stack_bytes), trampoline, s,
                                                     CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &id));
    if (!h) {
        delete s;
        return false;
    }
    s->self = h;
    if (handle) *handle = PfThread(uintptr_t(h));
    ResumeThread(h);
    return true;
}

PfThread pf_thread_self() {
    if (!t_own.handle)
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &t_own.handle, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    return PfThread(uintptr_t(t_own.handle));
}

void pf_thread_yield() { SwitchToThread(); }

// Windows has no per-thread timer slack: the process-wide 1 ms period and the
// power-throttling opt-out are what make a thread's timed waits precise.
void pf_thread_precise_waits() { pf_win_timing_setup(); }

void pf_thread_timing_critical() {
    pf_thread_precise_waits();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
}

void pf_spin_pause() { YieldProcessor(); }
