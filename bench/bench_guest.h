// Shared by the benchmarks that run the guest's side on the calling thread.
#pragma once

#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"

// The calling thread becomes the running guest thread, with interrupts enabled.
inline PPCContext& bench_guest_thread() {
    pf_thread_precise_waits();
    auto* self = new HostThread;
    self->context.msr = 0x2032 | PPC_MSR_EE;
    self->current = &self->context;
    t_self = self;
    t_ppc = &self->context;
    g_running = self;
    return self->context;
}
