/*
 * Reserves address space that faults on any access until mprotect opens parts of it for reading
 * and writing.
 */
#include "platform/platform.h"

#include <sys/mman.h>

void* pf_vm_reserve(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool pf_vm_commit(void* address, size_t bytes) {
    return mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0;
}
