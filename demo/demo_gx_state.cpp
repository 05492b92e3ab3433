// The demo's graphics library, state side: viewport and scissor, the current
// matrices, the vertex descriptor, the lighting channel, the TEV's generation
// mode, and binding a texture from the texture table to a map.
#include "demo/demo_gx.h"

// The whole 640 x 480 frame buffer, depth 0..1, in the hardware's offset coordinates.
void demo_gx_set_viewport(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    demo_wgp8(DEMO_GX_LOAD_XF);
    demo_wgp32(5u << 16 | DEMO_XF_VIEWPORT);
    demo_wgpf(DEMO_EFB_W / 2.0f);
    demo_wgpf(-(DEMO_EFB_H / 2.0f));
    demo_wgpf(16777215.0f);
    demo_wgpf(DEMO_GX_ORIGIN + DEMO_EFB_W / 2.0f);
    demo_wgpf(DEMO_GX_ORIGIN + DEMO_EFB_H / 2.0f);
    demo_wgpf(16777215.0f);
    ctx.gpr[3] = DEMO_BP_SCISSOR_TL << 24 | DEMO_GX_ORIGIN << 12 | DEMO_GX_ORIGIN;
    demo_bl(ctx, A_gx_set_viewport + 0x6C, demo_gx_bp);
    ctx.gpr[3] = DEMO_BP_SCISSOR_BR << 24 | (DEMO_GX_ORIGIN + DEMO_EFB_W - 1) << 12 | (DEMO_GX_ORIGIN + DEMO_EFB_H - 1);
    demo_bl(ctx, A_gx_set_viewport + 0x80, demo_gx_bp);
    ctx.gpr[3] = DEMO_BP_SCISSOR_OFFSET << 24 | (DEMO_GX_ORIGIN / 2) << 10 | DEMO_GX_ORIGIN / 2;
    demo_bl(ctx, A_gx_set_viewport + 0x8C, demo_gx_bp);
    demo_leave(ctx, 0x10);
}

// r3 = matrix slot, r4 = its position matrix (3 x 4) or 0 when already loaded,
// r5 = its normal matrix (3 x 3) or 0. Makes the slot current, with the
// identity texture matrix for every coordinate.
void demo_gx_set_matrix(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[30] = ctx.gpr[5];
    if (ctx.gpr[4] != 0) {
        ctx.gpr[3] = demo_pos_xf(ctx.gpr[31]);
        ctx.gpr[5] = ctx.gpr[4];
        ctx.gpr[4] = 12;
        demo_bl(ctx, A_gx_set_matrix + 0x2C, demo_gx_xf);
    }
    if (ctx.gpr[30] != 0) {
        ctx.gpr[3] = demo_nrm_xf(ctx.gpr[31]);
        ctx.gpr[4] = 9;
        ctx.gpr[5] = ctx.gpr[30];
        demo_bl(ctx, A_gx_set_matrix + 0x40, demo_gx_xf);
    }
    ctx.gpr[4] = demo_pos_index(ctx.gpr[31]) | DEMO_TEXMTX_IDENTITY << 6 | DEMO_TEXMTX_IDENTITY << 12 |
                 DEMO_TEXMTX_IDENTITY << 18 | DEMO_TEXMTX_IDENTITY << 24;
    ctx.gpr[3] = DEMO_CP_MATINDEX_A;
    demo_bl(ctx, A_gx_set_matrix + 0x50, demo_gx_cp);
    ctx.gpr[3] = DEMO_XF_MATINDEX_A;
    demo_bl(ctx, A_gx_set_matrix + 0x58, demo_gx_xf_word);
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

// r3 = vertex descriptor, low word; r4 = high word. The transform unit is told
// how many colours, normals and texture coordinates the vertices carry.
void demo_gx_set_vertices(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[30] = ctx.gpr[4];
    ctx.gpr[4] = ctx.gpr[3];
    ctx.gpr[3] = DEMO_CP_VCD_LO;
    demo_bl(ctx, A_gx_set_vertices + 0x1C, demo_gx_cp);
    ctx.gpr[3] = DEMO_CP_VCD_HI;
    ctx.gpr[4] = ctx.gpr[30];
    demo_bl(ctx, A_gx_set_vertices + 0x28, demo_gx_cp);
    ctx.gpr[4] = ((ctx.gpr[31] >> 13 & 3) ? 1u : 0u) | ((ctx.gpr[31] >> 11 & 3) ? 1u << 2 : 0u) |
                 ((ctx.gpr[30] & 3) ? 1u << 4 : 0u);
    ctx.gpr[3] = DEMO_XF_VTX_SPEC;
    demo_bl(ctx, A_gx_set_vertices + 0x44, demo_gx_xf_word);
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

// r3 = colour control of channel 0 (DEMO_CHAN_*). One channel; its alpha
// always comes from the vertex, unlit.
void demo_gx_set_channel(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[3] = DEMO_XF_CHANNELS;
    ctx.gpr[4] = 1;
    demo_bl(ctx, A_gx_set_channel + 0x20, demo_gx_xf_word);
    ctx.gpr[3] = DEMO_XF_COLOUR0_CTRL;
    ctx.gpr[4] = ctx.gpr[31];
    demo_bl(ctx, A_gx_set_channel + 0x2C, demo_gx_xf_word);
    ctx.gpr[3] = DEMO_XF_ALPHA0_CTRL;
    ctx.gpr[4] = DEMO_CHAN_VERTEX;
    demo_bl(ctx, A_gx_set_channel + 0x38, demo_gx_xf_word);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// r3 = TEV stages (1..16), r4 = texture generators (0 or 1). One colour channel,
// no indirect stages; the stages' indirect commands are cleared. The stages'
// combiners, orders and constants are the caller's.
void demo_gx_set_tev(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[30] = ctx.gpr[4];
    ctx.gpr[3] = DEMO_BP_GENMODE << 24 | (ctx.gpr[31] - 1) << 10 | 1u << 4 | ctx.gpr[30];
    demo_bl(ctx, A_gx_set_tev + 0x24, demo_gx_bp);
    ctx.gpr[3] = DEMO_XF_TEXGENS;
    ctx.gpr[4] = ctx.gpr[30];
    demo_bl(ctx, A_gx_set_tev + 0x30, demo_gx_xf_word);
    if (ctx.gpr[30] != 0) {
        ctx.gpr[3] = DEMO_XF_TEXGEN0;
        ctx.gpr[4] = DEMO_TEXGEN_TEX0;
        demo_bl(ctx, A_gx_set_tev + 0x44, demo_gx_xf_word);
    }
    for (ctx.gpr[30] = 0; ctx.gpr[30] < ctx.gpr[31]; ++ctx.gpr[30]) {
        ctx.gpr[3] = (DEMO_BP_IND_CMD + ctx.gpr[30]) << 24;
        demo_bl(ctx, A_gx_set_tev + 0x64, demo_gx_bp);
    }
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

// r3 = texture map (0..7), r4 = row of the texture table, r5 = wrap mode
// (s in bits 0-1, t in bits 2-3). Binds the texture to the map, loads its
// palette into texture memory first when it has one, scales texture
// coordinate 0 to its size, and marks the row as drawn with.
void demo_gx_load_texture(PPCContext& ctx) {
    demo_enter(ctx, 0x20);
    demo_save_gprs(ctx, 28, 0x10);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[30] = DEMO_TEXTURE_TABLE + ctx.gpr[4] * DEMO_TEXTURE_ENTRY;
    ctx.gpr[29] = ctx.gpr[5];
    demo_w32(DEMO_G_SCENE_TEX_USED, demo_r32(DEMO_G_SCENE_TEX_USED) | 1u << ctx.gpr[4]);
    ctx.gpr[28] = demo_r8(ctx.gpr[30] + DEMO_TEX_LEVELS);

    if (demo_r32(ctx.gpr[30] + DEMO_TEX_PALETTE) != 0) {
        ctx.gpr[3] = DEMO_BP_TLUT_SOURCE << 24 | demo_phys(demo_r32(ctx.gpr[30] + DEMO_TEX_PALETTE)) >> 5;
        demo_bl(ctx, A_gx_load_texture + 0x40, demo_gx_bp);
        ctx.gpr[3] = DEMO_BP_TLUT_LOAD << 24 | uint32_t(demo_r16(ctx.gpr[30] + DEMO_TEX_TLUT_ENTRIES) / 16) << 10 |
                     demo_r16(ctx.gpr[30] + DEMO_TEX_TMEM);
        demo_bl(ctx, A_gx_load_texture + 0x54, demo_gx_bp);
        ctx.gpr[3] = demo_tex_reg(DEMO_BP_TEX_TLUT, ctx.gpr[31]) << 24 |
                     uint32_t(demo_r8(ctx.gpr[30] + DEMO_TEX_TLUT_FORMAT)) << 10 | demo_r16(ctx.gpr[30] + DEMO_TEX_TMEM);
        demo_bl(ctx, A_gx_load_texture + 0x68, demo_gx_bp);
    }
    // Bilinear; trilinear through the levels when there are several.
    ctx.gpr[3] = demo_tex_reg(DEMO_BP_TEX_MODE0, ctx.gpr[31]) << 24 | ctx.gpr[29] | 1u << 4 |
                 (ctx.gpr[28] > 1 ? 6u : 4u) << 5;
    demo_bl(ctx, A_gx_load_texture + 0x80, demo_gx_bp);
    ctx.gpr[3] = demo_tex_reg(DEMO_BP_TEX_MODE1, ctx.gpr[31]) << 24 | (ctx.gpr[28] - 1) * 16 << 8;
    demo_bl(ctx, A_gx_load_texture + 0x8C, demo_gx_bp);
    ctx.gpr[3] = demo_tex_reg(DEMO_BP_TEX_IMAGE0, ctx.gpr[31]) << 24 |
                 uint32_t(demo_r8(ctx.gpr[30] + DEMO_TEX_FORMAT)) << 20 |
                 uint32_t(demo_r16(ctx.gpr[30] + DEMO_TEX_HEIGHT) - 1) << 10 | (demo_r16(ctx.gpr[30] + DEMO_TEX_WIDTH) - 1u);
    demo_bl(ctx, A_gx_load_texture + 0xA8, demo_gx_bp);
    // Each map caches in its own 32 KiB of texture memory, even and odd halves.
    ctx.gpr[3] = demo_tex_reg(DEMO_BP_TEX_IMAGE1, ctx.gpr[31]) << 24 | 3u << 18 | 3u << 15 | ctx.gpr[31] * 0x400;
    demo_bl(ctx, A_gx_load_texture + 0xB8, demo_gx_bp);
    ctx.gpr[3] = demo_tex_reg(DEMO_BP_TEX_IMAGE2, ctx.gpr[31]) << 24 | 3u << 18 | 3u << 15 | (ctx.gpr[31] * 0x400 + 0x200);
    demo_bl(ctx, A_gx_load_texture + 0xC8, demo_gx_bp);
    ctx.gpr[3] = demo_tex_reg(DEMO_BP_TEX_IMAGE3, ctx.gpr[31]) << 24 | demo_phys(demo_r32(ctx.gpr[30] + DEMO_TEX_IMAGE)) >> 5;
    demo_bl(ctx, A_gx_load_texture + 0xD8, demo_gx_bp);
    ctx.gpr[3] = DEMO_BP_SSIZE << 24 | (demo_r16(ctx.gpr[30] + DEMO_TEX_WIDTH) - 1u);
    demo_bl(ctx, A_gx_load_texture + 0xE8, demo_gx_bp);
    ctx.gpr[3] = DEMO_BP_TSIZE << 24 | (demo_r16(ctx.gpr[30] + DEMO_TEX_HEIGHT) - 1u);
    demo_bl(ctx, A_gx_load_texture + 0xF4, demo_gx_bp);
    demo_restore_gprs(ctx, 28, 0x10);
    demo_leave(ctx, 0x20);
}
