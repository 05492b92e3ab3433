// The scene's textures, encoded once at start from their pictures into the
// graphics hardware's tiled formats: blocks left to right and top to bottom,
// texels row by row inside a block, edge blocks padded with the edge texels.
#include <utility>

#include "demo/demo_gx.h"

namespace {

// Locals of demo_tex_encode, in its frame: 16 texels for a CMPR sub-block.
constexpr uint32_t kTexels = 0x10;
constexpr uint32_t kEncodeFrame = 0x60;

struct Level {
    uint32_t pattern, width, height;
};

// The picture's texel at (x, y), clamped into the level.
uint32_t texel(PPCContext& ctx, const Level& l, uint32_t x, uint32_t y) {
    ctx.gpr[3] = l.pattern;
    ctx.gpr[4] = x < l.width ? x : l.width - 1;
    ctx.gpr[5] = y < l.height ? y : l.height - 1;
    ctx.gpr[6] = l.width << 16 | l.height;
    demo_bl(ctx, A_tex_encode + 0x9C, demo_tex_texel);
    return ctx.gpr[3];
}

uint32_t red(uint32_t c) { return c >> 24; }
uint32_t green(uint32_t c) { return c >> 16 & 0xFF; }
uint32_t blue(uint32_t c) { return c >> 8 & 0xFF; }
uint32_t alpha(uint32_t c) { return c & 0xFF; }

uint32_t rgb565(uint32_t c) { return (red(c) >> 3) << 11 | (green(c) >> 2) << 5 | blue(c) >> 3; }

// Opaque texels keep 5 bits a channel; the others 4 bits and 3 bits of alpha.
uint32_t rgb5a3(uint32_t c) {
    if (alpha(c) >= 0xE0) return 0x8000 | (red(c) >> 3) << 10 | (green(c) >> 3) << 5 | blue(c) >> 3;
    return (alpha(c) >> 5) << 12 | (red(c) >> 4) << 8 | (green(c) >> 4) << 4 | blue(c) >> 4;
}

// One block of format f whose top-left texel is (x0, y0), written at `at`.
void encode_block(PPCContext& ctx, uint32_t f, const Level& l, uint32_t x0, uint32_t y0, uint32_t at) {
    const uint32_t bw = demo_tex_block_w(uint8_t(f)), bh = demo_tex_block_h(uint8_t(f));
    if (f == DEMO_TF_CMPR) {
        // Four 4 x 4 sub-blocks: top left, top right, bottom left, bottom right.
        for (uint32_t sub = 0; sub < 4; ++sub) {
            for (uint32_t t = 0; t < 16; ++t)
                demo_w32(ctx.gpr[1] + kTexels + 4 * t, texel(ctx, l, x0 + (sub & 1) * 4 + t % 4, y0 + (sub >> 1) * 4 + t / 4));
            ctx.gpr[3] = at + 8 * sub;
            ctx.gpr[4] = ctx.gpr[1] + kTexels;
            demo_bl(ctx, A_tex_encode + 0x150, demo_tex_cmpr_block);
        }
        return;
    }
    for (uint32_t t = 0; t < bw * bh; ++t) {
        const uint32_t c = texel(ctx, l, x0 + t % bw, y0 + t / bw);
        switch (f) {
        case DEMO_TF_I4:
        case DEMO_TF_CI4: {
            const uint32_t v = f == DEMO_TF_I4 ? red(c) >> 4 : c & 0xF;
            const uint32_t b = at + t / 2;
            demo_w8(b, uint8_t(t % 2 ? (demo_r8(b) & 0xF0) | v : v << 4));
            break;
        }
        case DEMO_TF_I8: demo_w8(at + t, uint8_t(red(c))); break;
        case DEMO_TF_CI8: demo_w8(at + t, uint8_t(c)); break;
        case DEMO_TF_IA4: demo_w8(at + t, uint8_t((alpha(c) & 0xF0) | red(c) >> 4)); break;
        case DEMO_TF_IA8: demo_w16(at + 2 * t, uint16_t(alpha(c) << 8 | red(c))); break;
        case DEMO_TF_RGB565: demo_w16(at + 2 * t, uint16_t(rgb565(c))); break;
        case DEMO_TF_RGB5A3: demo_w16(at + 2 * t, uint16_t(rgb5a3(c))); break;
        case DEMO_TF_CI14X2: demo_w16(at + 2 * t, uint16_t(c & 0x3FFF)); break;
        case DEMO_TF_RGBA8:
            // Alpha and red of the 16 texels first, then green and blue.
            demo_w16(at + 2 * t, uint16_t(alpha(c) << 8 | red(c)));
            demo_w16(at + 32 + 2 * t, uint16_t(green(c) << 8 | blue(c)));
            break;
        default: break;
        }
    }
}

}  // namespace

// Every texture of the table: its palette first, then its levels.
void demo_make_textures(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    for (ctx.gpr[31] = 0; ctx.gpr[31] < DEMO_TEXTURE_COUNT; ++ctx.gpr[31]) {
        demo_poll(ctx);
        ctx.gpr[3] = ctx.gpr[31];
        if (demo_r32(DEMO_TEXTURE_TABLE + ctx.gpr[31] * DEMO_TEXTURE_ENTRY + DEMO_TEX_PALETTE) != 0)
            demo_bl(ctx, A_make_textures + 0x3C, demo_tex_palette);
        ctx.gpr[3] = ctx.gpr[31];
        demo_bl(ctx, A_make_textures + 0x48, demo_tex_encode);
    }
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// r3 = row of the texture table. Each level follows the one before, half its
// size and never below one texel, drawn afresh at that size.
void demo_tex_encode(PPCContext& ctx) {
    demo_enter(ctx, kEncodeFrame);
    demo_save_gprs(ctx, 28, 0x50);
    const uint32_t row = DEMO_TEXTURE_TABLE + ctx.gpr[3] * DEMO_TEXTURE_ENTRY;
    const uint32_t f = demo_r8(row + DEMO_TEX_FORMAT);
    ctx.gpr[31] = demo_r32(row + DEMO_TEX_IMAGE);
    for (ctx.gpr[30] = 0; ctx.gpr[30] < demo_r8(row + DEMO_TEX_LEVELS); ++ctx.gpr[30]) {
        const uint32_t w = demo_r16(row + DEMO_TEX_WIDTH) >> ctx.gpr[30], h = demo_r16(row + DEMO_TEX_HEIGHT) >> ctx.gpr[30];
        const Level l{demo_r8(row + DEMO_TEX_PATTERN), w ? w : 1, h ? h : 1};
        const uint32_t bw = demo_tex_block_w(uint8_t(f)), bh = demo_tex_block_h(uint8_t(f));
        for (ctx.gpr[29] = 0; ctx.gpr[29] < l.height; ctx.gpr[29] += bh) {
            for (ctx.gpr[28] = 0; ctx.gpr[28] < l.width; ctx.gpr[28] += bw) {
                encode_block(ctx, f, l, ctx.gpr[28], ctx.gpr[29], ctx.gpr[31]);
                ctx.gpr[31] += demo_tex_block_bytes(uint8_t(f));
            }
        }
    }
    demo_restore_gprs(ctx, 28, 0x50);
    demo_leave(ctx, kEncodeFrame);
}

// r3 = destination (8 bytes), r4 = 16 texels (big-endian RGBA words, row by
// row). The darkest and the brightest opaque texels become the two end
// colours. Without transparent texels the block takes the four-colour mode
// (first colour above the second); with some, the three-colour mode (first
// not above second), whose fourth index is transparent.
void demo_tex_cmpr_block(PPCContext& ctx) {
    uint32_t lo = 0, hi = 0, lo_y = ~0u, hi_y = 0;
    bool holes = false;
    for (uint32_t t = 0; t < 16; ++t) {
        const uint32_t c = demo_r32(ctx.gpr[4] + 4 * t);
        if (alpha(c) < 0x80) {
            holes = true;
            continue;
        }
        const uint32_t y = 2 * red(c) + 5 * green(c) + blue(c);
        if (y < lo_y) lo_y = y, lo = c;
        if (y >= hi_y) hi_y = y, hi = c;
    }
    uint32_t c0 = rgb565(hi), c1 = rgb565(lo);
    if (holes ? c0 > c1 : c0 < c1) std::swap(c0, c1);
    // The colours the indices stand for, expanded back to 8 bits as they will be decoded.
    int pal[4][3];
    for (int k = 0; k < 2; ++k) {
        const uint32_t v = k ? c1 : c0;
        const uint32_t r5 = v >> 11, g6 = v >> 5 & 0x3F, b5 = v & 0x1F;
        pal[k][0] = int(r5 << 3 | r5 >> 2), pal[k][1] = int(g6 << 2 | g6 >> 4), pal[k][2] = int(b5 << 3 | b5 >> 2);
    }
    const bool four = c0 > c1;
    for (int ch = 0; ch < 3; ++ch) {
        pal[2][ch] = four ? (5 * pal[0][ch] + 3 * pal[1][ch]) >> 3 : (pal[0][ch] + pal[1][ch]) >> 1;
        pal[3][ch] = four ? (3 * pal[0][ch] + 5 * pal[1][ch]) >> 3 : pal[2][ch];
    }
    demo_w16(ctx.gpr[3], uint16_t(c0));
    demo_w16(ctx.gpr[3] + 2, uint16_t(c1));
    for (uint32_t r = 0; r < 4; ++r) {
        uint32_t bits = 0;
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t c = demo_r32(ctx.gpr[4] + 4 * (4 * r + x));
            uint32_t best = 3;
            if (!holes || alpha(c) >= 0x80) {
                int best_d = 1 << 30;
                for (uint32_t k = 0; k < (four ? 4u : 3u); ++k) {
                    const int dr = int(red(c)) - pal[k][0], dg = int(green(c)) - pal[k][1], db = int(blue(c)) - pal[k][2];
                    const int d = dr * dr + dg * dg + db * db;
                    if (d < best_d) best_d = d, best = k;
                }
            }
            bits |= best << (6 - 2 * x);
        }
        demo_w8(ctx.gpr[3] + 4 + r, uint8_t(bits));
    }
}
