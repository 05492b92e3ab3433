// The texture format table, the size questions and the decode dispatch.
#include "gx/gxtex.h"

#include "gx/gxtex_texel.h"

namespace {

// Routes each decode to the family that handles its format, and answers size and validity
// questions from one table of block shapes. gxtex_decode rejects unknown formats and empty sizes
// first, so the family decoders need no checks of their own. Calls share nothing but constants.
struct FormatInfo {
    uint8_t block_width, block_height, block_bytes;
    bool known;
};

// Indexed by format code; codes past the table behave like the unused entries.
constexpr FormatInfo kUnknown = {4, 4, 32, false};
// Entries are positional: a row's place must equal its GXTEX_ value. The block shapes must also
// agree with the gxtex_walk arguments in each decoder, or gxtex_size would differ from the number
// of bytes a decode reads.
constexpr FormatInfo kFormats[16] = {
    {8, 8, 32, true},   // I4
    {8, 4, 32, true},   // I8
    {8, 4, 32, true},   // IA4
    {4, 4, 32, true},   // IA8
    {4, 4, 32, true},   // RGB565
    {4, 4, 32, true},   // RGB5A3
    {4, 4, 64, true},   // RGBA8
    kUnknown,
    {8, 8, 32, true},   // CI4
    {8, 4, 32, true},   // CI8
    {4, 4, 32, true},   // CI14X2
    kUnknown, kUnknown, kUnknown,
    {8, 8, 32, true},   // CMPR
    kUnknown,
};

const FormatInfo& format_info(uint32_t format) {
    return format < 16 ? kFormats[format] : kUnknown;
}

}  // namespace

bool gxtex_known(uint32_t format) { return format_info(format).known; }

bool gxtex_is_ci(uint32_t format) { return format >= GXTEX_CI4 && format <= GXTEX_CI14X2; }

uint32_t gxtex_ci_entries(uint32_t format) {
    if (format == GXTEX_CI4) return 16;
    if (format == GXTEX_CI8) return 256;
    return 16384;
}

size_t gxtex_size(uint32_t format, int width, int height) {
    if (width < 1 || height < 1) return 0;
    const FormatInfo& f = format_info(format);
    // Rounds up to whole blocks: a 10 x 10 I8 level needs 2 x 3 blocks of 8 x 4 texels, so 192
    // bytes. Widening before the addition keeps a width near the int limit from overflowing.
    const size_t blocks_x = (size_t(width) + f.block_width - 1) / f.block_width;
    const size_t blocks_y = (size_t(height) + f.block_height - 1) / f.block_height;
    return blocks_x * blocks_y * f.block_bytes;
}

void gxtex_decode(uint32_t format, int width, int height, const uint8_t* source, uint8_t* destination,
                  const uint8_t* palette, int palette_format) {
    if (!gxtex_known(format) || width < 1 || height < 1) return;
    switch (format) {
    case GXTEX_I4:
    case GXTEX_I8:
    case GXTEX_IA4:
    case GXTEX_IA8:
        gxtex_decode_intensity(format, width, height, source, destination);
        break;
    case GXTEX_RGB565:
    case GXTEX_RGB5A3:
    case GXTEX_RGBA8:
        gxtex_decode_color(format, width, height, source, destination);
        break;
    case GXTEX_CI4:
    case GXTEX_CI8:
    case GXTEX_CI14X2:
        gxtex_decode_palette(format, width, height, source, destination, palette, palette_format);
        break;
    case GXTEX_CMPR:
        gxtex_decode_cmpr(width, height, source, destination);
        break;
    }
}
