// Palette formats: CI4, CI8 and CI14X2, with IA8, RGB565 or RGB5A3 palettes.
#include "gx/gxtex.h"
#include "gx/gxtex_texel.h"

namespace {

constexpr uint32_t kMaxEntries = 16384;

// The palette is converted once per level, so the texel loops are plain lookups.
void convert_palette(const uint8_t* palette, int palette_format, uint32_t entries, uint32_t* table) {
    if (!palette) {
        std::fill_n(table, entries, 0u);
        return;
    }
    switch (palette_format) {
    case GXTEX_PAL_IA8:
        for (uint32_t i = 0; i < entries; ++i) table[i] = gxtex_from_ia8(mem_be16(palette + 2 * i));
        break;
    case GXTEX_PAL_RGB565:
        for (uint32_t i = 0; i < entries; ++i) table[i] = gxtex_from_rgb565(mem_be16(palette + 2 * i));
        break;
    default:
        for (uint32_t i = 0; i < entries; ++i) table[i] = gxtex_from_rgb5a3(mem_be16(palette + 2 * i));
        break;
    }
}

}  // namespace

void gxtex_decode_palette(uint32_t format, int width, int height, const uint8_t* source, uint8_t* destination,
                          const uint8_t* palette, int palette_format) {
    uint32_t table[kMaxEntries];
    convert_palette(palette, palette_format, gxtex_ci_entries(format), table);

    // Each row is gathered into texels before it is stored, so the compiler need not
    // reload the indices after every store through `out`.
    switch (format) {
    case GXTEX_CI4:
        // 8 x 8 texels, 4 bytes per row, high nibble first.
        gxtex_walk<8, 8, 32>(width, height, source, destination, [&](const uint8_t* in, uint8_t* out, size_t stride) {
            for (int y = 0; y < 8; ++y, in += 4, out += stride)
                for (int x = 0; x < 4; ++x) {
                    gxtex_put(out + 8 * x, table[in[x] >> 4]);
                    gxtex_put(out + 8 * x + 4, table[in[x] & 15]);
                }
        });
        break;
    case GXTEX_CI8:
        // 8 x 4 texels, one byte each.
        gxtex_walk<8, 4, 32>(width, height, source, destination, [&](const uint8_t* in, uint8_t* out, size_t stride) {
            for (int y = 0; y < 4; ++y, in += 8, out += stride) {
                uint32_t texels[8];
                for (int x = 0; x < 8; ++x) texels[x] = table[in[x]];
                std::memcpy(out, texels, sizeof texels);
            }
        });
        break;
    case GXTEX_CI14X2:
        // 4 x 4 texels of big-endian 16 bits; the top two bits are not part of the index.
        gxtex_walk<4, 4, 32>(width, height, source, destination, [&](const uint8_t* in, uint8_t* out, size_t stride) {
            for (int y = 0; y < 4; ++y, in += 8, out += stride) {
                uint32_t texels[4];
                for (int x = 0; x < 4; ++x) texels[x] = table[mem_be16(in + 2 * x) & 0x3FFF];
                std::memcpy(out, texels, sizeof texels);
            }
        });
        break;
    }
}
