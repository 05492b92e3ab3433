// Shared between the Linux implementation files only.
#pragma once

#include <cstdint>

// Per-thread set-up for threads the platform layer starts (and the first
// thread, once the fault handler is installed): an alternate signal stack and
// the bounds of the thread's own stack, for telling stack overflows apart.
void pf_linux_thread_setup();
// Undoes that before a thread started by the platform layer returns.
void pf_linux_thread_teardown();

struct PfStackBounds {
    uintptr_t low = 0, high = 0;
};
extern thread_local PfStackBounds t_stack_bounds;
