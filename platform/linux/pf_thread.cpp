#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sched.h>

#include "platform/linux/pf_linux.h"
#include "platform/platform.h"

namespace {
struct Start {
    PfThreadFn fn;
    void* arg;
};

void* trampoline(void* p) {
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    pf_linux_thread_setup();
    s.fn(s.arg);
    pf_linux_thread_teardown();
    return nullptr;
}
}  // namespace

bool pf_thread_start(PfThreadFn fn, void* arg, size_t stack_bytes, PfThread* handle) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_bytes) pthread_attr_setstacksize(&attr, stack_bytes);
    auto* s = new Start{fn, arg};
    pthread_t t;
    int rc = pthread_create(&t, &attr, trampoline, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete s;
        return false;
    }
    if (handle) *handle = PfThread(t);
    return true;
}

PfThread pf_thread_self() { return PfThread(pthread_self()); }

void pf_thread_yield() { sched_yield(); }

void pf_thread_precise_waits() {
    // Linux lets a sleeping thread wake up to 50 us late by default to batch wake-ups.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void pf_thread_timing_critical() {
    pf_thread_precise_waits();
    // A higher priority needs the right to it; without that the thread stays as it is.
    setpriority(PRIO_PROCESS, id_t(gettid()), -10);
}

void pf_spin_pause() { __builtin_ia32_pause(); }
