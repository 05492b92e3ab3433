// The button prompts over the scene: the A button and, until the player
// skips, the skip-cutscene sentence, each texel for pixel from the pictures
// the disc builder laid out. Z pressed while the sentence shows skips it (a
// host may turn its Start into Z while the game shows that prompt).
#include "demo/demo_gx.h"

namespace {

constexpr uint32_t PAD_Z = 0x0010, NO_PAD = 0x80000000;

// r3 = texture address, r4 = width, r5 = height, r6 = x, r7 = y: one RGBA8
// picture on map 0, unfiltered, its alpha blended.
void prompt_quad(PPCContext& ctx, uint32_t return_address) {
    const uint32_t image = ctx.gpr[3], w = ctx.gpr[4], h = ctx.gpr[5];
    const float x0 = float(ctx.gpr[6]), y0 = float(ctx.gpr[7]), x1 = x0 + float(w), y1 = y0 + float(h);
    const uint32_t state[] = {
        DEMO_BP_TEX_MODE0 << 24,
        DEMO_BP_TEX_MODE1 << 24,
        DEMO_BP_TEX_IMAGE0 << 24 | uint32_t(DEMO_TF_RGBA8) << 20 | (h - 1) << 10 | (w - 1),
        DEMO_BP_TEX_IMAGE1 << 24 | 3u << 18 | 3u << 15,
        DEMO_BP_TEX_IMAGE2 << 24 | 3u << 18 | 3u << 15 | 0x200,
        DEMO_BP_TEX_IMAGE3 << 24 | demo_phys(image) >> 5,
        DEMO_BP_SSIZE << 24 | (w - 1),
        DEMO_BP_TSIZE << 24 | (h - 1),
    };
    for (uint32_t v : state) {
        ctx.gpr[3] = v;
        demo_bl(ctx, return_address, demo_gx_bp);
    }
    ctx.gpr[3] = DEMO_GX_QUADS | DEMO_FMT_FLOAT_RGBA8;
    ctx.gpr[4] = 4;
    demo_bl(ctx, return_address + 0x10, demo_gx_begin);
    const DemoCorner quad[] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (const DemoCorner& c : quad) demo_picture_vertex(DEMO_FMT_FLOAT_RGBA8, c, 0xFFFFFFFF);
}

}  // namespace

// Once a frame, after the flat pictures (screen matrix, picture vertices).
void demo_draw_prompts(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    // Z newly pressed on port 0 while the sentence shows.
    const uint32_t w0 = demo_r32(DEMO_G_PAD_WORDS);
    const uint32_t z = !(w0 & NO_PAD) && (w0 >> 16 & PAD_Z) ? 1 : 0;
    if (z && !demo_r32(DEMO_G_PROMPT_Z) && demo_r32(DEMO_G_PROMPT_UP)) {
        demo_w32(DEMO_G_PROMPT_UP, 0);
        ctx.gpr[3] = demo_str(DemoStr::skipped);
        demo_bl(ctx, A_draw_prompts + 0x30, demo_OSReport);
    }
    demo_w32(DEMO_G_PROMPT_Z, z);

    ctx.gpr[3] = 1;
    ctx.gpr[4] = 1;
    demo_bl(ctx, A_draw_prompts + 0x40, demo_gx_set_tev);
    const uint32_t state[] = {
        DEMO_BP_BLEND << 24 | DEMO_BLEND_ALPHA,
        DEMO_BP_TEV_ORDER << 24 | demo_tev_order(0, true, DEMO_CHANNEL_COLOUR0),
        DEMO_BP_TEV_COLOUR_ENV << 24 | demo_tev_colour(DEMO_CC_ZERO, DEMO_CC_ZERO, DEMO_CC_ZERO, DEMO_CC_TEXC),
        DEMO_BP_TEV_ALPHA_ENV << 24 | demo_tev_alpha(DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_TEXA),
    };
    for (uint32_t v : state) {
        ctx.gpr[3] = v;
        demo_bl(ctx, A_draw_prompts + 0x60, demo_gx_bp);
    }
    ctx.gpr[3] = DEMO_PROMPT_ICON;
    ctx.gpr[4] = DEMO_PROMPT_ICON_W;
    ctx.gpr[5] = DEMO_PROMPT_ICON_H;
    ctx.gpr[6] = DEMO_PROMPT_ICON_X;
    ctx.gpr[7] = DEMO_PROMPT_ICON_Y;
    prompt_quad(ctx, A_draw_prompts + 0x80);
    if (demo_r32(DEMO_G_PROMPT_UP)) {
        ctx.gpr[3] = DEMO_PROMPT_SKIP;
        ctx.gpr[4] = DEMO_PROMPT_SKIP_W;
        ctx.gpr[5] = DEMO_PROMPT_SKIP_H;
        ctx.gpr[6] = DEMO_PROMPT_SKIP_X;
        ctx.gpr[7] = DEMO_PROMPT_SKIP_Y;
        prompt_quad(ctx, A_draw_prompts + 0xC0);
    }
    demo_leave(ctx, 0x10);
}
