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

// Virtual memory: reserve address space with no access, then commit parts of it.
void* pf_vm_reserve(size_t bytes);           // null on failure
bool pf_vm_commit(void* address, size_t bytes);  // read-write, zero-filled

// Threads. The stack is reserved at this size; pages are committed as touched.
using PfThreadFn = void (*)(void* arg);
bool pf_thread_start(PfThreadFn fn, void* arg, size_t stack_bytes);  // detached
void pf_thread_yield();

// The monotonic clock and sleeping.
int64_t pf_now_ns();
void pf_sleep_ns(int64_t ns);
void pf_sleep_until_ns(int64_t deadline_ns);

// The environment and files.
const char* pf_getenv(const char* name);      // null when unset
bool pf_make_dirs(const std::string& path);   // creates missing parents too
[[noreturn]] void pf_exit_now(int code);      // no exit handlers, no destructors
