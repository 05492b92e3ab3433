// The host layer: everything the runtime needs from the operating system.
// Nothing outside platform/ includes system headers for these services, so a
// second implementation can sit beside platform/linux/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Dynamic libraries.
void* pf_lib_open(const char* path);         // null on failure
void* pf_lib_symbol(void* lib, const char* name);
std::string pf_lib_error();                  // the host's reason for the last failure
unsigned long pf_lib_error_code();           // errno at that failure, 0 when there was none

// Virtual memory: reserve address space with no access, then commit parts of it.
void* pf_vm_reserve(size_t bytes);           // null on failure
bool pf_vm_commit(void* address, size_t bytes);  // read-write, zero-filled

// Threads. The stack is reserved at this size; pages are committed as touched.
// Every thread started here can take fault signals on a stack of its own.
using PfThreadFn = void (*)(void* arg);
using PfThread = uint64_t;   // opaque handle, valid while the thread runs
bool pf_thread_start(PfThreadFn fn, void* arg, size_t stack_bytes, PfThread* handle = nullptr);
PfThread pf_thread_self();
void pf_thread_yield();

// Host faults (bad memory accesses, stack overflow, illegal instructions).
// The handler runs on the faulting thread, on a stack of its own. It does not
// return when it handles the fault; when it returns, the fault takes its
// default course.
enum class PfFaultKind { access, stack_overflow, other };
struct PfFault {
    PfFaultKind kind;
    uintptr_t address;  // the address accessed, for access faults
    bool write;         // the access was a write
};
using PfFaultHandler = void (*)(const PfFault& fault);
void pf_fault_install(PfFaultHandler handler);

// Sampling another thread, for the profiler. The thread is interrupted only
// while its registers and the top of its stack are copied; it may hold any
// lock meanwhile, and the copy takes none. One sample is taken at a time.
struct PfSample {
    uintptr_t ip = 0, sp = 0, fp = 0;
    size_t stack_bytes = 0;    // copied from sp towards the stack's end; 0 when its bounds are unknown
    uint8_t stack[65536];
};
// False when the thread gives no sample (it did not answer within 50 ms).
bool pf_thread_sample(PfThread thread, PfSample& out);

// Loaded images. pf_module_of gives the file (as loaded, with its folder) and
// load address of the image holding an address; false when none holds it.
bool pf_module_of(uintptr_t address, std::string& file, uintptr_t& base);
struct PfImage {
    uintptr_t low = 0, high = 0;            // the image as mapped
    uintptr_t text_low = 0, text_high = 0;  // its executable part
    uintptr_t linked_base = 0;              // where it was linked to load: 0 when position-independent
};
const PfImage& pf_exe_image();              // the main executable

// The monotonic clock and sleeping.
int64_t pf_now_ns();
void pf_sleep_ns(int64_t ns);
void pf_sleep_until_ns(int64_t deadline_ns);

// The environment and files.
const char* pf_getenv(const char* name);      // null when unset
bool pf_make_dirs(const std::string& path);   // creates missing parents too
[[noreturn]] void pf_exit_now(int code);      // no exit handlers, no destructors: only pf_at_exit's routines
void pf_at_exit(void (*routine)());           // run by pf_exit_now, newest first (files finishing their headers)
