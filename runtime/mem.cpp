/*
 * Reserves a 4 GiB window, so that a guest address is just an offset from g_mem, and commits only
 * the MEM_RANGES parts. mem_init must succeed before mem_read or mem_write is called.
 */
#include "runtime/mem.h"

#include <cstring>

#include "platform/platform.h"

uint8_t* g_mem = nullptr;

namespace {

}  // namespace

bool mem_init() {
    void* window = pf_vm_reserve(size_t(1) << 32);
    if (!window) return false;
    g_mem = static_cast<uint8_t*>(window);
    for (const MemRange& r : MEM_RANGES)
        if (!pf_vm_commit(g_mem + r.base, r.size)) return false;
    return true;
}

bool mem_mapped(uint32_t address, uint64_t length) {
    if (!g_mem) return false;
    // The sum is 64-bit, so a huge length cannot wrap; the span must fit within one range.
    for (const MemRange& r : MEM_RANGES)
        if (address >= r.base && uint64_t(address - r.base) + length <= r.size) return true;
    return false;
}

void mem_read(uint32_t address, void* destination, size_t length) {
    std::memcpy(destination, g_mem + address, length);
}

void mem_write(uint32_t address, const void* source, size_t length) {
    std::memcpy(g_mem + address, source, length);
}
