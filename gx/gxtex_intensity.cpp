// Intensity formats: I4, I8, IA4 and IA8.
#include "gx/gxtex.h"
#include "gx/gxtex_texel.h"

namespace {

// A 4-bit value n spread to all four channels as n x 17.
constexpr uint32_t kNibbleToTexel = 0x11111111u;
// An 8-bit value spread to R, G and B.
constexpr uint32_t kByteToRgb = 0x010101u;

// 8 x 8 texels, 4 bytes per row, high nibble first.
constexpr auto i4_block = [](const uint8_t* in, uint8_t* out, size_t stride) {
    for (int y = 0; y < 8; ++y, in += 4, out += stride)
        for (int x = 0; x < 4; ++x) {
            gxtex_put(out + 8 * x, uint32_t(in[x] >> 4) * kNibbleToTexel);
            gxtex_put(out + 8 * x + 4, uint32_t(in[x] & 15) * kNibbleToTexel);
        }
};

// 8 x 4 texels, one byte each.
constexpr auto i8_block = [](const uint8_t* in, uint8_t* out, size_t stride) {
    for (int y = 0; y < 4; ++y, in += 8, out += stride)
        for (int x = 0; x < 8; ++x) gxtex_put(out + 4 * x, in[x] * 0x01010101u);
};

// 8 x 4 texels, one byte each: alpha in the high nibble, intensity in the low one.
constexpr auto ia4_block = [](const uint8_t* in, uint8_t* out, size_t stride) {
    for (int y = 0; y < 4; ++y, in += 8, out += stride)
        for (int x = 0; x < 8; ++x) {
            const uint32_t v = in[x];
            gxtex_put(out + 4 * x, gxtex_expand4(v & 15) * kByteToRgb | gxtex_expand4(v >> 4) << 24);
        }
};

// 4 x 4 texels, two bytes each: alpha, then intensity.
constexpr auto ia8_block = [](const uint8_t* in, uint8_t* out, size_t stride) {
    for (int y = 0; y < 4; ++y, in += 8, out += stride)
        for (int x = 0; x < 4; ++x) gxtex_put(out + 4 * x, gxtex_from_ia8(mem_be16(in + 2 * x)));
};

}  // namespace

void gxtex_decode_intensity(uint32_t format, int width, int height, const uint8_t* source, uint8_t* destination) {
    switch (format) {
    case GXTEX_I4: gxtex_walk<8, 8, 32>(width, height, source, destination, i4_block); break;
    case GXTEX_I8: gxtex_walk<8, 4, 32>(width, height, source, destination, i8_block); break;
    case GXTEX_IA4: gxtex_walk<8, 4, 32>(width, height, source, destination, ia4_block); break;
    case GXTEX_IA8: gxtex_walk<4, 4, 32>(width, height, source, destination, ia8_block); break;
    }
}
