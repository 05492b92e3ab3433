// Guest memory: the 4 GiB window at g_mem, the committed ranges, the DOL loader
// and the host-side copies in and out of guest memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/ppc_contract.h"

// Committed ranges of the window, in the order mem_init commits them;
// everything else in the window stays reserved.
constexpr uint32_t MEM1_BASE = 0x80000000, MEM1_SIZE = 0x1800000;
constexpr uint32_t MEM2_BASE = 0x90000000, MEM2_SIZE = 0x4000000;
constexpr uint32_t LC_BASE = 0xE0000000, LC_SIZE = 0x4000;
struct MemRange {
    uint32_t base, size;
};
constexpr MemRange MEM_RANGES[] = {{MEM1_BASE, MEM1_SIZE}, {MEM2_BASE, MEM2_SIZE}, {LC_BASE, LC_SIZE}};

bool mem_init();

// The uncached view 0xC0000000-0xDFFFFFFF is the same RAM as the cached one;
// other addresses map to themselves. (The hardware and EFB windows inside it
// are told apart by ppc_io_read and ppc_io_write before this applies.)
// Access sizes: 1, 2 or 4; any other value acts as 4.
inline int mem_io_width(int size) { return size == 1 || size == 2 ? size : 4; }
inline bool mem_is_hardware(uint32_t address) { return (address & 0xFE000000) == 0xCC000000; }
inline bool mem_is_efb(uint32_t address) { return (address & 0xFF000000) == 0xC8000000; }
inline uint32_t mem_fold_mirror(uint32_t address) {
    return (address & 0xE0000000) == 0xC0000000 ? address - 0x40000000 : address;
}

// Whether [address, address + length) lies wholly inside one committed range.
bool mem_mapped(uint32_t address, uint64_t length);

// Raw copies, no byte swapping, no region test: for host code that knows the range is RAM.
void mem_read(uint32_t address, void* destination, size_t length);
void mem_write(uint32_t address, const void* source, size_t length);

// Big-endian loads from host bytes: file images, command bytes, guest data through a host pointer.
inline uint16_t mem_be16(const uint8_t* p) { uint16_t v; __builtin_memcpy(&v, p, 2); return __builtin_bswap16(v); }
inline uint32_t mem_be32(const uint8_t* p) { uint32_t v; __builtin_memcpy(&v, p, 4); return __builtin_bswap32(v); }

// Big-endian accesses to RAM for host code.
inline uint32_t mem_r32(uint32_t a) { return mem_be32(g_mem + a); }
inline uint16_t mem_r16(uint32_t a) { return mem_be16(g_mem + a); }
inline uint8_t mem_r8(uint32_t a) { return g_mem[a]; }
inline void mem_w32(uint32_t a, uint32_t v) { v = __builtin_bswap32(v); __builtin_memcpy(g_mem + a, &v, 4); }
inline void mem_w16(uint32_t a, uint16_t v) { v = __builtin_bswap16(v); __builtin_memcpy(g_mem + a, &v, 2); }
inline void mem_w8(uint32_t a, uint8_t v) { g_mem[a] = v; }

// Returns the entry address, 0 on failure.
uint32_t mem_load_dol(const char* path);

// Bytes up to a zero byte or max_length; the hardware window is read through ppc_io_read.
std::string guest_cstr(uint32_t address, size_t max_length);
// length bytes, zeros included; fewer when the range runs into unmapped memory.
std::string guest_bytes(uint32_t address, size_t length);

// The renderer's EFB peek: (address & 0xC8FFFFFC, size) -> 32-bit value. Null until registered.
using EfbPeekFn = uint32_t (*)(uint32_t address, int size);
extern EfbPeekFn g_efb_peek;
