/*
 * Decodes PNG button pictures to RGBA, cuts away their invisible border and scales them by
 * averaging areas. A picture with width 0 means that nothing usable was decoded, which callers
 * test before scaling. No state is kept between calls.
 */
#include "frontend/glyphs_picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>

namespace {

// Alpha up to this counts as empty, so a faint fringe does not widen the crop.
constexpr int k_visible_alpha = 8;

uint8_t to_byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

void crop_visible(const std::vector<uint8_t>& px, int w, int h, GlyphPicture& out) {
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] > k_visible_alpha) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    // Nothing visible: out keeps width 0 and glyphs_decode_png returns false.
    if (x1 < 0) return;
    out.w = x1 - x0 + 1;
    out.h = y1 - y0 + 1;
    out.rgba.resize(size_t(out.w) * size_t(out.h) * 4);
    for (int y = 0; y < out.h; ++y)
        std::copy_n(&px[(size_t(y0 + y) * size_t(w) + size_t(x0)) * 4], size_t(out.w) * 4,
                    &out.rgba[size_t(y) * size_t(out.w) * 4]);
}

}  // namespace

bool glyphs_decode_png(const uint8_t* bytes, size_t size, GlyphPicture& out) {
    out = GlyphPicture{};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) return false;
    // Button art is small; anything past this is no picture of ours.
    constexpr png_uint_32 k_max_side = 4096;
    // Checked before the pixel buffer is allocated, which caps it at 4096 x 4096 x 4 bytes, 64
    // MiB.
    if (image.width == 0 || image.height == 0 || image.width > k_max_side || image.height > k_max_side) {
        png_image_free(&image);
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    crop_visible(px, int(image.width), int(image.height), out);
    return out.w > 0;
}

// Each target pixel averages the source rectangle it covers, weighted by overlap. From 3 columns
// to 2, sx is 1.5, so the first target column takes source column 0 whole and half of column 1.
void glyphs_resample(const GlyphPicture& src, int tw, int th, uint8_t* dst) {
    const double sx = double(src.w) / tw, sy = double(src.h) / th;
    for (int y = 0; y < th; ++y) {
        const double fy0 = y * sy, fy1 = (y + 1) * sy;
        for (int x = 0; x < tw; ++x) {
            const double fx0 = x * sx, fx1 = (x + 1) * sx;
            double sw = 0, swa = 0, sc[3] = {0, 0, 0};
            for (int v = int(fy0); v < src.h && v < fy1; ++v) {
                const double oy = std::min(fy1, v + 1.0) - std::max(fy0, double(v));
                if (oy <= 0) continue;
                for (int u = int(fx0); u < src.w && u < fx1; ++u) {
                    const double ox = std::min(fx1, u + 1.0) - std::max(fx0, double(u));
                    if (ox <= 0) continue;
                    const uint8_t* p = &src.rgba[(size_t(v) * size_t(src.w) + size_t(u)) * 4];
                    // Colour is weighted by alpha too, so the hidden colour of transparent pixels
                    // does not bleed into the edges.
                    const double wgt = ox * oy, wa = wgt * p[3] / 255.0;
                    sw += wgt;
                    swa += wa;
                    for (int c = 0; c < 3; ++c) sc[c] += wa * p[c];
                }
            }
            // Avoids dividing by almost nothing. The target pixel is left unwritten, so dst must
            // come in zeroed to be transparent there.
            if (swa <= 0.0001) continue;
            uint8_t* d = dst + (size_t(y) * size_t(tw) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c) d[c] = to_byte(sc[c] / swa);
            d[3] = to_byte(255 * swa / sw);
        }
    }
}
