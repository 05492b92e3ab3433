// Button pictures: arbitrary bytes through the PNG decoder, the visible-part
// crop and the box resampler, at a few target sizes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontend/glyphs_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GlyphPicture g;
    const bool ok = glyphs_decode_png(data, size, g);
    if (ok != (g.w > 0) || size_t(g.w) * size_t(g.h) * 4 != g.rgba.size()) __builtin_trap();
    if (!ok) return 0;
    for (const int side : {1, 7, 20}) {
        std::vector<uint8_t> out(size_t(side) * size_t(side + 3) * 4, 0);
        glyphs_resample(g, side, side + 3, out.data());
    }
    return 0;
}
