// Texture decoding against a slow per-texel reference written from the format
// rules, plus hand-computed values for the cases where both could go wrong alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gx/gxtex.h"

namespace {

using Rgba = std::array<uint8_t, 4>;

// ---- Reference: one texel at a time, straight from the rules ----

struct RefBlock {
    // Sizes are in texels and bytes is the encoded size of the whole block, so {8, 8, 32} means 4
    // bits per texel and {4, 4, 64} means 4 bytes per texel.
    int width, height, bytes;
};

// The default covers 3, 4, 5 and 10, and also numbers that are not formats at all. The size test
// relies on the latter when it compares unknown formats with gxtex_size.
RefBlock ref_block(uint32_t format) {
    switch (format) {
    case 0: case 8: case 14: return {8, 8, 32};
    case 1: case 2: case 9: return {8, 4, 32};
    case 6: return {4, 4, 64};
    default: return {4, 4, 32};
    }
}

// Blocks are counted up one at a time instead of by a rounding division, so a rounding mistake is
// not shared with the code under test. Format 14 at 9 x 9 needs 2 x 2 blocks, hence 128 bytes. A
// zero or negative dimension gives no blocks and a size of 0.
size_t ref_size(uint32_t format, int width, int height) {
    const RefBlock b = ref_block(format);
    size_t blocks_x = 0, blocks_y = 0;
    while (int(blocks_x) * b.width < width) ++blocks_x;
    while (int(blocks_y) * b.height < height) ++blocks_y;
    return blocks_x * blocks_y * size_t(b.bytes);
}

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] * 256 + p[1]); }
// The top bits are repeated in the freed low bits, so the full range is reached: 31 gives 248 | 7
// = 255, while a plain shift would stop at 248.
uint8_t bits5(unsigned c) { return uint8_t((c << 3) | (c >> 2)); }
// Same widening for six bits: 63 gives 252 | 3 = 255, and 1 gives 4.
uint8_t bits6(unsigned c) { return uint8_t((c << 2) | (c >> 4)); }
// Multiplying by 17 writes the nibble twice, so 10 becomes 0xAA = 170 and 15 becomes 255.
uint8_t bits4(unsigned c) { return uint8_t(c * 17); }

Rgba ref_rgb565(uint16_t v) { return {bits5((v >> 11) & 31), bits6((v >> 5) & 63), bits5(v & 31), 255}; }

// The top bit selects the layout. Set, the rest is three 5-bit colours and the texel is opaque;
// clear, it is a 3-bit alpha and three 4-bit colours. The alpha formula equals repeating the three
// bits across a byte: 7 gives 252 + 3 = 255.
Rgba ref_rgb5a3(uint16_t v) {
    if (v & 0x8000) return {bits5((v >> 10) & 31), bits5((v >> 5) & 31), bits5(v & 31), 255};
    const unsigned a3 = (v >> 12) & 7;
    return {bits4((v >> 8) & 15), bits4((v >> 4) & 15), bits4(v & 15), uint8_t(a3 * 36 + (a3 >> 1))};
}

// Entries are two bytes, high byte first, and the index is not checked, so the palette must hold
// every index the texels can produce. Format 0 keeps alpha in the high byte and intensity in the
// low one.
Rgba ref_palette_entry(const uint8_t* palette, int palette_format, unsigned index) {
    const uint16_t v = be16(palette + 2 * index);
    switch (palette_format) {
    case 0: return {uint8_t(v & 0xFF), uint8_t(v & 0xFF), uint8_t(v & 0xFF), uint8_t(v >> 8)};
    case 1: return ref_rgb565(v);
    default: return ref_rgb5a3(v);
    }
}

// Decodes one texel of a 4 x 4 sub-block of 8 bytes: two RGB565 colours, then one index byte per
// row with the leftmost texel in the top two bits. Both x and y must be 0 to 3.
Rgba ref_cmpr(const uint8_t* sub, int x, int y) {
    const uint16_t v0 = be16(sub), v1 = be16(sub + 2);
    const Rgba c0 = ref_rgb565(v0), c1 = ref_rgb565(v1);
    const unsigned index = (sub[4 + y] >> (6 - 2 * x)) & 3;
    if (index == 0) return c0;
    if (index == 1) return c1;
    Rgba c{};
    for (int k = 0; k < 3; ++k) {
        // The raw 16-bit values decide the mode, not the widened colours. With 255 and 0 in a
        // channel, the four-colour mode gives 1275 >> 3 = 159 for index 2 and 765 >> 3 = 95 for
        // index 3; the other mode gives 127 for both.
        if (v0 > v1)
            c[k] = uint8_t(index == 2 ? (5 * c0[k] + 3 * c1[k]) >> 3 : (3 * c0[k] + 5 * c1[k]) >> 3);
        else
            c[k] = uint8_t((c0[k] + c1[k]) >> 1);
    }
    // In the three-colour mode index 3 keeps the averaged colour and only loses its alpha, so a
    // result of plain transparent black would not match.
    c[3] = (v0 <= v1 && index == 3) ? 0 : 255;
    return c;
}

// Finds the block first, then the texel's number t inside it, both counted row by row. For I8 at
// width 9, texel (8, 4) lies in block 1 x 2 + 1 = 3, at byte 96, with t = 0. Partial blocks at the
// right edge still take their full bytes, so blocks_x is rounded up.
Rgba ref_texel(uint32_t format, int width, const uint8_t* source, int x, int y, const uint8_t* palette,
               int palette_format) {
    const RefBlock b = ref_block(format);
    const int blocks_x = (width + b.width - 1) / b.width;
    const uint8_t* block = source + size_t((y / b.height) * blocks_x + x / b.width) * b.bytes;
    const int bx = x % b.width, by = y % b.height, t = by * b.width + bx;
    switch (format) {
    case 0: {
        // Two texels share a byte and the left one is in the high nibble.
        const uint8_t n = (t % 2 == 0) ? block[t / 2] >> 4 : block[t / 2] & 15;
        return {bits4(n), bits4(n), bits4(n), bits4(n)};
    }
    case 1: return {block[t], block[t], block[t], block[t]};
    case 2: return {bits4(block[t] & 15), bits4(block[t] & 15), bits4(block[t] & 15), bits4(block[t] >> 4)};
    case 3: return {block[2 * t + 1], block[2 * t + 1], block[2 * t + 1], block[2 * t]};
    case 4: return ref_rgb565(be16(block + 2 * t));
    case 5: return ref_rgb5a3(be16(block + 2 * t));
    // The block is split in two halves of 32 bytes: alpha and red pairs for all 16 texels, then
    // green and blue pairs. One texel's channels therefore lie 32 bytes apart.
    case 6: return {block[2 * t + 1], block[32 + 2 * t], block[32 + 2 * t + 1], block[2 * t]};
    case 8: {
        const unsigned index = (t % 2 == 0) ? block[t / 2] >> 4 : block[t / 2] & 15;
        return ref_palette_entry(palette, palette_format, index);
    }
    case 9: return ref_palette_entry(palette, palette_format, block[t]);
    // Only 14 bits are index, which keeps the lookup inside a palette of 16384 entries whatever
    // the top two bits hold.
    case 10: return ref_palette_entry(palette, palette_format, be16(block + 2 * t) & 0x3FFF);
    // The 8 x 8 tile holds four 8-byte sub-blocks, left to right and then down. For bx = 5, by = 6
    // the sub-block is 1 x 2 + 1 = 3, at byte 24, and the texel inside it is (1, 2).
    case 14: return ref_cmpr(block + 8 * ((by / 4) * 2 + bx / 4), bx % 4, by % 4);
    }
    // ADD_FAILURE records the failure without leaving the function, so a value must still be
    // returned.
    ADD_FAILURE() << "no reference for format " << format;
    return {};
}

// Builds the same layout the decoder is expected to write: rows from the top, four bytes per texel
// in the order red, green, blue, alpha, with no padding between rows.
std::vector<uint8_t> ref_decode(uint32_t format, int width, int height, const uint8_t* source,
                                const uint8_t* palette, int palette_format) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba t = ref_texel(format, width, source, x, y, palette, palette_format);
            out.insert(out.end(), t.begin(), t.end());
        }
    return out;
}

// The seed fixes the whole sequence, because the standard defines the output of mt19937 exactly,
// so a failing case can be repeated.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
}

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;

// Decodes into a buffer with guard bytes after the texels; returns the whole buffer.
std::vector<uint8_t> decode(uint32_t format, int width, int height, const std::vector<uint8_t>& source,
                            const uint8_t* palette = nullptr, int palette_format = 0) {
    // Both dimensions are tested before the conversion to size_t, where a negative one would turn
    // into a huge count. An empty level gets a buffer of guard bytes alone.
    const size_t texels = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    std::vector<uint8_t> out(texels * 4 + kGuard, kGuardByte);
    gxtex_decode(format, width, height, source.data(), out.data(), palette, palette_format);
    return out;
}

// The width must be the one used for decoding, since it sets the row stride, and nothing here
// checks the bounds. At width 9, texel (8, 4) starts at byte (36 + 8) x 4 = 176.
Rgba texel_at(const std::vector<uint8_t>& out, int width, int x, int y) {
    const size_t i = (size_t(y) * width + x) * 4;
    return {out[i], out[i + 1], out[i + 2], out[i + 3]};
}

// ---- Every format and palette format against the reference ----

struct FormatCase {
    uint32_t format;
    int palette_format;   // -1 without a palette
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
};

const FormatCase kFormatCases[] = {
    {0, -1, "I4"},          {1, -1, "I8"},         {2, -1, "IA4"},           {3, -1, "IA8"},
    {4, -1, "RGB565"},      {5, -1, "RGB5A3"},     {6, -1, "RGBA8"},         {8, 0, "CI4_IA8"},
    {8, 1, "CI4_RGB565"},   {8, 2, "CI4_RGB5A3"},  {9, 0, "CI8_IA8"},        {9, 1, "CI8_RGB565"},
    {9, 2, "CI8_RGB5A3"},   {10, 0, "CI14X2_IA8"}, {10, 1, "CI14X2_RGB565"}, {10, 2, "CI14X2_RGB5A3"},
    {14, -1, "CMPR"},
};

class GxtexFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(GxtexFormat, MatchesReferenceAtEverySize) {
    const FormatCase c = GetParam();
    // Mixes levels smaller than a block, levels that end inside one and levels of whole blocks. 4
    // x 12 fills whole 4 x 4 blocks but only half the width of an 8-wide one.
    const struct { int width, height; } sizes[] = {{1, 1}, {3, 5}, {13, 9}, {64, 64}, {17, 33}, {8, 8}, {4, 12}};
    std::vector<uint8_t> palette;
    // Sized for every index the format can hold, at two bytes an entry, because the random texels
    // may select any of them. CI14X2 needs 32768 bytes.
    if (c.palette_format >= 0) palette = random_bytes(2 * size_t(gxtex_ci_entries(c.format)), 7 + c.format);
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        // Exactly the level's bytes, so a read past them is caught by the sanitizer build.
        const std::vector<uint8_t> source =
            random_bytes(gxtex_size(c.format, s.width, s.height), c.format * 1000 + s.width * 37 + s.height);
        const std::vector<uint8_t> out =
            decode(c.format, s.width, s.height, source, palette.empty() ? nullptr : palette.data(),
                   c.palette_format);
        const std::vector<uint8_t> want = ref_decode(c.format, s.width, s.height, source.data(),
                                                     palette.data(), c.palette_format);
        const std::vector<uint8_t> got(out.begin(), out.end() - kGuard);
        // Has to stop the test on a mismatch, since the loop below indexes both vectors by the
        // length of want.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i += 4) {
            // Turns the byte offset back into coordinates for the message: at width 13, byte 60 is
            // texel 15, which is (2, 1).
            const int x = int(i / 4) % s.width, y = int(i / 4) / s.width;
            ASSERT_EQ(texel_at(got, s.width, x, y), texel_at(want, s.width, x, y))
                << "texel (" << x << ", " << y << ")";
        }
        for (size_t i = want.size(); i < out.size(); ++i) ASSERT_EQ(out[i], kGuardByte) << "written past the level";
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, GxtexFormat, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// Every 16-bit value once, in a 256 x 256 level, so no value's conversion goes untested.
TEST(GxtexFormat, SixteenBitFormatsMatchReferenceForEveryValue) {
    std::vector<uint8_t> source(2 * 65536);
    // Stores each value high byte first. The values follow block order, not row order, but both
    // decoders read the same bytes, so that does not matter to the comparison.
    for (size_t v = 0; v < 65536; ++v) source[2 * v] = uint8_t(v >> 8), source[2 * v + 1] = uint8_t(v);
    for (const uint32_t format : {GXTEX_IA8, GXTEX_RGB565, GXTEX_RGB5A3}) {
        SCOPED_TRACE("format " + std::to_string(format));
        ASSERT_EQ(gxtex_size(format, 256, 256), source.size());
        const std::vector<uint8_t> out = decode(format, 256, 256, source);
        const std::vector<uint8_t> want = ref_decode(format, 256, 256, source.data(), nullptr, 0);
        // Only the range of want is compared, because out is longer by its guard bytes.
        ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
    }
}

// ---- Format table and sizes ----

TEST(GxtexInfo, KnownAndPaletteFormats) {
    // Runs past the highest known format, 14, and through the gaps at 7 and 11 to 13.
    for (uint32_t f = 0; f < 40; ++f) {
        SCOPED_TRACE(f);
        const bool known = f <= 6 || (f >= 8 && f <= 10) || f == 14;
        EXPECT_EQ(gxtex_known(f), known);
        EXPECT_EQ(gxtex_is_ci(f), f >= 8 && f <= 10);
        // The entry count does not tell whether a format uses a palette: anything but 8 and 9
        // reports 16384, so gxtex_is_ci has to be asked separately.
        EXPECT_EQ(gxtex_ci_entries(f), f == 8 ? 16u : f == 9 ? 256u : 16384u);
    }
    EXPECT_FALSE(gxtex_known(0xFFFFFFFFu));
}

TEST(GxtexInfo, SizeCountsWholeBlocks) {
    EXPECT_EQ(gxtex_size(0, 1, 1), 32u);
    // 160 x 132 blocks of 64 bytes.
    EXPECT_EQ(gxtex_size(6, 640, 528), 1351680u);
    EXPECT_EQ(gxtex_size(14, 9, 9), 4u * 32);      // 2 x 2 tiles
    EXPECT_EQ(gxtex_size(1, 8, 5), 2u * 32);       // 1 x 2 blocks of 8 x 4
    EXPECT_EQ(gxtex_size(7, 5, 5), 4u * 32);       // unknown formats count as 4 x 4 / 32
    EXPECT_EQ(gxtex_size(200, 4, 4), 32u);
    // Values on and on both sides of the block edges at 4, 8 and 16, where a wrong rounding would
    // show.
    const int dims[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 1024};
    for (uint32_t f = 0; f < 20; ++f)
        for (int w : dims)
            for (int h : dims) ASSERT_EQ(gxtex_size(f, w, h), ref_size(f, w, h)) << f << " " << w << "x" << h;
}

TEST(GxtexInfo, SizeOfEmptyLevelIsZero) {
    EXPECT_EQ(gxtex_size(1, 0, 8), 0u);
    EXPECT_EQ(gxtex_size(1, 8, 0), 0u);
    EXPECT_EQ(gxtex_size(1, -4, 8), 0u);
}

// ---- Hand-computed values ----

// One 4 x 4 block of 16-bit values with the first texel set.
std::vector<uint8_t> block16_with(uint16_t first) {
    // A block is 32 bytes whatever part of it the level uses, so even a 1 x 1 level needs all of
    // it as source.
    std::vector<uint8_t> block(32, 0);
    block[0] = uint8_t(first >> 8);
    block[1] = uint8_t(first);
    return block;
}

TEST(GxtexTexel, Rgb5a3Values) {
    const struct { uint16_t value; Rgba want; } cases[] = {
        {0x7FFF, {255, 255, 255, 255}},   // translucent form, alpha 7
        {0x0F00, {255, 0, 0, 0}},         // translucent form, alpha 0
        {0x3A5C, {170, 85, 204, 109}},    // alpha 3 -> 3 x 36 + 1
        {0x8000, {0, 0, 0, 255}},
        {0xFC00, {255, 0, 0, 255}},
        {0x83E0, {0, 255, 0, 255}},
        {0x8421, {8, 8, 8, 255}},         // 5-bit 1 -> 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(texel_at(decode(5, 1, 1, block16_with(c.value)), 1, 0, 0), c.want);
        // The same value as a palette entry.
        std::vector<uint8_t> palette(2 * 256, 0);
        palette[0] = uint8_t(c.value >> 8);
        palette[1] = uint8_t(c.value);
        // All indices are 0, so the texel takes the palette entry set above.
        std::vector<uint8_t> ci8(32, 0);
        EXPECT_EQ(texel_at(decode(9, 1, 1, ci8, palette.data(), 2), 1, 0, 0), c.want);
    }
}

TEST(GxtexTexel, OtherSixteenBitValues) {
    EXPECT_EQ(texel_at(decode(4, 1, 1, block16_with(0xF800)), 1, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(texel_at(decode(4, 1, 1, block16_with(0x07E0)), 1, 0, 0), (Rgba{0, 255, 0, 255}));
    // A 1 in each field tells the widths apart: the 5-bit fields widen to 8 and the 6-bit green to
    // 4.
    EXPECT_EQ(texel_at(decode(4, 1, 1, block16_with(0x0821)), 1, 0, 0), (Rgba{8, 4, 8, 255}));
    EXPECT_EQ(texel_at(decode(3, 1, 1, block16_with(0x40C8)), 1, 0, 0), (Rgba{0xC8, 0xC8, 0xC8, 0x40}));
    // CI14X2 ignores the top two bits of the index; IA8 palette entries are alpha, intensity.
    std::vector<uint8_t> palette(2 * 16384, 0);
    palette[2 * 5] = 0x12;
    palette[2 * 5 + 1] = 0x34;
    // 0xC005 masked with 0x3FFF is 5, the one entry that is not zero.
    EXPECT_EQ(texel_at(decode(10, 1, 1, block16_with(0xC005), palette.data(), 0), 1, 0, 0),
              (Rgba{0x34, 0x34, 0x34, 0x12}));
}

TEST(GxtexTexel, OneByOneI4TakesTheHighNibbleOnly) {
    std::vector<uint8_t> source(32, 0);
    // The low nibble, 0xA, belongs to texel (1, 0), which is outside the level. Writing it anyway
    // would put 0xAA over the first guard bytes.
    source[0] = 0x5A;
    const std::vector<uint8_t> out = decode(0, 1, 1, source);
    EXPECT_EQ(texel_at(out, 1, 0, 0), (Rgba{0x55, 0x55, 0x55, 0x55}));
    for (size_t i = 4; i < out.size(); ++i) EXPECT_EQ(out[i], kGuardByte);
}

TEST(GxtexTexel, BlocksAreRowMajorAcrossAndInside) {
    // I8 9 x 5: 2 x 2 blocks of 8 x 4. Source byte k holds k.
    std::vector<uint8_t> source(gxtex_size(1, 9, 5));
    // The level is 128 bytes, so every byte has a value of its own and a decoded texel names the
    // byte it came from. Texel (8, 3), for instance, is 32 + 3 x 8 = 56.
    for (size_t k = 0; k < source.size(); ++k) source[k] = uint8_t(k);
    const std::vector<uint8_t> out = decode(1, 9, 5, source);
    const struct { int x, y; uint8_t byte; } cases[] = {
        {0, 0, 0}, {7, 0, 7}, {0, 1, 8}, {7, 3, 31},   // first block
        {8, 0, 32}, {8, 3, 56},                        // second block, first column
        {0, 4, 64}, {7, 4, 71},                        // second block row
        {8, 4, 96},                                    // last block
    };
    for (const auto& c : cases) EXPECT_EQ(texel_at(out, 9, c.x, c.y)[0], c.byte) << c.x << ", " << c.y;
}

// ---- CMPR modes ----

std::vector<uint8_t> cmpr_tile(uint16_t c0, uint16_t c1, uint8_t indices_row0) {
    std::vector<uint8_t> tile(32, 0);
    for (int s = 0; s < 4; ++s) {
        tile[8 * s + 0] = uint8_t(c0 >> 8);
        tile[8 * s + 1] = uint8_t(c0);
        tile[8 * s + 2] = uint8_t(c1 >> 8);
        tile[8 * s + 3] = uint8_t(c1);
        tile[8 * s + 4] = indices_row0;
    }
    return tile;
}

TEST(GxtexCmpr, PaletteModes) {
    const struct {
        const char* name;
        uint16_t c0, c1;
        std::array<Rgba, 4> want;   // indices 0 to 3
    } cases[] = {
        {"c0 = c1: three colours", 0xF800, 0xF800,
         {{{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 0}}}},
        {"c0 < c1: three colours", 0x001F, 0xF800,
         {{{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {127, 0, 127, 0}}}},
        {"c0 > c1: four colours", 0xFFFF, 0x0000,
         {{{255, 255, 255, 255}, {0, 0, 0, 255}, {159, 159, 159, 255}, {95, 95, 95, 255}}}},
        {"c0 > c1: mixed channels", 0xF81F, 0x07E0,
         {{{255, 0, 255, 255}, {0, 255, 0, 255}, {159, 95, 159, 255}, {95, 159, 95, 255}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // First row of every sub-block: indices 0, 1, 2, 3 from the left.
        const std::vector<uint8_t> out = decode(14, 8, 8, cmpr_tile(c.c0, c.c1, 0b00011011));
        // The right-hand sub-block repeats the left one, hence x % 4, and row 4 is the first row
        // of the lower pair.
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(texel_at(out, 8, x, 0), c.want[x % 4]) << "x " << x;
            EXPECT_EQ(texel_at(out, 8, x, 4), c.want[x % 4]) << "x " << x;
            EXPECT_EQ(texel_at(out, 8, x, 1), c.want[0]) << "x " << x;   // rows of index 0
        }
    }
}

TEST(GxtexCmpr, SubBlockOrder) {
    // Four sub-blocks, each a single colour: top-left, top-right, bottom-left, bottom-right.
    const uint16_t colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::vector<uint8_t> tile(32, 0);
    for (int s = 0; s < 4; ++s) {
        // Both colours of a sub-block are equal and all indices are 0, so it decodes to one opaque
        // colour and only its position is tested.
        tile[8 * s] = tile[8 * s + 2] = uint8_t(colors[s] >> 8);
        tile[8 * s + 1] = tile[8 * s + 3] = uint8_t(colors[s]);
    }
    const std::vector<uint8_t> out = decode(14, 8, 8, tile);
    EXPECT_EQ(texel_at(out, 8, 3, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(texel_at(out, 8, 4, 0), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(texel_at(out, 8, 0, 4), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(texel_at(out, 8, 7, 7), (Rgba{255, 255, 255, 255}));
}

// ---- What decodes nothing ----

TEST(GxtexDecode, UnknownFormatsWriteNothing) {
    // Sized by the 4 x 4 block rule that gxtex_size applies to unknown formats: 16 blocks, 512
    // bytes.
    const std::vector<uint8_t> source = random_bytes(gxtex_size(7, 16, 16), 3);
    for (uint32_t f : {7u, 11u, 12u, 13u, 15u, 16u, 255u}) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> out = decode(f, 16, 16, source);
        for (uint8_t b : out) ASSERT_EQ(b, kGuardByte);
    }
}

TEST(GxtexDecode, EmptySizesWriteNothing) {
    const std::vector<uint8_t> source = random_bytes(64, 4);
    const struct { int width, height; } sizes[] = {{0, 4}, {4, 0}, {0, 0}, {-1, 4}, {4, -8}};
    for (uint32_t f : {0u, 1u, 6u, 9u, 14u})
        for (const auto& s : sizes) {
            // The buffer holds guard bytes only, so even a single texel written at its start is
            // noticed.
            std::vector<uint8_t> out(kGuard, kGuardByte);
            // 512 bytes are 256 entries, enough for format 9, the one palette format in this list.
            std::vector<uint8_t> palette(512, 0x11);
            gxtex_decode(f, s.width, s.height, source.data(), out.data(), palette.data(), 1);
            for (uint8_t b : out) ASSERT_EQ(b, kGuardByte) << f << " " << s.width << "x" << s.height;
        }
}

}  // namespace
