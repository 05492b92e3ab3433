#include "tests/os_profile_busy.h"

#include <string>
#include <thread>

#include "tests/test_support.h"

// Not instrumented, so that the marker lies on the thread's real stack and the
// loop makes no calls. The marker sits in the caller's frame: a leaf function
// may keep its locals below the stack pointer.
__attribute__((noinline, no_sanitize("address"))) void busy_spin(Busy& b) {
    __atomic_store_n(&b.ready, true, __ATOMIC_RELEASE);
    while (!__atomic_load_n(&b.stop, __ATOMIC_RELAXED)) {
    }
}

namespace {

__attribute__((noinline, no_sanitize("address"))) void spin_with_marker(Busy& b) {
    volatile uint64_t marker[4];
    for (int i = 0; i < 4; ++i) marker[i] = kBusyMarker[i];
    b.marker = uintptr_t(&marker[0]);
    if (!b.return_to_main) b.return_to_main = uintptr_t(__builtin_return_address(0));
    busy_spin(b);
    marker[0] = marker[1];
}

// Moves the spinning frame more than 64 KiB below the top of the stack.
__attribute__((noinline, no_sanitize("address"))) void pad_then_spin(Busy& b) {
    volatile uint8_t pad[100 * 1024];
    pad[0] = 1;
    pad[sizeof pad - 1] = 1;
    b.return_to_main = uintptr_t(__builtin_return_address(0));
    spin_with_marker(b);
    pad[1] = pad[0];
}

}  // namespace

void busy_main(void* arg) {
    Busy& b = *static_cast<Busy*>(arg);
    test_thread_stack(b.stack_low, b.stack_high);
    spin_with_marker(b);
    __atomic_store_n(&b.done, true, __ATOMIC_RELEASE);
}

void busy_padded_main(void* arg) {
    Busy& b = *static_cast<Busy*>(arg);
    test_thread_stack(b.stack_low, b.stack_high);
    pad_then_spin(b);
    __atomic_store_n(&b.done, true, __ATOMIC_RELEASE);
}

bool busy_in_loop(uintptr_t ip) {
    const PfImage& exe = pf_exe_image();
    std::string file;
    uintptr_t base = 0;
    std::string lib = pf_module_of(ip, file, base) ? file.substr(file.find_last_of("/\\") + 1) : "";
    return (ip >= exe.low && ip < exe.high) || lib.rfind(kTestCLibrary, 0) == 0 || lib.rfind("libtsan.so", 0) == 0;
}

void busy_wait_until(const bool& flag) {
    while (!__atomic_load_n(&flag, __ATOMIC_ACQUIRE)) std::this_thread::yield();
}

void busy_stop(Busy& b) {
    __atomic_store_n(&b.stop, true, __ATOMIC_RELAXED);
    busy_wait_until(b.done);
}

bool busy_sample(PfThread thread, PfSample& sample) {
    for (int tries = 0; tries < 100; ++tries)
        if (pf_thread_sample(thread, sample)) return true;
    return false;
}
