// The button prompts over the scene: the A button and, until the player
// skips, the skip-cutscene sentence, each texel for pixel from the pictures
// the disc builder laid out. Z pressed while the sentence shows skips it (a
// host may turn its Start into Z while the game shows that prompt).
#include "demo/demo_gx.h"

namespace {

constexpr uint32_t PAD_Z = 0x0010, NO_PAD = 0x80000000;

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
    ctx.gpr[3] = DEMO_BP_BLEND << 24 | DEMO_BLEND_ALPHA;
    demo_bl(ctx, A_draw_prompts + 0x48, demo_gx_bp);
    // Unfiltered: each texel lands on its pixel.
    const DemoShown icon{DEMO_PROMPT_ICON, DEMO_TF_RGBA8, DEMO_PROMPT_ICON_W, DEMO_PROMPT_ICON_H, 0,
                         float(DEMO_PROMPT_ICON_X), float(DEMO_PROMPT_ICON_Y)};
    const DemoShown skip{DEMO_PROMPT_SKIP, DEMO_TF_RGBA8, DEMO_PROMPT_SKIP_W, DEMO_PROMPT_SKIP_H, 0,
                         float(DEMO_PROMPT_SKIP_X), float(DEMO_PROMPT_SKIP_Y)};
    demo_texel_quad(ctx, A_draw_prompts + 0x60, icon);
    if (demo_r32(DEMO_G_PROMPT_UP)) demo_texel_quad(ctx, A_draw_prompts + 0xA0, skip);
    demo_leave(ctx, 0x10);
}
