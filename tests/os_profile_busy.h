// Threads for the profiler's tests: one that writes a marker on its own stack
// and spins with no calls until told to stop, and the means to sample it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr uint64_t kBusyMarker[4] = {0x1122334455667788, 0x0F1E2D3C4B5A6978, 0xDEADBEEFCAFEF00D,
                                     0x0123456789ABCDEF};

struct Busy {
    bool stop = false;   // read and written with __atomic builtins: no calls in the loop
    bool ready = false;
    bool done = false;
    uintptr_t marker = 0;
    uintptr_t return_to_main = 0;  // where the function busy_main called returns to
    uintptr_t stack_low = 0, stack_high = 0;  // as the system gives them
};

// Spins until b.stop, having set b.ready.
void busy_spin(Busy& b);
// Records the thread's stack, spins with the marker in the frame above the
// loop's, then sets b.done. busy_padded_main spins more than 64 KiB below.
void busy_main(void* arg);
void busy_padded_main(void* arg);

// In the spinning loop, or a library it calls: the C library, or under
// ThreadSanitizer its runtime, which carries out the loop's atomic loads.
bool busy_in_loop(uintptr_t ip);

void busy_wait_until(const bool& flag);
void busy_stop(Busy& b);

// A sample of the thread, a few tries long: the thread answers unless the
// machine keeps it from running for 50 ms.
bool busy_sample(PfThread thread, PfSample& sample);
