// The scene stage: with the video interface pacing the loop, the demo draws a
// lit, textured scene through the graphics FIFO, one frame per retrace, and
// reports what it sent.
#include "demo/demo_gx.h"

// The state that stays for the whole scene: vertex formats, the lighting
// colours, the identity texture matrix, the pixel pipeline's fixed parts,
// the copies' clear values and the TEV swap tables.
void demo_scene_setup(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    // Torus: indexed s16 positions (8 fraction bits), s16 normals, RGBA8, s16 st (8 fraction bits).
    ctx.gpr[3] = DEMO_CP_VAT_A + DEMO_FMT_TORUS;
    ctx.gpr[4] = demo_vat_a(DEMO_COMP_S16, 8, DEMO_COMP_S16, DEMO_COL_RGBA8, 1, DEMO_COMP_S16, 8);
    demo_bl(ctx, A_scene_setup + 0x14, demo_gx_cp);
    // Pictures: float positions with RGBA8 and u8 st, or with RGB565 and u16 st (8 fraction bits).
    ctx.gpr[3] = DEMO_CP_VAT_A + DEMO_FMT_FLOAT_RGBA8;
    ctx.gpr[4] = demo_vat_a(DEMO_COMP_F32, 0, 0, DEMO_COL_RGBA8, 1, DEMO_COMP_U8, 0);
    demo_bl(ctx, A_scene_setup + 0x20, demo_gx_cp);
    ctx.gpr[3] = DEMO_CP_VAT_A + DEMO_FMT_FLOAT_RGB565;
    ctx.gpr[4] = demo_vat_a(DEMO_COMP_F32, 0, 0, DEMO_COL_RGB565, 0, DEMO_COMP_U16, 8);
    demo_bl(ctx, A_scene_setup + 0x2C, demo_gx_cp);
    // Floor: s16 positions (4 fraction bits), RGBA4.
    ctx.gpr[3] = DEMO_CP_VAT_A + DEMO_FMT_FLOOR;
    ctx.gpr[4] = demo_vat_a(DEMO_COMP_S16, 4, 0, DEMO_COL_RGBA4, 1, 0, 0);
    demo_bl(ctx, A_scene_setup + 0x38, demo_gx_cp);
    for (ctx.gpr[5] = 0; ctx.gpr[5] < 4; ++ctx.gpr[5]) {
        ctx.gpr[3] = DEMO_CP_VAT_B + ctx.gpr[5];
        ctx.gpr[4] = 0x80000000;  // the vertex cache's enhancement, as the library sets it
        demo_bl(ctx, A_scene_setup + 0x48, demo_gx_cp);
        ctx.gpr[3] = DEMO_CP_VAT_C + ctx.gpr[5];
        ctx.gpr[4] = 0;
        demo_bl(ctx, A_scene_setup + 0x54, demo_gx_cp);
    }
    ctx.gpr[3] = DEMO_CP_MATINDEX_B;
    ctx.gpr[4] = DEMO_TEXMTX_IDENTITY | DEMO_TEXMTX_IDENTITY << 6 | DEMO_TEXMTX_IDENTITY << 12 |
                 DEMO_TEXMTX_IDENTITY << 18;
    demo_bl(ctx, A_scene_setup + 0x64, demo_gx_cp);
    ctx.gpr[3] = DEMO_XF_MATINDEX_B;
    demo_bl(ctx, A_scene_setup + 0x6C, demo_gx_xf_word);
    ctx.gpr[3] = 4 * DEMO_TEXMTX_IDENTITY;
    ctx.gpr[4] = 12;
    ctx.gpr[5] = DEMO_MTX_IDENTITY;
    demo_bl(ctx, A_scene_setup + 0x78, demo_gx_xf);
    ctx.gpr[3] = DEMO_XF_DUAL_TEX;
    ctx.gpr[4] = 0;
    demo_bl(ctx, A_scene_setup + 0x84, demo_gx_xf_word);
    ctx.gpr[3] = DEMO_XF_POST_TEXGEN0;
    ctx.gpr[4] = DEMO_TEXMTX_IDENTITY + 1;
    demo_bl(ctx, A_scene_setup + 0x8C, demo_gx_xf_word);
    ctx.gpr[3] = DEMO_XF_AMBIENT0;
    ctx.gpr[4] = 0x383848FF;
    demo_bl(ctx, A_scene_setup + 0x94, demo_gx_xf_word);
    ctx.gpr[3] = DEMO_XF_MATERIAL0;
    ctx.gpr[4] = 0xFFFFFFFF;
    demo_bl(ctx, A_scene_setup + 0x9C, demo_gx_xf_word);

    // No indirect textures, no z texture; the alpha test passes everything;
    // 24-bit colour with 24-bit depth.
    const uint32_t fixed[] = {
        DEMO_BP_IND_REFS << 24,
        DEMO_BP_ZTEX << 24,
        DEMO_BP_ALPHA_COMPARE << 24 | 7u << 19 | 7u << 16,
        DEMO_BP_PE_CONTROL << 24,
        // Clear to a dark blue, depth to the far plane.
        DEMO_BP_CLEAR_AR << 24 | 0xFF00 | 0x10,
        DEMO_BP_CLEAR_GB << 24 | 0x18 << 8 | 0x30,
        DEMO_BP_CLEAR_Z << 24 | 0xFFFFFF,
        // Swap table 0 reads RGBA as it is; 1..3 replicate R, G or B.
        (DEMO_BP_KONST_SEL + 2) << 24 | 0x0, (DEMO_BP_KONST_SEL + 3) << 24 | 0xC,
        (DEMO_BP_KONST_SEL + 4) << 24 | 0x5, (DEMO_BP_KONST_SEL + 5) << 24 | 0xD,
        (DEMO_BP_KONST_SEL + 6) << 24 | 0xA, (DEMO_BP_KONST_SEL + 7) << 24 | 0xE,
    };
    for (uint32_t v : fixed) {
        ctx.gpr[3] = v;
        demo_bl(ctx, A_scene_setup + 0xE8, demo_gx_bp);
    }
    demo_leave(ctx, 0x10);
}

// r3 = frame number. The 3D part under a perspective projection (floor,
// torus), a copy of its middle into a texture, then the picture gallery, that
// copy, the alpha-tested bar and the indirect panel flat on top under an
// orthographic one, then the copy to the XFB, which clears the frame buffer
// for the next frame, and the draw-done wait.
void demo_scene_frame(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = ctx.gpr[3];
    demo_bl(ctx, A_scene_frame + 0x14, demo_scene_matrices);
    ctx.gpr[3] = DEMO_BP_TEX_INVALIDATE << 24;
    demo_bl(ctx, A_scene_frame + 0x1C, demo_gx_bp);
    demo_bl(ctx, A_scene_frame + 0x20, demo_gx_set_viewport);
    ctx.gpr[3] = DEMO_XF_PROJECTION;
    ctx.gpr[4] = 7;
    ctx.gpr[5] = DEMO_PROJ_PERSPECTIVE;
    demo_bl(ctx, A_scene_frame + 0x30, demo_gx_xf);
    ctx.gpr[3] = DEMO_XF_LIGHT0 + 3;
    ctx.gpr[4] = 13;
    ctx.gpr[5] = DEMO_LIGHT;
    demo_bl(ctx, A_scene_frame + 0x40, demo_gx_xf);
    ctx.gpr[3] = DEMO_BP_ZMODE << 24 | DEMO_ZMODE_ON;
    demo_bl(ctx, A_scene_frame + 0x48, demo_gx_bp);
    ctx.gpr[3] = DEMO_BP_BLEND << 24 | DEMO_BLEND_NONE;
    demo_bl(ctx, A_scene_frame + 0x50, demo_gx_bp);

    demo_bl(ctx, A_scene_frame + 0x54, demo_draw_floor);
    ctx.gpr[3] = ctx.gpr[31];
    demo_bl(ctx, A_scene_frame + 0x5C, demo_draw_torus);

    ctx.gpr[3] = DEMO_COPY_Y << 10 | DEMO_COPY_X;
    ctx.gpr[4] = (DEMO_COPY_H - 1) << 10 | (DEMO_COPY_W - 1);
    ctx.gpr[5] = DEMO_EFB_COPY;
    ctx.gpr[6] = DEMO_COPY_W / 2 / 4;  // 4 x 4 blocks of 32 bytes across
    ctx.gpr[7] = DEMO_COPY_CLAMP | DEMO_COPY_RGB565 | DEMO_COPY_HALF;
    demo_bl(ctx, A_scene_frame + 0x80, demo_gx_copy);

    ctx.gpr[3] = DEMO_XF_PROJECTION;
    ctx.gpr[4] = 7;
    ctx.gpr[5] = DEMO_PROJ_ORTHO;
    demo_bl(ctx, A_scene_frame + 0x90, demo_gx_xf);
    demo_bl(ctx, A_scene_frame + 0x94, demo_draw_gallery);
    demo_bl(ctx, A_scene_frame + 0x98, demo_draw_picture);
    demo_bl(ctx, A_scene_frame + 0x98, demo_draw_bar);
    ctx.gpr[3] = ctx.gpr[31];
    demo_bl(ctx, A_scene_frame + 0x98, demo_draw_ripple);
    demo_bl(ctx, A_scene_frame + 0x98, demo_draw_prompts);

    if (ctx.gpr[31] == DEMO_SCENE_FRAMES - 1) demo_bl(ctx, A_scene_frame + 0x9C, demo_scene_peek);
    // The copy clears depth only while depth updates are on; the pictures turned them off.
    ctx.gpr[3] = DEMO_BP_ZMODE << 24 | DEMO_ZMODE_ON;
    demo_bl(ctx, A_scene_frame + 0xA4, demo_gx_bp);

    ctx.gpr[3] = 0;
    ctx.gpr[4] = (DEMO_EFB_H - 1) << 10 | (DEMO_EFB_W - 1);
    ctx.gpr[5] = DEMO_XFB;
    ctx.gpr[6] = DEMO_EFB_W * 2 / 32;
    ctx.gpr[7] = DEMO_COPY_CLAMP | DEMO_COPY_CLEAR | DEMO_COPY_TO_XFB;
    demo_bl(ctx, A_scene_frame + 0xBC, demo_gx_copy);
    demo_bl(ctx, A_scene_frame + 0xC0, demo_gx_draw_done);
    demo_bl(ctx, A_scene_frame + 0xC4, demo_gx_wait_draw_done);
    demo_w32(DEMO_G_SCENE_FRAMES, demo_r32(DEMO_G_SCENE_FRAMES) + 1);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// Reads back the pixels of kDemoPeeks from the last frame before its copy
// clears them, as "demo: peek X Y COLOUR DEPTH" (hex).
void demo_scene_peek(PPCContext& ctx) {
    demo_enter(ctx, 0x20);
    for (const DemoPeek& p : kDemoPeeks) {
        const uint32_t at = 0xC8000000u | p.y << 12 | p.x << 2;
        const uint32_t values[] = {p.x, p.y, ppc_io_read(at, 4), ppc_io_read(at | 0x400000, 4)};
        ctx.gpr[3] = DEMO_LINE;
        ctx.gpr[4] = demo_str(DemoStr::peek);
        demo_bl(ctx, A_scene_peek + 0x30, demo_append_text);
        for (uint32_t i = 0; i < 4; ++i) {
            ctx.gpr[4] = values[i];
            demo_bl(ctx, A_scene_peek + 0x40, demo_append_hex);
            ctx.gpr[4] = demo_str(i < 3 ? DemoStr::space : DemoStr::newline);
            demo_bl(ctx, A_scene_peek + 0x48, demo_append_text);
        }
        ctx.gpr[3] = DEMO_LINE;
        demo_bl(ctx, A_scene_peek + 0x58, demo_OSReport);
    }
    demo_leave(ctx, 0x20);
}

// Everything is prepared once: the FIFO, the textures, the torus, the floor's
// display list and the fixed state. Then DEMO_SCENE_FRAMES frames, each
// started by a retrace, their counts, and the frame the CPU writes itself.
void demo_stage_scene(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    demo_bl(ctx, A_stage_scene + 0x10, demo_gx_init);
    demo_bl(ctx, A_stage_scene + 0x14, demo_make_textures);
    demo_bl(ctx, A_stage_scene + 0x18, demo_make_torus);
    demo_bl(ctx, A_stage_scene + 0x1C, demo_build_floor_list);
    ctx.gpr[3] = 0;
    demo_bl(ctx, A_stage_scene + 0x24, demo_scene_matrices);
    demo_bl(ctx, A_stage_scene + 0x28, demo_scene_setup);
    demo_w32(DEMO_G_PROMPT_UP, 1);
    for (ctx.gpr[31] = 0; ctx.gpr[31] < DEMO_SCENE_FRAMES || demo_play_request(); ++ctx.gpr[31]) {
        demo_bl(ctx, A_stage_scene + 0x38, demo_wait_retrace);
        // The controllers, as the field poll left them.
        demo_bl(ctx, A_stage_scene + 0x3C, demo_pads_read);
        ctx.gpr[3] = ctx.gpr[31];
        demo_bl(ctx, A_stage_scene + 0x40, demo_scene_frame);
    }
    demo_bl(ctx, A_stage_scene + 0x50, demo_print_scene);
    demo_bl(ctx, A_stage_scene + 0x54, demo_cpu_frame);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// "demo: scene F frames, D draws (V vertices), L display lists, C EFB copies
// (X frames), N draw-done, T textures". T counts distinct textures: rows of the
// texture table drawn with that differ in address, format, size, levels or
// palette (its address, format, size or place in texture memory).
void demo_print_scene(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    uint32_t textures = 0;
    uint32_t used = demo_r32(DEMO_G_SCENE_TEX_USED);
    for (uint32_t i = 0; i < DEMO_TEXTURE_COUNT; ++i) {
        if (!(used >> i & 1)) continue;
        bool seen = false;
        for (uint32_t j = 0; j < i && !seen; ++j) {
            if (!(used >> j & 1)) continue;
            uint32_t a = DEMO_TEXTURE_TABLE + i * DEMO_TEXTURE_ENTRY, b = DEMO_TEXTURE_TABLE + j * DEMO_TEXTURE_ENTRY;
            // Everything in a row but the picture it was drawn from.
            seen = std::memcmp(g_mem + a, g_mem + b, DEMO_TEX_PATTERN) == 0 &&
                   std::memcmp(g_mem + a + DEMO_TEX_TLUT_FORMAT, g_mem + b + DEMO_TEX_TLUT_FORMAT,
                               DEMO_TEXTURE_ENTRY - DEMO_TEX_TLUT_FORMAT) == 0;
        }
        if (!seen) ++textures;
    }
    const struct {
        DemoStr text;
        uint32_t value;
    } parts[] = {
        {DemoStr::scene, demo_r32(DEMO_G_SCENE_FRAMES)},
        {DemoStr::scene_frames, demo_r32(DEMO_G_SCENE_DRAWS)},
        {DemoStr::scene_draws, demo_r32(DEMO_G_SCENE_VERTICES)},
        {DemoStr::scene_vertices, demo_r32(DEMO_G_SCENE_LISTS)},
        {DemoStr::scene_lists, demo_r32(DEMO_G_SCENE_COPIES)},
        {DemoStr::scene_copies, demo_r32(DEMO_G_SCENE_XFB)},
        {DemoStr::scene_xfb, demo_r32(DEMO_G_SCENE_DRAW_DONE)},
        {DemoStr::scene_done, textures},
    };
    ctx.gpr[3] = DEMO_LINE;
    for (const auto& p : parts) {
        ctx.gpr[4] = demo_str(p.text);
        demo_bl(ctx, A_print_scene + 0x40, demo_append_text);
        ctx.gpr[4] = p.value;
        demo_bl(ctx, A_print_scene + 0x48, demo_append_number);
    }
    ctx.gpr[4] = demo_str(DemoStr::scene_textures);
    demo_bl(ctx, A_print_scene + 0xD4, demo_append_text);
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_print_scene + 0xE0, demo_OSReport);
    demo_leave(ctx, 0x10);
}
