// The console's executable format: 7 text and 11 data sections, a BSS range
// and an entry point, all big-endian in a 0x100-byte header.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core.h"
#include "runtime/mem.h"

namespace {

constexpr int k_sections = 18;
constexpr size_t k_header = 0x100;

struct DolSection {
    uint32_t offset, address, size;
    // Ends are 64-bit so that a range wrapping past 0xFFFFFFFF stays ordered.
    uint64_t end() const { return uint64_t(address) + size; }
};

// The sum is taken in 32 bits as the format does, but one that wraps is no
// range inside the file.
bool inside_file(const DolSection& s, size_t file_size) {
    uint32_t end = s.offset + s.size;
    return end >= s.offset && end <= file_size;
}

// Zeroes [from, to) where it lies in committed memory; reports whether any of it did not.
bool zero_mapped(uint64_t from, uint64_t to) {
    uint64_t covered = 0;
    for (const MemRange& r : MEM_RANGES) {
        uint64_t lo = std::max<uint64_t>(from, r.base);
        uint64_t hi = std::min<uint64_t>(to, uint64_t(r.base) + r.size);
        if (lo >= hi || !mem_mapped(uint32_t(lo), hi - lo)) continue;
        std::memset(g_mem + lo, 0, hi - lo);
        covered += hi - lo;
    }
    return covered < to - from;
}

void zero_bss(const DolSection (&sections)[k_sections], uint32_t bss_address, uint32_t bss_size) {
    uint64_t pos = bss_address, end = uint64_t(bss_address) + bss_size;
    bool clipped = false;
    while (pos < end) {
        const DolSection* covering = nullptr;
        uint64_t next = end;
        for (const DolSection& s : sections) {
            if (s.size == 0) continue;
            if (s.address <= pos && pos < s.end()) covering = &s;
            else if (s.address > pos) next = std::min<uint64_t>(next, s.address);
        }
        if (covering) {
            pos = covering->end();
            continue;
        }
        clipped |= zero_mapped(pos, next);
        pos = next;
    }
    if (clipped)
        rt_log("tovrik: DOL BSS %08X+%X reaches outside guest memory: only the mapped part is zeroed",
               bss_address, bss_size);
}

}  // namespace

uint32_t mem_load_dol(const char* path) {
    std::vector<uint8_t> file;
    if (!rt_read_file(path, file) || file.size() < k_header) return 0;

    DolSection sections[k_sections];
    for (int i = 0; i < k_sections; ++i)
        sections[i] = {mem_be32(file.data() + 4 * i), mem_be32(file.data() + 0x48 + 4 * i), mem_be32(file.data() + 0x90 + 4 * i)};

    for (int i = 0; i < k_sections; ++i) {
        const DolSection& s = sections[i];
        if (s.size == 0 || !inside_file(s, file.size())) continue;
        if (!mem_mapped(s.address, s.size)) {
            rt_log("tovrik: DOL section %d (%08X+%X) lies outside guest memory: skipped", i, s.address,
                   s.size);
            continue;
        }
        mem_write(s.address, file.data() + s.offset, s.size);
    }

    zero_bss(sections, mem_be32(file.data() + 0xD8), mem_be32(file.data() + 0xDC));
    return mem_be32(file.data() + 0xE0);
}
