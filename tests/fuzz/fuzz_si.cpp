// Serial-interface register and transfer sequences: each 7-byte step is an
// operation, a register offset and a 32-bit value; controller state and the
// console mode come from the input too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "disc/disc.h"
#include "frontend/video_input.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    si_reset();
    ClassicState classic[4]{};
    video_publish_input(PadState{}, classic);
    for (size_t at = 0; at + 7 <= size; at += 7) {
        uint8_t op = data[at];
        uint32_t offset = data[at + 1] | uint32_t(data[at + 2] & 1) << 8;
        uint32_t value;
        std::memcpy(&value, data + at + 3, 4);
        switch (op % 6) {
        case 0: si_read(offset & 0xFF); break;
        case 1: si_write(offset & 0xFF, value); break;
        case 2: si_retrace_poll(); break;
        case 3: g_gamecube = value & 1; break;
        case 4: {  // a controller state with arbitrary float bits
            int c = offset & 3;
            uint32_t f = value;
            classic[c].connected = uint8_t(value >> 31);
            classic[c].buttons = value;
            float x;
            std::memcpy(&x, &f, 4);
            classic[c].left_x = classic[c].right_y = x;
            classic[c].left_trigger = -x;
            classic[c].right_trigger = x * 300;
            video_publish_input(PadState{}, classic);
            break;
        }
        case 5: hw_store_write(0xCD006480 + (offset & 0x7F), value, 1); break;
        }
        uint32_t w0, w1;
        si_pad_state(offset & 3, w0, w1);
        if (!(w0 & 0x00800000)) __builtin_trap();
    }
    return 0;
}
