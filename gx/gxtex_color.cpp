// Direct colour formats: RGB565, RGB5A3 and RGBA8.
#include "gx/gxtex.h"
#include "gx/gxtex_texel.h"

namespace {

// 4 x 4 texels of big-endian 16-bit values, converted as one run of 16.
template <uint32_t (*Convert)(uint32_t)>
constexpr auto block16 = [](const uint8_t* in, uint8_t* out, size_t stride) {
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i) texels[i] = Convert(mem_be16(in + 2 * i));
    gxtex_put_rows<4, 4>(texels, out, stride);
};

// 4 x 4 texels in 64 bytes: the A, R pairs of all 16 texels, then their G, B pairs.
// Read as little-endian words, A R G B becomes R G B A by one rotation.
constexpr auto rgba8_block = [](const uint8_t* in, uint8_t* out, size_t stride) {
    const uint8_t* ar = in;
    const uint8_t* gb = in + 32;
    for (int y = 0; y < 4; ++y, ar += 8, gb += 8, out += stride)
        for (int x = 0; x < 4; ++x) {
            uint16_t a_r, g_b;
            std::memcpy(&a_r, ar + 2 * x, 2);
            std::memcpy(&g_b, gb + 2 * x, 2);
            gxtex_put(out + 4 * x, std::rotr(uint32_t(a_r) | uint32_t(g_b) << 16, 8));
        }
};

// RGB5A3 mixes two encodings per texel, too much work to compute per texel at speed;
// all 65536 values are converted once, on first use, and looked up.
const uint32_t* rgb5a3_table() {
    static const auto* table = [] {
        auto* t = new uint32_t[65536];
        for (uint32_t v = 0; v < 65536; ++v) t[v] = gxtex_from_rgb5a3(v);
        return t;
    }();
    return table;
}

}  // namespace

void gxtex_decode_color(uint32_t format, int width, int height, const uint8_t* source, uint8_t* destination) {
    switch (format) {
    case GXTEX_RGB565:
        gxtex_walk<4, 4, 32>(width, height, source, destination, block16<gxtex_from_rgb565>);
        break;
    case GXTEX_RGB5A3:
        gxtex_walk<4, 4, 32>(width, height, source, destination,
                             [table = rgb5a3_table()](const uint8_t* in, uint8_t* out, size_t stride) {
                                 uint32_t texels[16];
                                 for (int i = 0; i < 16; ++i) texels[i] = table[mem_be16(in + 2 * i)];
                                 gxtex_put_rows<4, 4>(texels, out, stride);
                             });
        break;
    case GXTEX_RGBA8: gxtex_walk<4, 4, 64>(width, height, source, destination, rgba8_block); break;
    }
}
