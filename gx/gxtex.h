// Texture decoding: one mipmap level of a texture in the console's tiled formats
// to plain RGBA8, and the size questions the pipeline asks about those formats.
// Pure computation: no state, safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Texture formats (the format field of a texture image register).
enum : uint32_t {
    GXTEX_I4 = 0,
    GXTEX_I8 = 1,
    GXTEX_IA4 = 2,
    GXTEX_IA8 = 3,
    GXTEX_RGB565 = 4,
    GXTEX_RGB5A3 = 5,
    GXTEX_RGBA8 = 6,
    GXTEX_CI4 = 8,
    GXTEX_CI8 = 9,
    GXTEX_CI14X2 = 10,
    GXTEX_CMPR = 14,
};

// Palette formats (the format field of the palette register).
enum : int {
    GXTEX_PAL_IA8 = 0,
    GXTEX_PAL_RGB565 = 1,
    GXTEX_PAL_RGB5A3 = 2,
};

// True for the formats gxtex_decode understands: 0-6, 8-10 and 14.
bool gxtex_known(uint32_t format);

// True for the palette formats CI4, CI8 and CI14X2.
bool gxtex_is_ci(uint32_t format);

// Palette entries a CI format can index: 16 for CI4, 256 for CI8, 16384 otherwise.
uint32_t gxtex_ci_entries(uint32_t format);

// Width or height of mipmap level `level` of a texture `size` texels across.
inline int gxtex_level_dim(int size, int level) { return size >> level > 0 ? size >> level : 1; }

// Bytes one level occupies in guest memory: whole blocks, edge blocks included.
// Unknown formats count as 4 x 4 blocks of 32 bytes. 0 when width or height is below 1.
size_t gxtex_size(uint32_t format, int width, int height);

// Decodes one level to width x height RGBA8 texels (R first, rows top to bottom,
// rows tightly packed) at `destination`, which must hold width x height x 4 bytes.
// `source` must hold gxtex_size(format, width, height) bytes, the level exactly as it
// lies in guest memory. For CI formats, `palette` holds 2 x gxtex_ci_entries(format)
// bytes of big-endian 16-bit entries in `palette_format` (a null palette reads as all
// zero; palette format 3, which has no meaning, reads as RGB5A3); other formats ignore
// both. Writes nothing for an unknown format or a width or height below 1.
void gxtex_decode(uint32_t format, int width, int height, const uint8_t* source, uint8_t* destination,
                  const uint8_t* palette, int palette_format);
