// Internal to the texture decoders: texel conversions shared by the direct and
// palette formats, the block walk every format uses, and the format families.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/mem.h"

// A texel is handled as one word whose lowest byte is R, so storing it writes R, G, B, A.
static_assert(std::endian::native == std::endian::little, "texel words assume a little-endian host");

inline uint32_t gxtex_rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

inline void gxtex_put(uint8_t* out, uint32_t texel) { std::memcpy(out, &texel, 4); }

// A block decoded into row-major texels, copied out to rows `stride` bytes apart.
template <int BW, int BH>
inline void gxtex_put_rows(const uint32_t* texels, uint8_t* out, size_t stride) {
    for (int y = 0; y < BH; ++y, out += stride) std::memcpy(out, texels + y * BW, BW * 4);
}

// Channel widening. Shifts rather than products (c x 17, a x 36 + (a >> 1)): the
// same values, and vector units without 32-bit multiplies handle them well.
inline uint32_t gxtex_expand3(uint32_t c) { return c << 5 | c << 2 | c >> 1; }
inline uint32_t gxtex_expand4(uint32_t c) { return c << 4 | c; }
inline uint32_t gxtex_expand5(uint32_t c) { return c << 3 | c >> 2; }
inline uint32_t gxtex_expand6(uint32_t c) { return c << 2 | c >> 4; }

// High byte alpha, low byte intensity.
inline uint32_t gxtex_from_ia8(uint32_t v) { return (v & 0xFF) * 0x010101u | (v >> 8) << 24; }

inline uint32_t gxtex_from_rgb565(uint32_t v) {
    return gxtex_rgba(gxtex_expand5(v >> 11), gxtex_expand6(v >> 5 & 63), gxtex_expand5(v & 31), 255);
}

// Both forms are computed so that the choice compiles to a select: texture data
// mixes them freely and a branch would be mispredicted often.
inline uint32_t gxtex_from_rgb5a3(uint32_t v) {
    const uint32_t opaque =
        gxtex_rgba(gxtex_expand5(v >> 10 & 31), gxtex_expand5(v >> 5 & 31), gxtex_expand5(v & 31), 255);
    const uint32_t translucent = gxtex_rgba(gxtex_expand4(v >> 8 & 15), gxtex_expand4(v >> 4 & 15),
                                            gxtex_expand4(v & 15), gxtex_expand3(v >> 12 & 7));
    return (v & 0x8000) ? opaque : translucent;
}

// Walks a level's blocks in order. `block(in, out, stride)` decodes one block of
// BW x BH texels to rows `stride` bytes apart. Whole blocks go straight to the
// destination; blocks cut by the right or bottom edge are decoded into a scratch
// block and only their visible texels are copied out.
template <int BW, int BH, size_t BYTES, typename Block>
void gxtex_walk(int width, int height, const uint8_t* source, uint8_t* destination, Block block) {
    const size_t pitch = size_t(width) * 4;
    const int blocks_x = (width + BW - 1) / BW, blocks_y = (height + BH - 1) / BH;
    for (int by = 0; by < blocks_y; ++by) {
        uint8_t* row = destination + size_t(by) * BH * pitch;
        const int rows = std::min(BH, height - by * BH);
        const int whole = rows == BH ? width / BW : 0;
        int bx = 0;
        for (; bx < whole; ++bx, source += BYTES) block(source, row + size_t(bx) * BW * 4, pitch);
        for (; bx < blocks_x; ++bx, source += BYTES) {
            uint8_t scratch[BW * BH * 4];
            block(source, scratch, size_t(BW) * 4);
            const size_t visible = size_t(std::min(BW, width - bx * BW)) * 4;
            for (int y = 0; y < rows; ++y)
                std::memcpy(row + y * pitch + size_t(bx) * BW * 4, scratch + y * BW * 4, visible);
        }
    }
}

// The format families; gxtex_decode has already checked the format and the size.
void gxtex_decode_intensity(uint32_t format, int width, int height, const uint8_t* source, uint8_t* destination);
void gxtex_decode_color(uint32_t format, int width, int height, const uint8_t* source, uint8_t* destination);
void gxtex_decode_palette(uint32_t format, int width, int height, const uint8_t* source, uint8_t* destination,
                          const uint8_t* palette, int palette_format);
void gxtex_decode_cmpr(int width, int height, const uint8_t* source, uint8_t* destination);
