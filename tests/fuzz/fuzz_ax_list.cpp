// AX command lists and parameter blocks from outside: the input fills a
// window of guest memory (list, blocks, buffers) and of ARAM, and the list at
// its start runs in the dialect its first byte picks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/ax.h"
#include "disc/disc.h"
#include "hw/hw_blocks.h"
#include "runtime/mem.h"

namespace {
constexpr uint32_t kWindow = 0x80200000, kWindowSize = 0x10000;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        mem_init();
        aram_init(0x1000000);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    g_gamecube = !(data[0] & 1);
    ++data, --size;
    // The first half is guest memory at the list, the rest ARAM from 0.
    size_t half = size / 2 < kWindowSize ? size / 2 : kWindowSize;
    // After the input the list ends: the dialect's end command, over and over
    // (zeros would be a thousand buffer setups, the same few lines every run).
    static const auto ends = [] {
        static uint8_t pattern[2][kWindowSize];
        for (uint32_t i = 0; i < kWindowSize; i += 2) pattern[0][i + 1] = 0x0F, pattern[1][i + 1] = 0x0E;
        return pattern;
    }();
    std::memcpy(g_mem + kWindow, ends[g_gamecube ? 0 : 1], kWindowSize);
    std::memcpy(g_mem + kWindow, data, half);
    size_t rest = size - half < kWindowSize ? size - half : kWindowSize;
    std::memcpy(g_aram, data + half, rest);
    ax_command_list(kWindow);
    return 0;
}
