// The pictures the scene's textures hold, drawn texel by texel, and the
// palettes of the colour-indexed ones.
#include <algorithm>
#include <cmath>

#include "demo/demo_gx.h"

namespace {

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r << 24 | g << 16 | b << 8 | a; }
uint32_t grey(uint32_t v, uint32_t a) { return rgba(v, v, v, a); }

float distance(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return std::hypot(float(x) + 0.5f - float(w) / 2, float(y) + 0.5f - float(h) / 2);
}

uint32_t ring(float d) { return uint32_t(std::lround(128 + 127 * std::cos(d * 1.3f))); }

// A colour wheel, entry k of n, each channel 0..255.
void hue(uint32_t k, uint32_t n, uint32_t out[3]) {
    const float t = 6.2831853f * float(k) / float(n);
    out[0] = uint32_t(std::lround(127.5f + 127.5f * std::cos(t)));
    out[1] = uint32_t(std::lround(127.5f + 127.5f * std::cos(t - 2.0943951f)));
    out[2] = uint32_t(std::lround(127.5f + 127.5f * std::cos(t + 2.0943951f)));
}

}  // namespace

// r3 = DemoPattern, r4 = x, r5 = y, r6 = width << 16 | height of the level.
// Returns the texel as R << 24 | G << 16 | B << 8 | A, or for the CI patterns
// its palette index. Intensity patterns are grey (R = G = B).
void demo_tex_texel(PPCContext& ctx) {
    const uint32_t x = ctx.gpr[4], y = ctx.gpr[5], w = ctx.gpr[6] >> 16, h = ctx.gpr[6] & 0xFFFF;
    const uint32_t right = w > 1 ? w - 1 : 1, bottom = h > 1 ? h - 1 : 1;
    switch (ctx.gpr[3]) {
    case DEMO_PAT_RINGS: ctx.gpr[3] = grey(ring(distance(x, y, w, h)), 0xFF); break;
    case DEMO_PAT_GRADIENT: ctx.gpr[3] = grey((x + y) * 255 / (right + bottom), 0xFF); break;
    case DEMO_PAT_CHECKER_ALPHA:
        ctx.gpr[3] = ((x / 4 + y / 4) & 1) ? grey(0x40, 0x60) : grey(0xE0, 0xFF);
        break;
    case DEMO_PAT_RINGS_ALPHA: {
        const float d = distance(x, y, w, h);
        ctx.gpr[3] = grey(ring(d), std::min(255u, uint32_t(d * 510 / float(w))));
        break;
    }
    case DEMO_PAT_COLOURS: ctx.gpr[3] = rgba(x * 255 / right, y * 255 / bottom, 0x80, 0xFF); break;
    case DEMO_PAT_GLASS:
        // Opaque on the left; on the right alpha stays below 224, where RGB5A3
        // keeps 3 bits of alpha.
        ctx.gpr[3] = rgba(0x20 + x * 0xC0 / right, 0x80, 0xFF - y * 0xC0 / bottom,
                          x < w / 2 ? 0xFF : 0x30 + y * 0x90 / bottom);
        break;
    case DEMO_PAT_CHECKER: {
        const uint32_t cell = w >= 8 ? w / 4 : 1;
        ctx.gpr[3] = ((x / cell + y / cell) & 1) ? rgba(0xC0, 0x30, 0x30, 0xFF) : rgba(0xF0, 0xE8, 0xD0, 0xFF);
        break;
    }
    case DEMO_PAT_STRIPES_CI: ctx.gpr[3] = (x + y) / 3 % 16; break;
    case DEMO_PAT_RINGS_CI: ctx.gpr[3] = uint32_t(distance(x, y, w, h) * 24) & 0xFF; break;
    case DEMO_PAT_FIELD_CI: ctx.gpr[3] = (y * 51 + x * 7) & 0x3FF; break;
    case DEMO_PAT_HOLES: {
        // Every other 4 x 4 block has a third of its texels transparent.
        const bool holes = (x / 4 + y / 4) & 1;
        ctx.gpr[3] = rgba(x * 255 / right, y * 255 / bottom, 0x60, holes && (x + y) % 3 == 0 ? 0 : 0xFF);
        break;
    }
    default: ctx.gpr[3] = 0; break;
    }
}

// r3 = row of the texture table. Writes the row's palette, big-endian
// entries in its palette format: RGB565 round the colour wheel; RGB5A3 the
// wheel opaque, then again translucent; IA8 an intensity ramp, alpha falling
// in steps of 128 entries.
void demo_tex_palette(PPCContext& ctx) {
    const uint32_t row = DEMO_TEXTURE_TABLE + ctx.gpr[3] * DEMO_TEXTURE_ENTRY;
    const uint32_t at = demo_r32(row + DEMO_TEX_PALETTE), n = demo_r16(row + DEMO_TEX_TLUT_ENTRIES);
    const uint32_t format = demo_r8(row + DEMO_TEX_TLUT_FORMAT);
    for (ctx.gpr[5] = 0; ctx.gpr[5] < n; ++ctx.gpr[5]) {
        const uint32_t k = ctx.gpr[5];
        uint32_t c[3];
        hue(k, n, c);
        uint32_t entry = 0;
        if (format == DEMO_TLUT_RGB565) {
            entry = (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3;
        } else if (format == DEMO_TLUT_RGB5A3) {
            entry = k < n / 2 ? 0x8000 | (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3
                              : (k * 8 / n - 4 + 2) << 12 | (c[0] >> 4) << 8 | (c[1] >> 4) << 4 | c[2] >> 4;
        } else {
            entry = (0xFF - (k / 128) * 0x18) << 8 | k * 255 / (n - 1);
        }
        demo_w16(at + 2 * k, uint16_t(entry));
    }
}
