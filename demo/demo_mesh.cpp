// The scene's geometry, built once: the torus's vertex arrays and the floor's
// display list.
#include <cmath>

#include "demo/demo_gx.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kRing = 1.3f, kTube = 0.5f;  // torus radii
constexpr int kFloorHalf = 6;                // the floor spans -6..6 on x and z
constexpr float kFloorY = -1.6f;
constexpr uint32_t kFloorVertexBytes = 8;  // s16 x, y, z and an RGBA4 colour
static_assert(DEMO_FLOOR_CELLS * (3 + 2 * (DEMO_FLOOR_CELLS + 1) * kFloorVertexBytes) + 31 <= DEMO_FLOOR_LIST_SIZE);

int16_t fixed(float v, int frac) { return int16_t(std::lround(v * float(1 << frac))); }

}  // namespace

// A ring round the y axis with its tube, one more row and column than there
// are segments so that the texture's seams meet: positions and normals in
// fixed point, a colour that runs round the ring, and texture coordinates
// wrapping four times round it.
void demo_make_torus(PPCContext& ctx) {
    for (ctx.gpr[5] = 0; ctx.gpr[5] <= DEMO_TORUS_MAJOR; ++ctx.gpr[5]) {
        demo_poll(ctx);
        const float theta = 2 * kPi * float(ctx.gpr[5]) / DEMO_TORUS_MAJOR;
        for (ctx.gpr[6] = 0; ctx.gpr[6] <= DEMO_TORUS_MINOR; ++ctx.gpr[6]) {
            const float phi = 2 * kPi * float(ctx.gpr[6]) / DEMO_TORUS_MINOR;
            const float n[3] = {std::cos(phi) * std::cos(theta), std::sin(phi), std::cos(phi) * std::sin(theta)};
            const float p[3] = {kRing * std::cos(theta) + kTube * n[0], kTube * n[1], kRing * std::sin(theta) + kTube * n[2]};
            ctx.gpr[7] = ctx.gpr[5] * (DEMO_TORUS_MINOR + 1) + ctx.gpr[6];
            for (uint32_t k = 0; k < 3; ++k) {
                demo_w16(DEMO_TORUS_POSITIONS + ctx.gpr[7] * DEMO_TORUS_POSITION_STRIDE + 2 * k, uint16_t(fixed(p[k], 8)));
                demo_w16(DEMO_TORUS_NORMALS + ctx.gpr[7] * DEMO_TORUS_NORMAL_STRIDE + 2 * k, uint16_t(fixed(n[k], 14)));
            }
            const uint32_t r = uint32_t(std::lround(150 + 100 * std::cos(theta)));
            const uint32_t g = uint32_t(std::lround(150 + 100 * std::cos(theta - 2.094f)));
            const uint32_t b = uint32_t(std::lround(150 + 100 * std::cos(theta + 2.094f)));
            demo_w32(DEMO_TORUS_COLOURS + ctx.gpr[7] * DEMO_TORUS_COLOUR_STRIDE, r << 24 | g << 16 | b << 8 | 0xFF);
            demo_w16(DEMO_TORUS_TEXCOORDS + ctx.gpr[7] * DEMO_TORUS_TEXCOORD_STRIDE,
                     uint16_t(fixed(4.0f * float(ctx.gpr[5]) / DEMO_TORUS_MAJOR, 8)));
            demo_w16(DEMO_TORUS_TEXCOORDS + ctx.gpr[7] * DEMO_TORUS_TEXCOORD_STRIDE + 2,
                     uint16_t(fixed(float(ctx.gpr[6]) / DEMO_TORUS_MINOR, 8)));
        }
    }
}

// The floor: DEMO_FLOOR_CELLS rows of squares, each row one triangle strip of
// direct vertices (s16 positions with 4 fraction bits, RGBA4 colours in a
// checker), written as a display list and padded with no-ops to whole 32-byte
// lines. Its draws, vertices and size are kept for the frames that call it.
void demo_build_floor_list(PPCContext& ctx) {
    uint32_t at = DEMO_FLOOR_LIST, draws = 0, vertices = 0;
    const int step = 2 * kFloorHalf / int(DEMO_FLOOR_CELLS);
    for (ctx.gpr[5] = 0; ctx.gpr[5] < DEMO_FLOOR_CELLS; ++ctx.gpr[5]) {
        demo_w8(at, uint8_t(DEMO_GX_STRIP | DEMO_FMT_FLOOR));
        demo_w16(at + 1, uint16_t(2 * (DEMO_FLOOR_CELLS + 1)));
        at += 3;
        ++draws;
        vertices += 2 * (DEMO_FLOOR_CELLS + 1);
        for (ctx.gpr[6] = 0; ctx.gpr[6] <= DEMO_FLOOR_CELLS; ++ctx.gpr[6]) {
            for (uint32_t side = 0; side < 2; ++side) {
                const int x = -kFloorHalf + step * int(ctx.gpr[6]);
                const int z = -kFloorHalf + step * int(ctx.gpr[5] + side);
                demo_w16(at, uint16_t(fixed(float(x), 4)));
                demo_w16(at + 2, uint16_t(fixed(kFloorY, 4)));
                demo_w16(at + 4, uint16_t(fixed(float(z), 4)));
                demo_w16(at + 6, ((ctx.gpr[5] + ctx.gpr[6] + side) & 1) ? 0xDDCF : 0x567F);
                at += kFloorVertexBytes;
            }
        }
    }
    while ((at - DEMO_FLOOR_LIST) % 32 != 0) demo_w8(at++, DEMO_GX_NOP);
    demo_w32(DEMO_G_LIST_DRAWS, draws);
    demo_w32(DEMO_G_LIST_VERTICES, vertices);
    demo_w32(DEMO_G_LIST_SIZE, at - DEMO_FLOOR_LIST);
}
