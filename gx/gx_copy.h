// The shape of a copy out of the frame buffer, from its registers. The game
// side registers a texture copy by it and the renderer makes the copy by it,
// so that the two agree on every copy's size and format.
#pragma once

#include <cstdint>

struct GxCopyShape {
    uint32_t format;        // copy format index (0..15): execute bit 3 x 8 + bits 4-6
    bool half;              // execute bit 9: a 2 x 2 box filter
    uint32_t src_w, src_h;  // the frame-buffer rectangle, from the copy size register
    uint32_t w, h;          // a texture copy's size: with half, the rectangle's halves rounded up
};

inline GxCopyShape gx_copy_shape(uint32_t size, uint32_t exec) {
    GxCopyShape s;
    s.format = (exec >> 3 & 1) * 8 + (exec >> 4 & 7);
    s.half = exec >> 9 & 1;
    s.src_w = (size & 0x3FF) + 1;
    s.src_h = (size >> 10 & 0x3FF) + 1;
    s.w = s.half ? (s.src_w + 1) / 2 : s.src_w;
    s.h = s.half ? (s.src_h + 1) / 2 : s.src_h;
    return s;
}

// Where a copy goes: the destination register holds the address >> 5.
inline uint32_t gx_copy_address(uint32_t dest) { return (dest & 0xFFFFFF) << 5; }
