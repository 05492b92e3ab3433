// CMPR: 8 x 8 tiles of four 4 x 4 sub-blocks, each two RGB565 colours and 2-bit indices.
#include "gx/gxtex.h"
#include "gx/gxtex_texel.h"

namespace {

struct Rgb {
    uint32_t r, g, b;
};

Rgb expand565(uint32_t v) { return {gxtex_expand5(v >> 11), gxtex_expand6(v >> 5 & 63), gxtex_expand5(v & 31)}; }

// The four colours a sub-block's indices select from.
void sub_block_colors(const uint8_t* in, uint32_t colors[4]) {
    const uint32_t v0 = mem_be16(in), v1 = mem_be16(in + 2);
    const Rgb c0 = expand565(v0), c1 = expand565(v1);
    colors[0] = gxtex_rgba(c0.r, c0.g, c0.b, 255);
    colors[1] = gxtex_rgba(c1.r, c1.g, c1.b, 255);
    if (v0 > v1) {
        colors[2] = gxtex_rgba((5 * c0.r + 3 * c1.r) >> 3, (5 * c0.g + 3 * c1.g) >> 3, (5 * c0.b + 3 * c1.b) >> 3, 255);
        colors[3] = gxtex_rgba((3 * c0.r + 5 * c1.r) >> 3, (3 * c0.g + 5 * c1.g) >> 3, (3 * c0.b + 5 * c1.b) >> 3, 255);
    } else {
        colors[2] = gxtex_rgba((c0.r + c1.r) >> 1, (c0.g + c1.g) >> 1, (c0.b + c1.b) >> 1, 255);
        colors[3] = colors[2] & 0x00FFFFFFu;   // same colour, transparent
    }
}

// 8 bytes: c0, c1, then one index byte per texel row, leftmost texel in the top bits.
void sub_block(const uint8_t* in, uint8_t* out, size_t stride) {
    uint32_t colors[4];
    sub_block_colors(in, colors);
    for (int y = 0; y < 4; ++y, out += stride) {
        const uint32_t row = in[4 + y];
        gxtex_put(out + 0, colors[row >> 6]);
        gxtex_put(out + 4, colors[row >> 4 & 3]);
        gxtex_put(out + 8, colors[row >> 2 & 3]);
        gxtex_put(out + 12, colors[row & 3]);
    }
}

// Sub-blocks in the order top-left, top-right, bottom-left, bottom-right.
constexpr auto tile = [](const uint8_t* in, uint8_t* out, size_t stride) {
    sub_block(in, out, stride);
    sub_block(in + 8, out + 16, stride);
    sub_block(in + 16, out + 4 * stride, stride);
    sub_block(in + 24, out + 4 * stride + 16, stride);
};

}  // namespace

void gxtex_decode_cmpr(int width, int height, const uint8_t* source, uint8_t* destination) {
    gxtex_walk<8, 8, 32>(width, height, source, destination, tile);
}
