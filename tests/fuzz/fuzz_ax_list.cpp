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
    std::memset(g_mem + kWindow, 0, kWindowSize);
    std::memcpy(g_mem + kWindow, data, half);
    size_t rest = size - half < kWindowSize ? size - half : kWindowSize;
    std::memcpy(g_aram, data + half, rest);
    ax_command_list(kWindow);
    return 0;
}
