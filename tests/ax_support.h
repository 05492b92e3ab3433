// Shared by the AX tests: command lists built word by word in guest memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "audio/ax.h"
#include "runtime/mem.h"

// Collects 16-bit command words in a vector, writes them to guest memory, at 0x80200000 unless
// told otherwise, and runs the command-list processor on them there.
constexpr uint32_t kAxList = 0x80200000;

struct List {
    std::vector<uint16_t> words;
    List& op(std::initializer_list<uint32_t> ws) {
        for (uint32_t w : ws) words.push_back(uint16_t(w));
        return *this;
    }
    // High half first, cut to 13 bits: 0x80210000 goes out as 0x0021, 0x0000.
    List& addr(uint32_t a) { return op({(a >> 16) & 0x1FFF, a & 0xFFFF}); }
    void run(uint32_t at = kAxList) {
        for (size_t i = 0; i < words.size(); ++i) mem_w16(at + uint32_t(i) * 2, words[i]);
        ax_command_list(at);
    }
};

inline void fill_s32(uint32_t address, int n, int32_t (*f)(int)) {
    for (int i = 0; i < n; ++i) mem_w32(address + uint32_t(i) * 4, uint32_t(f(i)));
}
