// The scene's transforms, worked out on the CPU each frame and left in guest
// memory for the transform unit to load: the camera, the turning floor and
// torus, the light, and the two projections.
#include <algorithm>
#include <cmath>

#include "demo/demo_gx.h"

namespace {

struct Mtx {
    float m[3][4];
};

Mtx identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; }

Mtx translate(float x, float y, float z) {
    Mtx r = identity();
    r.m[0][3] = x;
    r.m[1][3] = y;
    r.m[2][3] = z;
    return r;
}

Mtx rotate_x(float a) {
    Mtx r = identity();
    r.m[1][1] = std::cos(a), r.m[1][2] = -std::sin(a);
    r.m[2][1] = std::sin(a), r.m[2][2] = std::cos(a);
    return r;
}

Mtx rotate_y(float a) {
    Mtx r = identity();
    r.m[0][0] = std::cos(a), r.m[0][2] = std::sin(a);
    r.m[2][0] = -std::sin(a), r.m[2][2] = std::cos(a);
    return r;
}

// a then b: the affine product a x b.
Mtx concat(const Mtx& a, const Mtx& b) {
    Mtx r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + (j == 3 ? a.m[i][3] : 0);
    return r;
}

void store(uint32_t at, const Mtx& x) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) demo_wf(at + 4 * (4 * i + j), x.m[i][j]);
}

// The rotation part: the normal matrix of a transform without scaling.
void store_normal(uint32_t at, const Mtx& x) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) demo_wf(at + 4 * (3 * i + j), x.m[i][j]);
}

// Six projection parameters and the type (0 perspective, 1 orthographic).
void store_projection(uint32_t at, const float p[6], uint32_t type) {
    for (int i = 0; i < 6; ++i) demo_wf(at + 4 * i, p[i]);
    demo_w32(at + 24, type);
}

}  // namespace

// r3 = frame number. The torus's matrices go to entry (frame & 1) of arrays 12
// and 13, where the frame's indexed loads read them.
void demo_scene_matrices(PPCContext& ctx) {
    // Port 0's pad: the pause holds the animation, the C stick turns the
    // camera, the main stick moves the torus.
    const float a = float(ctx.gpr[3] - demo_r32(DEMO_G_PAD_HELD_FRAMES)) * 0.08f;
    const Mtx turn = rotate_y(demo_rf(DEMO_G_PAD_CAMERA));
    const Mtx moved = translate(demo_rf(DEMO_G_PAD_OBJECT_X), demo_rf(DEMO_G_PAD_OBJECT_Y), 0);
    // The camera stands back and looks a little down.
    const Mtx view = concat(concat(translate(0, -0.2f, -6.5f), rotate_x(0.38f)), turn);
    store(DEMO_MTX_FLOOR, concat(view, rotate_y(a * 0.25f)));
    const Mtx torus = concat(view, concat(moved, concat(rotate_y(a), rotate_x(0.9f + a * 0.6f))));
    ctx.gpr[4] = ctx.gpr[3] & (DEMO_MTX_ENTRIES - 1);
    store(DEMO_MTX_ARRAY + ctx.gpr[4] * DEMO_MTX_STRIDE, torus);
    store_normal(DEMO_NRM_ARRAY + ctx.gpr[4] * DEMO_NRM_STRIDE, torus);
    store(DEMO_MTX_IDENTITY, identity());

    // A warm light above and to the left, in view space, swinging slowly.
    // The pad's A picks the light's colour, its triggers dim it down to half.
    static constexpr uint32_t k_light_colours[3] = {0xFFF0D8FF, 0xA0D8FFFF, 0xFFA0C0FF};
    const uint32_t colour = k_light_colours[demo_r32(DEMO_G_PAD_VARIANT) % 3];
    const uint32_t keep = 510 - std::min(demo_r32(DEMO_G_PAD_DIM), 255u);
    uint32_t dimmed = colour & 0xFF;
    for (int shift = 8; shift < 32; shift += 8) dimmed |= ((colour >> shift & 0xFF) * keep / 510) << shift;
    demo_w32(DEMO_LIGHT, dimmed);
    const float light[12] = {1, 0, 0, 1, 0, 0, -4.0f + 2.0f * std::sin(a), 4.0f, 1.0f, 0, 0, -1};
    for (int i = 0; i < 12; ++i) demo_wf(DEMO_LIGHT + 4 + 4 * i, light[i]);

    // 45 degrees vertical field of view at 4:3, depth from 0.5 to 50.
    const float n = DEMO_NEAR, f = DEMO_FAR, cot = 1.0f / std::tan(0.3926991f), aspect = 4.0f / 3.0f;
    const float perspective[6] = {cot / aspect, 0, cot, 0, -n / (f - n), -(f * n) / (f - n)};
    store_projection(DEMO_PROJ_PERSPECTIVE, perspective, 0);
    // Screen pixels, y down, depth 0..1.
    const float ortho[6] = {2.0f / DEMO_EFB_W, -1.0f, -2.0f / DEMO_EFB_H, 1.0f, -1.0f, -1.0f};
    store_projection(DEMO_PROJ_ORTHO, ortho, 1);

    // The torus's texture slides along s, and more slowly along t.
    store(DEMO_MTX_SCROLL, translate(a * 0.4f, a * 0.1f, 0));
}
