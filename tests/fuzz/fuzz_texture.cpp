// Texture decoding with arbitrary formats, sizes and palettes. The level's
// bytes and the palette come from the input, zero-padded to what the format
// needs, as the pipeline hands them over.
#include <vector>

#include "gx/gxtex.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const uint32_t format = in.u8() & 15;
    const int palette_format = in.u8() % 6 - 1;         // -1 to 4: the meaningless ones too
    const int width = int(in.u16() % 1026) - 1;          // -1 to 1024
    const int height = int(in.u16() % 1026) - 1;
    const bool has_palette = in.u8() & 1;
    // Larger levels only cost time: every size class and edge block is below this.
    if (int64_t(width) * height > 256 * 256) return 0;

    std::vector<uint8_t> palette;
    if (has_palette) {
        palette = in.bytes(2 * gxtex_ci_entries(format));
        palette.resize(2 * gxtex_ci_entries(format), 0);
    }
    const size_t bytes = gxtex_size(format, width, height);
    std::vector<uint8_t> source = in.rest();
    source.resize(bytes, 0);
    std::vector<uint8_t> out(width > 0 && height > 0 ? size_t(width) * height * 4 : 0);
    gxtex_decode(format, width, height, source.data(), out.data(), has_palette ? palette.data() : nullptr,
                 palette_format);
    gxtex_known(format);
    gxtex_is_ci(format);
    return 0;
}
