// Writes the boot-ROM font files the runtime copies into the IPL ROM image
// (font_western.bin at 0x1FCF00, font_japanese.bin at 0x1AFF00), drawn from a
// TrueType face with FreeType.
//
// File format (all numbers big-endian):
//   0x00  "PBFN"
//   0x04  u16 first character code
//   0x06  u16 glyph count (codes first .. first + count - 1)
//   0x08  u8 cell width (8), u8 cell height (16), u8 encoding (0 Windows-1252 /
//         Latin-1, 1 Shift-JIS single bytes), u8 bits per pixel (1)
//   0x0C  u32 offset of the glyph data (0x10)
//   0x10  glyphs in code order, one byte per row, top row first, the most
//         significant bit the leftmost pixel
// The western file holds codes 0x20-0xFF; the Japanese one 0x20-0x7E and the
// half-width katakana 0xA1-0xDF (blank where the face has no glyph). Both fit
// the ROM areas the runtime fills (0x3100 and 0x50100 bytes).
//
// Usage: make_fonts FACE.ttf OUTPUT_DIR...
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kCellW = 8, kCellH = 16;

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = uint8_t(v >> 8); b[at + 1] = uint8_t(v); }

// One cell: the glyph rendered in monochrome at the cell's height, placed on a shared baseline.
void draw(FT_Face face, uint32_t unicode, uint8_t* cell) {
    FT_UInt index = FT_Get_Char_Index(face, unicode);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return;
    const FT_Bitmap& bm = face->glyph->bitmap;
    int baseline = 12;
    int top = baseline - face->glyph->bitmap_top, left = face->glyph->bitmap_left;
    for (unsigned y = 0; y < bm.rows; ++y) {
        for (unsigned x = 0; x < bm.width; ++x) {
            if (!(bm.buffer[y * bm.pitch + x / 8] & (0x80 >> (x % 8)))) continue;
            int cx = left + int(x), cy = top + int(y);
            if (cx >= 0 && cx < kCellW && cy >= 0 && cy < kCellH) cell[cy] |= uint8_t(0x80 >> cx);
        }
    }
}

std::vector<uint8_t> font_file(FT_Face face, uint16_t first, uint16_t count, uint8_t encoding,
                               uint32_t (*to_unicode)(uint32_t)) {
    std::vector<uint8_t> b(0x10 + size_t(count) * kCellH, 0);
    b[0] = 'P'; b[1] = 'B'; b[2] = 'F'; b[3] = 'N';
    put16(b, 4, first);
    put16(b, 6, count);
    b[8] = kCellW; b[9] = kCellH; b[10] = encoding; b[11] = 1;
    put16(b, 0x0C, 0);
    put16(b, 0x0E, 0x10);
    for (uint32_t i = 0; i < count; ++i) draw(face, to_unicode(first + i), &b[0x10 + i * kCellH]);
    return b;
}

uint32_t latin1(uint32_t c) { return c; }
// Shift-JIS single bytes: ASCII, then half-width katakana.
uint32_t sjis_single(uint32_t c) { return c >= 0xA1 && c <= 0xDF ? 0xFF61 + (c - 0xA1) : c < 0x7F ? c : 0; }

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_fonts FACE.ttf OUTPUT_DIR...\n");
        return 2;
    }
    FT_Library ft;
    FT_Face face;
    if (FT_Init_FreeType(&ft) != 0 || FT_New_Face(ft, argv[1], 0, &face) != 0) {
        std::fprintf(stderr, "make_fonts: cannot load %s\n", argv[1]);
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, 13);
    std::vector<uint8_t> western = font_file(face, 0x20, 0xE0, 0, latin1);
    std::vector<uint8_t> japanese = font_file(face, 0x20, 0xC0, 1, sjis_single);
    FT_Done_Face(face);
    FT_Done_FreeType(ft);
    for (int i = 2; i < argc; ++i) {
        std::filesystem::create_directories(argv[i]);
        std::string dir = argv[i];
        if (!write(dir + "/font_western.bin", western) || !write(dir + "/font_japanese.bin", japanese)) {
            std::fprintf(stderr, "make_fonts: cannot write the fonts into %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
