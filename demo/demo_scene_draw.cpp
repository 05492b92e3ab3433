// What one frame draws: the floor through its display list, the lit torus from
// indexed arrays, a gallery of every texture format on flat pictures, and the
// picture that shows the frame-buffer copy.
#include "demo/demo_gx.h"

namespace {

// Rows are 64 + 12 = 76 pixels apart, so the sixth picture in a column starts at y = 16 + 5 * 76 =
// 396 and ends at 460.
constexpr uint32_t kPictureSize = 64, kPictureGap = 12, kPictureMargin = 16;
// Two columns of six hold twelve pictures. Since the row is the index modulo 6 and the right
// column takes every index from 6 up, a thirteenth would cover the one at index 6.
constexpr uint32_t kColumnRows = 6;  // pictures in the left column; the rest go right
constexpr uint32_t kCopyShownX = 256, kCopyShownY = 368;

// A konst colour (bit 23 set) or a TEV colour register, as its two BP writes.
void tev_colour_regs(PPCContext& ctx, uint32_t return_address, uint32_t index, uint32_t rgba, bool konst) {
    // Alpha and red share the low register, green and blue the high one, each pair 12 bits apart.
    // For konst colour 1 and 0xB8D8A8FF the payloads are 0x8FF0B8 and 0x8D80A8. The two calls use
    // return_address and return_address + 8, so the caller's next call address has to lie past
    // both.
    const uint32_t r = rgba >> 24, g = rgba >> 16 & 0xFF, b = rgba >> 8 & 0xFF, a = rgba & 0xFF;
    const uint32_t kind = konst ? 1u << 23 : 0;
    ctx.gpr[3] = (DEMO_BP_TEV_REG_LO + 2 * index) << 24 | kind | a << 12 | r;
    demo_bl(ctx, return_address, demo_gx_bp);
    ctx.gpr[3] = (DEMO_BP_TEV_REG_HI + 2 * index) << 24 | kind | g << 12 | b;
    demo_bl(ctx, return_address + 8, demo_gx_bp);
}

}  // namespace

// Writes one vertex straight to the FIFO in the order the descriptor fixes: position, colour,
// texture coordinate. The caller has already opened the primitive with the same format. Both
// layouts take 18 bytes: 12 + 4 + 2 or 12 + 2 + 4.
void demo_picture_vertex(uint32_t format, const DemoCorner& c, uint32_t rgba) {
    demo_wgpf(c.x);
    demo_wgpf(c.y);
    demo_wgpf(0.0f);
    if (format == DEMO_FMT_FLOAT_RGBA8) {
        demo_wgp32(rgba);
        demo_wgp8(c.s);
        demo_wgp8(c.t);
    } else {
        // Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha: 0xFFF3FBFF becomes
        // 0xFF9F.
        demo_wgp16((rgba >> 16 & 0xF800) | (rgba >> 13 & 0x07E0) | (rgba >> 11 & 0x001F));
        // This format has 8 fraction bits, so a corner coordinate of 1 must be sent as 256 to mean
        // 1.0. The byte format has none and takes the 1 as it is.
        demo_wgp16(c.s << 8);
        demo_wgp16(c.t << 8);
    }
}

// The floor: unlit vertex colours times konst colour 1, one TEV stage, no
// texture, fogged with distance, and cut off by the scissor above the frame's
// last rows.
void demo_draw_floor(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[3] = DEMO_MTX_SLOT_FLOOR;
    ctx.gpr[4] = DEMO_MTX_FLOOR;
    ctx.gpr[5] = 0;
    demo_bl(ctx, A_draw_floor + 0x18, demo_gx_set_matrix);
    // The display list carries bare vertex data, which is decoded with the descriptor in force
    // when the list is called. This layout, position and colour both direct, must therefore match
    // what demo_build_floor_list wrote.
    ctx.gpr[3] = demo_vcd_lo(DEMO_VCD_DIRECT, DEMO_VCD_NONE, DEMO_VCD_DIRECT);
    ctx.gpr[4] = 0;
    demo_bl(ctx, A_draw_floor + 0x24, demo_gx_set_vertices);
    ctx.gpr[3] = DEMO_CHAN_VERTEX;
    demo_bl(ctx, A_draw_floor + 0x2C, demo_gx_set_channel);
    ctx.gpr[3] = 1;
    ctx.gpr[4] = 0;
    demo_bl(ctx, A_draw_floor + 0x38, demo_gx_set_tev);
    // With a and d zero the combiner gives b * c, here the vertex colour times the konst colour.
    // The konst select registers also hold half a swap table entry each, so the swap bits are
    // written again with every select; leaving them out would change swap table 0.
    const uint32_t state[] = {
        DEMO_BP_TEV_ORDER << 24 | demo_tev_order(0, false, DEMO_CHANNEL_COLOUR0),
        DEMO_BP_TEV_COLOUR_ENV << 24 | demo_tev_colour(DEMO_CC_ZERO, DEMO_CC_RASC, DEMO_CC_KONST, DEMO_CC_ZERO),
        DEMO_BP_TEV_ALPHA_ENV << 24 | demo_tev_alpha(DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_RASA),
        DEMO_BP_KONST_SEL << 24 | DEMO_KSEL_K1 << 4 | DEMO_SWAP_RG,
        (DEMO_BP_KONST_SEL + 1) << 24 | DEMO_SWAP_BA,
    };
    for (uint32_t v : state) {
        ctx.gpr[3] = v;
        demo_bl(ctx, A_draw_floor + 0x60, demo_gx_bp);
    }
    tev_colour_regs(ctx, A_draw_floor + 0x74, 1, 0xB8D8A8FF, true);
    // Only the bottom right corner moves, and its limits are inclusive, which is why the full
    // frame is restored below with width - 1 and height - 1.
    ctx.gpr[3] = DEMO_BP_SCISSOR_BR << 24 | (DEMO_GX_ORIGIN + DEMO_EFB_W - 1) << 12 |
                 (DEMO_GX_ORIGIN + DEMO_FLOOR_SCISSOR_BOTTOM);
    demo_bl(ctx, A_draw_floor + 0x84, demo_gx_bp);
    ctx.gpr[3] = 1;
    demo_bl(ctx, A_draw_floor + 0x8C, demo_scene_fog);
    ctx.gpr[3] = DEMO_FLOOR_LIST;
    ctx.gpr[4] = demo_r32(DEMO_G_LIST_SIZE);
    ctx.gpr[5] = demo_r32(DEMO_G_LIST_DRAWS);
    ctx.gpr[6] = demo_r32(DEMO_G_LIST_VERTICES);
    demo_bl(ctx, A_draw_floor + 0xA8, demo_gx_call_list);
    // Fog and scissor are put back after the list and before anything else is drawn; otherwise the
    // torus and the flat pictures would be fogged and cut off too.
    ctx.gpr[3] = 0;
    demo_bl(ctx, A_draw_floor + 0xB0, demo_scene_fog);
    ctx.gpr[3] = DEMO_BP_SCISSOR_BR << 24 | (DEMO_GX_ORIGIN + DEMO_EFB_W - 1) << 12 | (DEMO_GX_ORIGIN + DEMO_EFB_H - 1);
    demo_bl(ctx, A_draw_floor + 0xBC, demo_gx_bp);
    demo_leave(ctx, 0x10);
}

// r3 = frame number. The torus: its matrices through indexed loads from
// arrays 12 and 13, its vertices as indices into the position, normal, colour
// and texture coordinate arrays (16-bit position indices, 8-bit others), lit
// by light 0, back faces culled, its texture scrolling through a texture
// matrix of its own. Three TEV stages: the texture times the lit colour,
// times a konst colour that pulses with the frame, plus a little of
// TEV register 1.
void demo_draw_torus(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    // The calls below reuse r3, so the frame number lives in r31, and r30 counts the strips. Both
    // are covered by the save from r30 up.
    ctx.gpr[31] = ctx.gpr[3];
    const struct {
        uint32_t array, base, stride;
    } arrays[] = {
        {DEMO_ARRAY_POSITION, DEMO_TORUS_POSITIONS, DEMO_TORUS_POSITION_STRIDE},
        {DEMO_ARRAY_NORMAL, DEMO_TORUS_NORMALS, DEMO_TORUS_NORMAL_STRIDE},
        {DEMO_ARRAY_COLOUR, DEMO_TORUS_COLOURS, DEMO_TORUS_COLOUR_STRIDE},
        {DEMO_ARRAY_TEXCOORD, DEMO_TORUS_TEXCOORDS, DEMO_TORUS_TEXCOORD_STRIDE},
        {DEMO_ARRAY_XF_A, DEMO_MTX_ARRAY, DEMO_MTX_STRIDE},
        {DEMO_ARRAY_XF_B, DEMO_NRM_ARRAY, DEMO_NRM_STRIDE},
    };
    for (const auto& a : arrays) {
        ctx.gpr[3] = DEMO_CP_ARRAY_BASE + a.array;
        ctx.gpr[4] = demo_phys(a.base);
        demo_bl(ctx, A_draw_torus + 0x2C, demo_gx_cp);
        ctx.gpr[3] = DEMO_CP_ARRAY_STRIDE + a.array;
        ctx.gpr[4] = a.stride;
        demo_bl(ctx, A_draw_torus + 0x38, demo_gx_cp);
    }
    ctx.gpr[3] = DEMO_GX_LOAD_XF_INDEXED_A;
    // The mask wraps the frame number round the matrix array, which works as a modulo only while
    // DEMO_MTX_ENTRIES is a power of two. The normal matrix below takes the same index, so that
    // lighting follows the rotation.
    ctx.gpr[4] = ctx.gpr[31] & (DEMO_MTX_ENTRIES - 1);
    // The length field holds the word count minus one: 11 loads the 12 words of a 3 x 4 matrix,
    // and 8 below loads the 9 words of a 3 x 3 normal matrix.
    ctx.gpr[5] = 11u << 12 | demo_pos_xf(DEMO_MTX_SLOT_TORUS);
    demo_bl(ctx, A_draw_torus + 0x4C, demo_gx_xf_indexed);
    ctx.gpr[3] = DEMO_GX_LOAD_XF_INDEXED_B;
    ctx.gpr[4] = ctx.gpr[31] & (DEMO_MTX_ENTRIES - 1);
    ctx.gpr[5] = 8u << 12 | demo_nrm_xf(DEMO_MTX_SLOT_TORUS);
    demo_bl(ctx, A_draw_torus + 0x5C, demo_gx_xf_indexed);
    ctx.gpr[3] = DEMO_MTX_SLOT_TORUS;
    ctx.gpr[4] = 0;
    ctx.gpr[5] = 0;
    demo_bl(ctx, A_draw_torus + 0x6C, demo_gx_set_matrix);
    // Matrix indices count rows of four words, so the index times 4 is the XF address.
    ctx.gpr[3] = 4 * DEMO_TEXMTX_SCROLL;
    ctx.gpr[4] = 12;
    ctx.gpr[5] = DEMO_MTX_SCROLL;
    demo_bl(ctx, A_draw_torus + 0x70, demo_gx_xf);
    // Six bits per matrix index: position first, then texture coordinates 0 to 3. CP and XF each
    // keep a copy and both must agree. r4 is set once for the two writes, so demo_gx_cp has to
    // leave it unchanged.
    ctx.gpr[4] = demo_pos_index(DEMO_MTX_SLOT_TORUS) | DEMO_TEXMTX_SCROLL << 6 | DEMO_TEXMTX_IDENTITY << 12 |
                 DEMO_TEXMTX_IDENTITY << 18 | DEMO_TEXMTX_IDENTITY << 24;
    ctx.gpr[3] = DEMO_CP_MATINDEX_A;
    demo_bl(ctx, A_draw_torus + 0x70, demo_gx_cp);
    ctx.gpr[3] = DEMO_XF_MATINDEX_A;
    demo_bl(ctx, A_draw_torus + 0x74, demo_gx_xf_word);
    ctx.gpr[3] = demo_vcd_lo(DEMO_VCD_INDEX16, DEMO_VCD_INDEX8, DEMO_VCD_INDEX8);
    ctx.gpr[4] = DEMO_VCD_INDEX8;
    demo_bl(ctx, A_draw_torus + 0x78, demo_gx_set_vertices);
    ctx.gpr[3] = DEMO_CHAN_VERTEX | DEMO_CHAN_LIT;
    demo_bl(ctx, A_draw_torus + 0x80, demo_gx_set_channel);
    ctx.gpr[3] = 3;
    ctx.gpr[4] = 1;
    demo_bl(ctx, A_draw_torus + 0x8C, demo_gx_set_tev);
    // This register is written whole, so the counts of one texture coordinate and three stages are
    // repeated beside the cull mode.
    ctx.gpr[3] = DEMO_BP_GENMODE << 24 | demo_genmode(1, 3, DEMO_TORUS_CULL, 0);
    demo_bl(ctx, A_draw_torus + 0x94, demo_gx_bp);
    ctx.gpr[3] = 0;
    ctx.gpr[4] = DEMO_TORUS_TEXTURE;
    ctx.gpr[5] = 1 | 1 << 2;  // repeat s and t
    demo_bl(ctx, A_draw_torus + 0x9C, demo_gx_load_texture);
    // One order register serves two stages, the second in the upper 12 bits, while each stage has
    // its own pair of combiner registers, hence the steps of 2. The last stage has b and c zero,
    // leaving a + d: the previous colour plus C0. Alpha is settled in stage 0 and passed on.
    const uint32_t state[] = {
        DEMO_BP_TEV_ORDER << 24 | demo_tev_order(0, true, DEMO_CHANNEL_COLOUR0) |
            demo_tev_order(0, false, DEMO_CHANNEL_ZERO) << 12,
        (DEMO_BP_TEV_ORDER + 1) << 24 | demo_tev_order(0, false, DEMO_CHANNEL_ZERO),
        DEMO_BP_TEV_COLOUR_ENV << 24 | demo_tev_colour(DEMO_CC_ZERO, DEMO_CC_TEXC, DEMO_CC_RASC, DEMO_CC_ZERO),
        DEMO_BP_TEV_ALPHA_ENV << 24 | demo_tev_alpha(DEMO_CA_ZERO, DEMO_CA_TEXA, DEMO_CA_RASA, DEMO_CA_ZERO),
        (DEMO_BP_TEV_COLOUR_ENV + 2) << 24 | demo_tev_colour(DEMO_CC_ZERO, DEMO_CC_CPREV, DEMO_CC_KONST, DEMO_CC_ZERO),
        (DEMO_BP_TEV_ALPHA_ENV + 2) << 24 | demo_tev_alpha(DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_APREV),
        (DEMO_BP_TEV_COLOUR_ENV + 4) << 24 | demo_tev_colour(DEMO_CC_CPREV, DEMO_CC_ZERO, DEMO_CC_ZERO, DEMO_CC_C0),
        (DEMO_BP_TEV_ALPHA_ENV + 4) << 24 | demo_tev_alpha(DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_APREV),
        DEMO_BP_KONST_SEL << 24 | DEMO_KSEL_K0 << 14 | DEMO_SWAP_RG,
        (DEMO_BP_KONST_SEL + 1) << 24 | DEMO_SWAP_BA,
    };
    for (uint32_t v : state) {
        ctx.gpr[3] = v;
        demo_bl(ctx, A_draw_torus + 0xC0, demo_gx_bp);
    }
    // A sawtooth that repeats every 12 frames. Green rises from 0xA0 to at most 0xF8 as blue falls
    // from 0xFF to 0xA7, so neither leaves its byte. Frame 5 gives 40, hence green 0xC8 and blue
    // 0xD7.
    const uint32_t pulse = ctx.gpr[31] * 8 % 0x60;
    tev_colour_regs(ctx, A_draw_torus + 0xD0, 0, 0xFF000000 | (0xA0 + pulse) << 16 | (0xFF - pulse) << 8 | 0xFF, true);
    // Index 1 is the register the combiner calls C0; index 0 is the one that holds the previous
    // stage's result.
    tev_colour_regs(ctx, A_draw_torus + 0xE0, 1, 0x18102000, false);

    for (ctx.gpr[30] = 0; ctx.gpr[30] < DEMO_TORUS_MAJOR; ++ctx.gpr[30]) {
        // Polling happens between strips: once demo_gx_begin has announced a vertex count, the
        // FIFO expects exactly that much vertex data.
        demo_poll(ctx);
        ctx.gpr[3] = DEMO_GX_STRIP | DEMO_FMT_TORUS;
        ctx.gpr[4] = 2 * (DEMO_TORUS_MINOR + 1);
        demo_bl(ctx, A_draw_torus + 0x100, demo_gx_begin);
        for (uint32_t j = 0; j <= DEMO_TORUS_MINOR; ++j) {
            for (uint32_t side = 0; side < 2; ++side) {
                // Each strip zigzags between ring r30 and the next one. The last strip reads ring
                // DEMO_TORUS_MAJOR, so the arrays need one ring more than there are strips, and
                // one point more than DEMO_TORUS_MINOR per ring. The byte indices equal the
                // position index only while v stays below 256.
                const uint32_t v = (ctx.gpr[30] + side) * (DEMO_TORUS_MINOR + 1) + j;
                demo_wgp16(v);  // position
                demo_wgp8(v);   // normal
                demo_wgp8(v);   // colour
                demo_wgp8(v);   // texture coordinate
            }
        }
    }
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

// The gallery: every texture of the table on a 64-pixel picture, on texture
// maps 0..7 in turn, in two columns at the screen's sides. The pictures take
// quads, strips, fans and triangles in turn, and both direct vertex formats.
// Alpha blends; depth is tested but no longer written, which the BP mask
// changes alone.
void demo_draw_gallery(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[3] = DEMO_MTX_SLOT_SCREEN;
    ctx.gpr[4] = DEMO_MTX_IDENTITY;
    ctx.gpr[5] = 0;
    demo_bl(ctx, A_draw_gallery + 0x20, demo_gx_set_matrix);
    ctx.gpr[3] = demo_vcd_lo(DEMO_VCD_DIRECT, DEMO_VCD_NONE, DEMO_VCD_DIRECT);
    ctx.gpr[4] = DEMO_VCD_DIRECT;
    demo_bl(ctx, A_draw_gallery + 0x2C, demo_gx_set_vertices);
    ctx.gpr[3] = DEMO_CHAN_VERTEX;
    demo_bl(ctx, A_draw_gallery + 0x34, demo_gx_set_channel);
    ctx.gpr[3] = 1;
    ctx.gpr[4] = 1;
    demo_bl(ctx, A_draw_gallery + 0x40, demo_gx_set_tev);
    // The BP mask applies to the next BP write alone, so the depth mode write of zero clears just
    // the update bit and leaves the test on. Nothing may come between these two entries, or it
    // would use up the mask.
    const uint32_t state[] = {
        DEMO_BP_MASK << 24 | DEMO_ZMODE_UPDATE,
        DEMO_BP_ZMODE << 24,
        DEMO_BP_BLEND << 24 | DEMO_BLEND_ALPHA,
        DEMO_BP_TEV_COLOUR_ENV << 24 | demo_tev_colour(DEMO_CC_ZERO, DEMO_CC_TEXC, DEMO_CC_RASC, DEMO_CC_ZERO),
        DEMO_BP_TEV_ALPHA_ENV << 24 | demo_tev_alpha(DEMO_CA_ZERO, DEMO_CA_TEXA, DEMO_CA_RASA, DEMO_CA_ZERO),
        DEMO_BP_KONST_SEL << 24 | DEMO_SWAP_RG,
        (DEMO_BP_KONST_SEL + 1) << 24 | DEMO_SWAP_BA,
    };
    for (uint32_t v : state) {
        ctx.gpr[3] = v;
        demo_bl(ctx, A_draw_gallery + 0x68, demo_gx_bp);
    }
    for (ctx.gpr[31] = 0; ctx.gpr[31] < DEMO_TEXTURE_COUNT; ++ctx.gpr[31]) {
        demo_poll(ctx);
        // From the ninth picture on the maps are reused, after the earlier picture's vertices have
        // gone into the FIFO. The TEV order names the map, so it is rewritten for each picture.
        const uint32_t map = ctx.gpr[31] % 8;
        ctx.gpr[3] = map;
        ctx.gpr[4] = ctx.gpr[31];
        ctx.gpr[5] = 0;  // clamp
        demo_bl(ctx, A_draw_gallery + 0x8C, demo_gx_load_texture);
        ctx.gpr[3] = DEMO_BP_TEV_ORDER << 24 | demo_tev_order(map, true, DEMO_CHANNEL_COLOUR0);
        demo_bl(ctx, A_draw_gallery + 0x98, demo_gx_bp);

        // Picture 7, for example, goes to the right column, row 1, with its top at 16 + 76 = 92.
        const uint32_t column = ctx.gpr[31] < kColumnRows ? 0 : 1, row = ctx.gpr[31] % kColumnRows;
        const float x0 = column ? float(DEMO_EFB_W - kPictureMargin - kPictureSize) : float(kPictureMargin);
        const float y0 = float(kPictureMargin + row * (kPictureSize + kPictureGap));
        const float x1 = x0 + kPictureSize, y1 = y0 + kPictureSize;
        const DemoCorner tl{x0, y0, 0, 0}, tr{x1, y0, 1, 0}, br{x1, y1, 1, 1}, bl{x0, y1, 0, 1};
        // A fan can share the quad's order because it turns around the first corner. A strip needs
        // the last two corners swapped, and two triangles need six entries. demo_gallery_vertices
        // must return the length of the array picked here.
        const DemoCorner quad[] = {tl, tr, br, bl}, strip[] = {tl, tr, bl, br}, triangles[] = {tl, tr, br, tl, br, bl};
        const uint32_t kinds[4] = {DEMO_GX_QUADS, DEMO_GX_STRIP, DEMO_GX_FAN, DEMO_GX_TRIANGLES};
        const DemoCorner* order[4] = {quad, strip, quad, triangles};
        // Parity picks the format and the remainder by 4 the primitive, so quads and fans use
        // RGBA8 while strips and triangles use RGB565.
        const uint32_t format = ctx.gpr[31] & 1 ? DEMO_FMT_FLOAT_RGB565 : DEMO_FMT_FLOAT_RGBA8;
        ctx.gpr[3] = kinds[ctx.gpr[31] % 4] | format;
        ctx.gpr[4] = demo_gallery_vertices(ctx.gpr[31]);
        demo_bl(ctx, A_draw_gallery + 0x120, demo_gx_begin);
        // Green and blue darken by steps of 0x0C and 4, each masked to six bits so that it stays
        // at 0xC0 or above. Picture 6 gets 0xFFF7E7FF.
        const uint32_t tint = 0xFFFFFFFF - (ctx.gpr[31] * 0x0C0400 & 0x3F3F00);
        for (uint32_t v = 0; v < demo_gallery_vertices(ctx.gpr[31]); ++v)
            demo_picture_vertex(format, order[ctx.gpr[31] % 4][v], tint);
    }
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// Binds the image to map 0 and draws it at one pixel per texel, with the texture alone as output.
// Matrix, vertex descriptor, stage count, blending and swap selects are not set here: they come
// from demo_draw_gallery or the caller, so this cannot run before them.
void demo_texel_quad(PPCContext& ctx, uint32_t return_address, const DemoShown& shown) {
    const uint32_t w = shown.w, h = shown.h;
    // Sizes are stored minus one: a 64 x 32 image gives 0x7C3F. The address counts 32-byte units,
    // so the image must be aligned to 32. SSIZE and TSIZE scale coordinates 0 to 1 up to the full
    // width and height.
    const uint32_t state[] = {
        DEMO_BP_TEX_MODE0 << 24 | shown.mode0,
        DEMO_BP_TEX_MODE1 << 24,
        DEMO_BP_TEX_IMAGE0 << 24 | shown.format << 20 | (h - 1) << 10 | (w - 1),
        DEMO_BP_TEX_IMAGE1 << 24 | 3u << 18 | 3u << 15,
        DEMO_BP_TEX_IMAGE2 << 24 | 3u << 18 | 3u << 15 | 0x200,
        DEMO_BP_TEX_IMAGE3 << 24 | demo_phys(shown.image) >> 5,
        DEMO_BP_SSIZE << 24 | (w - 1),
        DEMO_BP_TSIZE << 24 | (h - 1),
        DEMO_BP_TEV_ORDER << 24 | demo_tev_order(0, true, DEMO_CHANNEL_COLOUR0),
        DEMO_BP_TEV_COLOUR_ENV << 24 | demo_tev_colour(DEMO_CC_ZERO, DEMO_CC_ZERO, DEMO_CC_ZERO, DEMO_CC_TEXC),
        DEMO_BP_TEV_ALPHA_ENV << 24 | demo_tev_alpha(DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_ZERO, DEMO_CA_TEXA),
    };
    for (uint32_t v : state) {
        ctx.gpr[3] = v;
        demo_bl(ctx, return_address, demo_gx_bp);
    }
    ctx.gpr[3] = DEMO_GX_QUADS | DEMO_FMT_FLOAT_RGBA8;
    ctx.gpr[4] = 4;
    demo_bl(ctx, return_address + 0x10, demo_gx_begin);
    const float x0 = shown.x, y0 = shown.y, x1 = x0 + float(w), y1 = y0 + float(h);
    const DemoCorner quad[] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (const DemoCorner& c : quad) demo_picture_vertex(DEMO_FMT_FLOAT_RGBA8, c, 0xFFFFFFFF);
}

// The frame-buffer copy made earlier in the frame, sampled from its address
// as an RGB565 texture on map 0, filtered, and shown at the bottom.
void demo_draw_picture(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    // Width and height are halved because the copy was made with DEMO_COPY_HALF. The mode word
    // selects linear filtering for both magnifying and minifying; its zero wrap bits clamp.
    const DemoShown copy{DEMO_EFB_COPY, DEMO_TF_RGB565, DEMO_COPY_W / 2, DEMO_COPY_H / 2, 1u << 4 | 4u << 5,
                         float(kCopyShownX), float(kCopyShownY)};
    demo_texel_quad(ctx, A_draw_picture + 0x30, copy);
    demo_leave(ctx, 0x10);
}
