// The scene's flat effects and its last picture: the alpha-tested bar, the
// panel whose texture an indirect stage pushes about, the floor's fog, and
// the frame the CPU writes into a frame buffer of its own.
#include <cmath>
#include <cstring>

#include "demo/demo_gx.h"

namespace {

uint32_t float_bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// A quad of the pictures' RGBA8 format from (x0, y0) to (x1, y1), its
// left corners with colour `left`, its right ones with `right`.
void flat_quad(PPCContext& ctx, uint32_t return_address, float x0, float y0, float x1, float y1, uint32_t left,
               uint32_t right) {
    ctx.gpr[3] = DEMO_GX_QUADS | DEMO_FMT_FLOAT_RGBA8;
    ctx.gpr[4] = 4;
    demo_bl(ctx, return_address, demo_gx_begin);
    demo_picture_vertex(DEMO_FMT_FLOAT_RGBA8, {x0, y0, 0, 0}, left);
    demo_picture_vertex(DEMO_FMT_FLOAT_RGBA8, {x1, y0, 1, 0}, right);
    demo_picture_vertex(DEMO_FMT_FLOAT_RGBA8, {x1, y1, 1, 1}, right);
    demo_picture_vertex(DEMO_FMT_FLOAT_RGBA8, {x0, y1, 0, 1}, left);
}

void send_bp(PPCContext& ctx, uint32_t return_address, const uint32_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        ctx.gpr[3] = words[i];
        demo_bl(ctx, return_address, demo_gx_bp);
    }
}

}  // namespace

// The bar: the rasterised colour alone, alpha rising from left to right;
// without blending, the alpha test alone decides which half is drawn.
void demo_draw_bar(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[3] = DEMO_CHAN_VERTEX;
    demo_bl(ctx, A_draw_bar + 0x14, demo_gx_set_channel);
    ctx.gpr[3] = 1;
    ctx.gpr[4] = 0;
    demo_bl(ctx, A_draw_bar + 0x20, demo_gx_set_tev);
    const uint32_t state[] = {
        DEMO_BP_BLEND << 24 | DEMO_BLEND_NONE,
        DEMO_BP_ALPHA_COMPARE << 24 | demo_alpha_compare(DEMO_ALPHA_GREATER, DEMO_BAR_ALPHA_REF, DEMO_ALPHA_ALWAYS, 0),
        DEMO_BP_TEV_ORDER << 24 | demo_tev_order(0, false, DEMO_CHANNEL_COLOUR0),
        DEMO_BP_TEV_COLOUR_ENV << 24 | demo_tev_colour(DEMO_CC_ZERO, DEMO_CC_ZERO, DEMO_CC_ZERO, DEMO_CC_RASC),
        DEMO_BP_TEV_ALPHA_ENV << 24 | demo_tev_alpha(DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_RASA),
        DEMO_BP_KONST_SEL << 24 | DEMO_SWAP_RG,
        (DEMO_BP_KONST_SEL + 1) << 24 | DEMO_SWAP_BA,
    };
    send_bp(ctx, A_draw_bar + 0x60, state, sizeof state / 4);
    flat_quad(ctx, A_draw_bar + 0x90, DEMO_BAR_X0, DEMO_BAR_Y0, DEMO_BAR_X1, DEMO_BAR_Y1, DEMO_BAR_RGB << 8,
              DEMO_BAR_RGB << 8 | 0xFF);
    ctx.gpr[3] = DEMO_BP_ALPHA_COMPARE << 24 | demo_alpha_compare(DEMO_ALPHA_ALWAYS, 0, DEMO_ALPHA_ALWAYS, 0);
    demo_bl(ctx, A_draw_bar + 0xE0, demo_gx_bp);
    demo_leave(ctx, 0x10);
}

// r3 = frame number. The panel: one TEV stage showing the checker on map
// 1, its coordinates offset by indirect stage 0, which reads the rings on map
// 2 through the same coordinates and indirect matrix 0 (s from the rings'
// alpha, t from their blue, both biased to signed); the matrix's strength
// swells and ebbs with the frames.
void demo_draw_ripple(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[3] = DEMO_CHAN_VERTEX;
    demo_bl(ctx, A_draw_ripple + 0x1C, demo_gx_set_channel);
    ctx.gpr[3] = 1;
    ctx.gpr[4] = 1;
    demo_bl(ctx, A_draw_ripple + 0x28, demo_gx_set_tev);
    ctx.gpr[3] = 2;
    ctx.gpr[4] = DEMO_RIPPLE_BUMPS;
    ctx.gpr[5] = 1 | 1 << 2;
    demo_bl(ctx, A_draw_ripple + 0x38, demo_gx_load_texture);
    // Loaded last, so texture coordinate 0 takes the checker's size.
    ctx.gpr[3] = 1;
    ctx.gpr[4] = DEMO_RIPPLE_TEXTURE;
    ctx.gpr[5] = 1 | 1 << 2;
    demo_bl(ctx, A_draw_ripple + 0x48, demo_gx_load_texture);
    // Matrix entries are signed 11-bit; the scale exponent 12 (0 | 3 << 2 | 0 << 4) divides by 2^5.
    const uint32_t strength = 300 + ctx.gpr[31] * 40 % 600;
    const uint32_t state[] = {
        DEMO_BP_GENMODE << 24 | demo_genmode(1, 1, 0, 1),
        DEMO_BP_BLEND << 24 | DEMO_BLEND_NONE,
        DEMO_BP_IND_REFS << 24 | 0u << 3 | 2u,
        DEMO_BP_IND_SCALE << 24,
        DEMO_BP_IND_MTX << 24 | strength,
        (DEMO_BP_IND_MTX + 1) << 24 | 3u << 22 | strength << 11,
        (DEMO_BP_IND_MTX + 2) << 24,
        // Stage 0 reads indirect stage 0, 8-bit offsets biased on s and t, through matrix 0.
        DEMO_BP_IND_CMD << 24 | 0x30 | 1u << 9,
        DEMO_BP_TEV_ORDER << 24 | demo_tev_order(1, true, DEMO_CHANNEL_COLOUR0),
        DEMO_BP_TEV_COLOUR_ENV << 24 | demo_tev_colour(DEMO_CC_ZERO, DEMO_CC_ZERO, DEMO_CC_ZERO, DEMO_CC_TEXC),
        DEMO_BP_TEV_ALPHA_ENV << 24 | demo_tev_alpha(DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_TEXA),
        DEMO_BP_KONST_SEL << 24 | DEMO_SWAP_RG,
        (DEMO_BP_KONST_SEL + 1) << 24 | DEMO_SWAP_BA,
    };
    send_bp(ctx, A_draw_ripple + 0xA0, state, sizeof state / 4);
    flat_quad(ctx, A_draw_ripple + 0xD0, DEMO_RIPPLE_X0, DEMO_RIPPLE_Y0, DEMO_RIPPLE_X1, DEMO_RIPPLE_Y1,
              0xFFFFFFFF, 0xFFFFFFFF);
    // The next draws have no indirect stage: their stages' commands are cleared by set_tev.
    ctx.gpr[3] = DEMO_BP_IND_CMD << 24;
    demo_bl(ctx, A_draw_ripple + 0x120, demo_gx_bp);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// r3 = 1: linear fog for the perspective projection, from DEMO_FOG_START to
// DEMO_FOG_END units from the eye, towards DEMO_FOG_RGB; 0: no fog. The
// hardware's fog value is A / (B - depth) - C with depth 0..1 over the
// viewport; B goes as a 24-bit magnitude with a shift of 1 (so A is halved),
// A and C as the top 20 bits of their floats.
void demo_scene_fog(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    if (ctx.gpr[3] == 0) {
        ctx.gpr[3] = DEMO_BP_FOG_TYPE << 24;
        demo_bl(ctx, A_scene_fog + 0x18, demo_gx_bp);
        demo_leave(ctx, 0x10);
        return;
    }
    const float n = DEMO_NEAR, f = DEMO_FAR, span = DEMO_FOG_END - DEMO_FOG_START;
    const float a = f * n / ((f - n) * span), b = f / (f - n), c = DEMO_FOG_START / span;
    const uint32_t state[] = {
        DEMO_BP_FOG_A << 24 | float_bits(a / 2) >> 12,
        DEMO_BP_FOG_B_MAG << 24 | uint32_t(std::lround(double(b) * (1 << 23))),
        DEMO_BP_FOG_B_SHIFT << 24 | 1u,
        DEMO_BP_FOG_COLOUR << 24 | DEMO_FOG_RGB,
        DEMO_BP_FOG_RANGE << 24,
        DEMO_BP_FOG_TYPE << 24 | 2u << 21 | float_bits(c) >> 12,
    };
    send_bp(ctx, A_scene_fog + 0x60, state, sizeof state / 4);
    demo_leave(ctx, 0x10);
}

// The CPU's own picture: kDemoCpuBars written line by line into DEMO_CPU_XFB
// in the video interface's YUV layout, shown for DEMO_CPU_FRAME_FIELDS fields,
// then the video interface goes back to DEMO_XFB. Nothing draws meanwhile, so
// what the window shows is converted from guest memory.
void demo_cpu_frame(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    for (ctx.gpr[31] = 0; ctx.gpr[31] < DEMO_CPU_XFB_LINES; ++ctx.gpr[31]) {
        demo_poll(ctx);
        const uint32_t line = DEMO_CPU_XFB + ctx.gpr[31] * DEMO_EFB_W * 2;
        for (uint32_t x = 0; x < DEMO_EFB_W; x += 2) {
            const DemoYuv& c = kDemoCpuBars[x / (DEMO_EFB_W / 4)];
            demo_w32(line + x * 2, uint32_t(c.y) << 24 | uint32_t(c.u) << 16 | uint32_t(c.y) << 8 | c.v);
        }
    }
    ppc_io_write(DEMO_VI_TFBL, DEMO_VI_FB_PAGES | (DEMO_CPU_XFB & 0x01FFFFFF) >> 5, 4);
    for (ctx.gpr[31] = 0; ctx.gpr[31] < DEMO_CPU_FRAME_FIELDS; ++ctx.gpr[31])
        demo_bl(ctx, A_cpu_frame + 0x90, demo_wait_retrace);
    ppc_io_write(DEMO_VI_TFBL, DEMO_VI_FB_PAGES | (DEMO_XFB & 0x01FFFFFF) >> 5, 4);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}
