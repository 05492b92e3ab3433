// Button pictures for the prompt glyphs: PNG decoding cropped to what is
// visible, and the box resampler that scales them into a texture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GlyphPicture {
    int w = 0, h = 0;              // 0 x 0: missing or fully transparent
    std::vector<uint8_t> rgba;     // w x h, rows top to bottom
};

// Decodes a PNG file's bytes as RGBA8 and crops it to the smallest rectangle
// holding every pixel with alpha above 8. False (and an empty picture) for
// bytes that are no PNG, or a picture with no such pixel.
bool glyphs_decode_png(const uint8_t* bytes, size_t size, GlyphPicture& out);

// Box filter weighted by alpha from src to tw x th (both at least 1). Target
// pixels no visible source pixel covers stay at dst's value, so dst is
// tw x th RGBA8 on entry.
void glyphs_resample(const GlyphPicture& src, int tw, int th, uint8_t* dst);
