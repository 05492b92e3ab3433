// The renderer on a real OpenGL 4.5 context (llvmpipe, offscreen): EFB copies
// in every format, clears, peeks through the read-back queue, presentation,
// and draws of known geometry read back pixel by pixel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "frontend/video.h"
#include "frontend/video_gl.h"
#include "frontend/video_queue.h"
#include "frontend/video_reader.h"
#include "gx/gx.h"
#include "gx/gx_state.h"
#include "hw/hw.h"
#include "platform/platform.h"
#include "render/render_gl.h"
#include "render/render_present.h"
#include "render/render_state.h"
#include "runtime/mem.h"
#include "tests/gl_test_context.h"
#include "tests/gx_commands.h"
#include "tests/record_stream.h"
#include "tests/test_support.h"

namespace {

constexpr uint32_t k_copy_at = 0x200000;
// The scissor and viewport offset games use: 342 pixels on both axes.
constexpr uint32_t k_off = 342;

uint32_t exec_bits(uint32_t format) { return (format >> 3 & 1) << 3 | (format & 7) << 4; }

class RenderGL : public testing::Test {
protected:
    void SetUp() override {
        test_guest_memory();
        const char* why = nullptr;
        ASSERT_TRUE(test_gl_context(&why)) << (why ? why : "");
        static const bool made = [] {
            EXPECT_EQ(video_gl_load(test_gl_proc), 0);
            render_init(1, 1);
            return true;
        }();
        ASSERT_TRUE(made);
        g_rs = RenderState();
        g_gl.window_w = g_gl.window_h = 0;
        g_gl.swap = nullptr;
        // Colour (0x40, 0x80, 0xC0, 0x80) with alpha kept, depth 0.25, over the whole EFB.
        clear(0x40, 0x80, 0xC0, 0x80, 0x400000);
    }

    // A copy of the whole EFB to the external frame buffer that clears it.
    void clear(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t z) {
        execute(Stream()
                    .bp(0x43, 1)
                    .bp(0x40, 0x10 | 0x01 | 0x0E)  // depth test ALWAYS, update on
                    .bp(0x41, 0x18)
                    .bp(0x4F, uint32_t(a) << 8 | r)
                    .bp(0x50, uint32_t(g) << 8 | b)
                    .bp(0x51, z)
                    .bp(0x49, 0)
                    .bp(0x4A, 527u << 10 | 639u)
                    .bp(0x4B, 0x100000 >> 5)
                    .bp(0x52, 0x4000 | 0x800));
    }

    // A w x h texture copy of the EFB at (x, y) into k_copy_at, read back.
    std::vector<uint8_t> copy(uint32_t exec, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t out_w,
                              uint32_t out_h) {
        execute(Stream().bp(0x49, y << 10 | x).bp(0x4A, (h - 1) << 10 | (w - 1)).bp(0x4B, k_copy_at >> 5).bp(0x52, exec));
        std::vector<uint8_t> px(size_t(out_w) * out_h * 4);
        render_copy_read(k_copy_at, out_w, out_h, px.data());
        return px;
    }

    // Pixel (x, y) of the EFB as A << 24 | R << 16 | G << 8 | B, and its depth.
    uint32_t argb(int x, int y) {
        read();
        return efb_argb[size_t(y) * 640 + size_t(x)];
    }
    uint32_t depth(int x, int y) {
        read();
        return efb_z[size_t(y) * 640 + size_t(x)];
    }
    void read() {
        efb_argb.resize(640 * 528);
        efb_z.resize(640 * 528);
        render_efb_read(efb_argb.data(), efb_z.data());
    }
    std::vector<uint32_t> efb_argb, efb_z;
};

struct CopyCase {
    uint32_t format;
    uint8_t rgba[4];
};

// What the texture unit reads from each copy format of the colour (0x40, 0x80, 0xC0, 0x80).
const CopyCase k_copy_cases[] = {
    {0, {68, 68, 68, 68}},       {1, {64, 64, 64, 64}},    {2, {68, 68, 68, 136}},   {3, {64, 64, 64, 128}},
    {4, {66, 130, 189, 255}},    {5, {68, 136, 187, 146}}, {6, {64, 128, 192, 128}}, {7, {128, 128, 128, 128}},
    {8, {64, 64, 64, 64}},       {9, {128, 128, 128, 128}}, {10, {192, 192, 192, 192}}, {11, {64, 64, 64, 128}},
    {12, {128, 128, 128, 192}},
};

TEST_F(RenderGL, TextureCopiesHoldWhatEachFormatReads) {
    for (const CopyCase& c : k_copy_cases) {
        const auto px = copy(exec_bits(c.format), 8, 8, 4, 4, 4, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(px[i], c.rgba[i], 1) << "format " << c.format << " channel " << i;
        EXPECT_EQ(std::memcmp(px.data(), px.data() + 15 * 4, 4), 0) << "format " << c.format;
    }
}

TEST_F(RenderGL, DepthCopiesSplitTheDepthIntoBytes) {
    execute(Stream().bp(0x43, 3));  // Z24 pixel format: the copy reads depth
    const auto px = copy(exec_bits(3), 0, 0, 4, 4, 4, 4);
    // Format 3 of depth shows (g, g, g, r): the top 16 bits of the cleared 0x400000,
    // which a float depth buffer may hold as 0x3FFFFF.
    EXPECT_NEAR(double(px[3] << 8 | px[0]), 0x4000, 1);
}

TEST_F(RenderGL, HalfSizeCopiesAreHalfAsLarge) {
    copy(0x200 | exec_bits(6), 0, 0, 640, 480, 1, 1);
    EXPECT_EQ(g_gl.efb_copies[k_copy_at].width, 320);
    EXPECT_EQ(g_gl.efb_copies[k_copy_at].height, 240);
}

TEST_F(RenderGL, ACopyClearWithOnlyDepthUpdateLeavesTheColour) {
    execute(Stream().bp(0x40, 0x10).bp(0x41, 0).bp(0x4F, 0xFF).bp(0x50, 0xFFFF).bp(0x51, 0xFFFFFF));
    copy(0x800 | exec_bits(6), 0, 0, 16, 16, 1, 1);
    EXPECT_EQ(argb(4, 4), 0x804080C0u);
    EXPECT_EQ(depth(4, 4), 0xFFFFFFu);
    EXPECT_NEAR(double(depth(20, 20)), 0x400000, 1);  // outside the copied rectangle
}

// Runs a game-side call on its own thread while this thread, the render
// thread, executes what the queue brings, until the call returns.
template <class F>
void on_game_thread(F&& f) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        f();
        done = true;
        video_wake();
    });
    uint32_t last = video_retraces();
    while (!done) video_read_turn(last);
    t.join();
}

// The game side with a renderer: its BP writes become records this thread executes.
class RenderGame : public RenderGL {
protected:
    void SetUp() override {
        RenderGL::SetUp();
        VideoOptions o;
        video_configure(o);
        hw_run_locked([] { gx_init(true); });
    }
    void bp(uint8_t reg, uint32_t v) {
        hw_run_locked([&] { gx_bp_write(reg, v); });
    }
    uint64_t stat(int which) {
        uint64_t v = 0;
        hw_run_locked([&] { v = g_gx.st[which]; });
        return v;
    }
    // Commands as the game sends them: through the gather pipe into a FIFO
    // ring the command processor reads, padded to whole bursts.
    void commands(Bytes b) {
        ppc_wpar_write(0);
        ppc_mmio_write(0xCC00300C, k_fifo, 4);
        ppc_mmio_write(0xCC003010, k_fifo_end, 4);
        ppc_mmio_write(0xCC003014, k_fifo, 4);
        set_cp_reg(0x02, k_cr_run);
        b.resize((b.size() + 31) / 32 * 32, 0x00);
        for (uint8_t x : b) ppc_mmio_write(0xCC008000, x, 1);
    }
};

TEST_F(RenderGame, CopiesToRamWriteTheConsolesTiledLayout) {
    // An 8 x 4 RGB565 copy is one 4 x 4 block after another. The copy texture
    // already holds (0x40, 0x80, 0xC0) at 5, 6 and 5 bits: blue 0xC0 became 23/31.
    bp(0x49, 0);
    bp(0x4A, 3u << 10 | 7u);
    bp(0x4B, k_copy_at >> 5);
    bp(0x52, exec_bits(4));
    bool ok = false;
    on_game_thread([&] { ok = gx_copy_to_ram(k_copy_at); });
    ASSERT_TRUE(ok);
    const uint8_t* m = g_mem + 0x80000000u + k_copy_at;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(m[2 * i] << 8 | m[2 * i + 1], 0x4417) << i;
    // An I8 copy of 16 x 4 is two 8 x 4 blocks of the red byte.
    bp(0x4A, 3u << 10 | 15u);
    bp(0x52, exec_bits(8));
    on_game_thread([&] { ok = gx_copy_to_ram(k_copy_at); });
    ASSERT_TRUE(ok);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(m[i], 0x40) << i;
    EXPECT_FALSE(gx_copy_to_ram(k_copy_at + 0x1000));  // no copy there
}

// Physical address 0 is as good a copy destination as any: writing that copy
// back reads the copy, and the frame-buffer read beside it still answers.
TEST_F(RenderGame, ACopyToAddressZeroWritesBackThatCopy) {
    commands(bp_load(0x49, 0) + bp_load(0x4A, 3u << 10 | 7u) + bp_load(0x4B, 0) + bp_load(0x52, exec_bits(4)));
    uint8_t* m = g_mem + 0x80000000u;
    std::memset(m, 0xEE, 64);
    bool ok = false;
    uint32_t colour = 0;
    on_game_thread([&] {
        ok = gx_copy_to_ram(0);
        colour = gx_efb_peek(0xC8000000 + (10u << 12) + (20u << 2), 4);
    });
    ASSERT_TRUE(ok);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(m[2 * i] << 8 | m[2 * i + 1], 0x4417) << i;
    EXPECT_EQ(colour, 0x804080C0u);
    EXPECT_EQ(stat(ST_READBACKS), 1u);
}

// What the game side registers and what the renderer makes agree on every
// copy's size, odd sizes halved included.
TEST_F(RenderGame, RegisteredCopiesAreTheSizeOfTheRenderersCopies) {
    struct Case {
        uint32_t w, h;
        bool half;
        uint32_t copy_w, copy_h;
    } cases[] = {{640, 480, true, 320, 240}, {5, 3, true, 3, 2}, {1, 1, true, 1, 1},
                 {7, 9, false, 7, 9},        {1024, 1024, false, 1024, 1024}};
    for (const Case& c : cases) {
        bp(0x49, 0);
        bp(0x4A, (c.h - 1) << 10 | (c.w - 1));
        bp(0x4B, k_copy_at >> 5);
        bp(0x52, (c.half ? 0x200 : 0) | exec_bits(6));
        on_game_thread([] { gx_efb_peek(0xC8000000, 4); });  // the records reach the renderer first
        GxCopy registered;
        hw_run_locked([&] { registered = g_gx.copies[k_copy_at]; });
        EXPECT_EQ(registered.width, c.copy_w) << c.w << " x " << c.h;
        EXPECT_EQ(registered.height, c.copy_h) << c.w << " x " << c.h;
        EXPECT_EQ(g_gl.efb_copies[k_copy_at].width, int(c.copy_w)) << c.w << " x " << c.h;
        EXPECT_EQ(g_gl.efb_copies[k_copy_at].height, int(c.copy_h)) << c.w << " x " << c.h;
    }
}

TEST_F(RenderGame, PeeksReadColourAndDepthThroughOneReadBack) {
    uint32_t colour = 0, last = 0, outside = 1, z = 0;
    on_game_thread([&] {
        colour = gx_efb_peek(0xC8000000 + (10u << 12) + (20u << 2), 4);
        last = gx_efb_peek(0xC8000000 + (527u << 12) + (639u << 2), 4);
        outside = gx_efb_peek(0xC8000000 + (527u << 12) + (640u << 2), 4);
        z = gx_efb_peek(0xC8400000 + (10u << 12) + (20u << 2), 4);
    });
    EXPECT_EQ(colour, 0x804080C0u);
    EXPECT_EQ(last, 0x804080C0u);
    EXPECT_EQ(outside, 0u);
    EXPECT_NEAR(double(z), 0x400000, 1);
    EXPECT_EQ(stat(ST_PEEKS), 4u);
    EXPECT_EQ(stat(ST_READBACKS), 1u);
    // New records in between cost a second read-back, which sees them.
    bp(0x4F, 0x00FF);
    bp(0x50, 0);
    bp(0x4A, 527u << 10 | 639u);
    bp(0x52, 0x4000 | 0x800);
    on_game_thread([&] { colour = gx_efb_peek(0xC8000000 + (10u << 12) + (20u << 2), 4); });
    EXPECT_EQ(colour, 0x00FF0000u);
    EXPECT_EQ(stat(ST_READBACKS), 2u);
}

TEST_F(RenderGame, WithoutARendererPeeksAnswerZero) {
    VideoOptions o;
    o.enabled = false;
    video_configure(o);
    hw_run_locked([] { gx_init(false); });
    EXPECT_EQ(gx_efb_peek(0xC8000000, 4), 0u);
}

// A second request made while the first waits for its answer (as an interrupt
// handler's peek would be) gets its own answer, and the first gets its own.
TEST_F(RenderGame, OverlappingReadBacksEachGetTheirOwnAnswer) {
    static int served = 0;
    served = 0;
    const RenderActions saved = g_render;
    g_render.efb_read = [](uint32_t* a, uint32_t* z) {
        ++served;
        std::fill(a, a + 640 * 528, uint32_t(served));
        std::fill(z, z + 640 * 528, uint32_t(served));
    };
    std::vector<uint32_t> a1(640 * 528), z1(640 * 528), a2(640 * 528), z2(640 * 528);
    std::atomic<int> returned{0};
    std::thread first([&] {
        EXPECT_TRUE(video_efb_read(a1.data(), z1.data()));
        ++returned;
    });
    while (video_queued_chunks() < 1) std::this_thread::yield();
    std::thread second([&] {
        EXPECT_TRUE(video_efb_read(a2.data(), z2.data()));
        ++returned;
    });
    while (video_queued_chunks() < 2) std::this_thread::yield();
    uint32_t last = video_retraces();
    while (returned < 2) video_read_turn(last);
    first.join();
    second.join();
    g_render = saved;
    EXPECT_EQ(a1[0], 1u);
    EXPECT_EQ(a1[640 * 528 - 1], 1u);
    EXPECT_EQ(a2[0], 2u);
}

TEST(RenderPresent, ThePictureKeepsItsAspectCentred) {
    const PresentRect r = present_rect(1280, 720, false);
    EXPECT_EQ(r.x, 160);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.w, 960);
    EXPECT_EQ(r.h, 720);
    const PresentRect tall = present_rect(640, 720, false);
    EXPECT_EQ(tall.x, 0);
    EXPECT_EQ(tall.y, 120);
    EXPECT_EQ(tall.w, 640);
    EXPECT_EQ(tall.h, 480);
    const PresentRect wide = present_rect(1280, 720, true);
    EXPECT_EQ(wide.x, 0);
    EXPECT_EQ(wide.w, 1280);
}

TEST(RenderPresent, AYuvFrameBufferConvertsToRgb) {
    // White, black, then red and a grey pair sharing U and V.
    const uint8_t xfb[] = {235, 128, 16, 128, 81, 90, 81, 240};
    uint8_t rgba[16];
    present_yuv_to_rgba(xfb, 4, 1, 8, rgba);
    const uint8_t want[16] = {254, 254, 254, 255, 0, 0, 0, 255, 254, 0, 0, 255, 254, 0, 0, 255};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rgba[i], want[i]) << i;
}

// Pixel (x, y) of the window's framebuffer as R << 16 | G << 8 | B, rows counted from the bottom as GL does.
uint32_t window_pixel(int x, int y) {
    uint8_t px[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
}

TEST_F(RenderGL, PresentShowsTheScannedCopyLetterboxed) {
    // The fixture's clear is an XFB copy to 0x100000 that clears after copying:
    // the second one copies the colour the first left. Show it in a 64 x 64 window.
    clear(0x40, 0x80, 0xC0, 0x80, 0x400000);
    video_set_xfb(0x100000);
    g_gl.window_w = g_gl.window_h = 64;
    render_present();
    EXPECT_EQ(window_pixel(32, 32), 0x4080C0u);
    EXPECT_EQ(window_pixel(32, 2), 0u);  // the bar below the 64 x 48 picture
}

TEST_F(RenderGL, PresentConvertsAFrameTheCpuWrote) {
    // Guest memory at an address no recent copy went to: a YUV frame of red.
    const uint32_t at = 0x400000;
    video_set_stride(1280);
    video_set_lines(480);
    for (uint32_t i = 0; i < 1280 * 480; i += 4) {
        uint8_t* p = g_mem + 0x80000000u + at + i;
        p[0] = 81, p[1] = 90, p[2] = 81, p[3] = 240;
    }
    video_set_xfb(at);
    g_gl.window_w = g_gl.window_h = 64;
    render_present();
    EXPECT_EQ(window_pixel(32, 32) & 0xF0F0F0, 0xF00000u);
    std::memset(g_mem + 0x80000000u + at, 0, 1280 * 480);
}

// A vertex at (x, y) in EFB pixels and depth z, of colour rgba in both channels.
GVtx draw_vertex(float x, float y, float z, uint32_t rgba, float s = 0, float t = 0) {
    GVtx g{};
    g.pos[0] = x, g.pos[1] = y, g.pos[2] = z;
    for (int i = 0; i < 4; ++i) g.color[0][i] = g.color[1][i] = uint8_t(rgba >> (24 - 8 * i));
    g.tex[0][0] = s, g.tex[0][1] = t;
    g.tex_mtx[0] = 3;
    return g;
}

// Draws of known geometry: an orthographic projection of EFB pixels, one
// colour channel straight from the vertex colour, one TEV stage passing it on.
class RenderDraw : public RenderGL {
protected:
    void SetUp() override {
        RenderGL::SetUp();
        Stream s;
        // Viewport of the whole EFB at the usual 342-pixel offset; depth = vertex z.
        s.xf_float(0x101A, {320.0f, -264.0f, 16777216.0f, 320.0f + k_off, 264.0f + k_off, 0.0f});
        s.xf_float(0x1020, {2.0f / 640, -1.0f, -2.0f / 528, 1.0f, 1.0f, 0.0f}).xf(0x1026, {1});
        s.xf_float(0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});     // position matrix 0: identity
        s.xf_float(12, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});    // texture matrix 3: identity
        s.xf(0x1009, {1}).xf(0x100E, {1}).xf(0x1010, {1}).xf(0x103F, {0});
        s.bp(0x59, (k_off / 2) << 10 | k_off / 2);
        s.bp(0x20, k_off << 12 | k_off).bp(0x21, (k_off + 639) << 12 | (k_off + 527));
        s.bp(0x00, 0).bp(0x28, 0);  // no textures, one stage of colour channel 0
        s.bp(0xC0, 0xFFFA | 1u << 19).bp(0xC1, 7u << 13 | 7u << 10 | 7u << 7 | 5u << 4 | 1u << 19);
        s.bp(0xF3, 7u << 16 | 7u << 19);
        s.bp(0xF6, 1u << 2).bp(0xF7, 2u | 3u << 2);  // swap table 0: r, g, b, a
        s.bp(0x40, 0x10 | 0x0F).bp(0x41, 0x18);  // depth test ALWAYS with update; colour update
        execute(s);
    }
    static GVtx v(float x, float y, float z, uint32_t rgba, float s = 0, float t = 0) {
        return draw_vertex(x, y, z, rgba, s, t);
    }
    // A quad from (x0, y0) to (x1, y1) in EFB pixels, in the order GX games draw them.
    static std::vector<GVtx> quad(float x0, float y0, float x1, float y1, float z, uint32_t rgba) {
        return {v(x0, y0, z, rgba, 0, 0), v(x1, y0, z, rgba, 1, 0), v(x1, y1, z, rgba, 1, 1), v(x0, y1, z, rgba, 0, 1)};
    }
    void draw_quad(float x0, float y0, float x1, float y1, float z, uint32_t rgba, uint8_t mask = VTX_HAS_COLOR0) {
        execute(Stream().draw(0x80, mask, {quad(x0, y0, x1, y1, z, rgba)}));
    }
};

constexpr uint32_t k_bg = 0x804080C0;  // the fixture's clear colour, as a peek shows it

TEST_F(RenderDraw, AQuadColoursItsPixelsAndNoOthers) {
    draw_quad(100, 50, 200, 150, 0.5f, 0xFF000080);
    EXPECT_EQ(argb(150, 100) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(argb(100, 50) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(argb(99, 100), k_bg);
    EXPECT_EQ(argb(150, 150), k_bg);
    EXPECT_NEAR(double(depth(150, 100)), 0.5 * 16777215, 2);
}

TEST_F(RenderDraw, AfterProgramsAreForgottenTheNextDrawBuildsItsOwnAgain) {
    draw_quad(0, 0, 50, 50, 0.5f, 0x00FF00FF);
    const uint64_t built = g_gl.cnt[CNT_PROGRAMS];
    render_program_forget();
    draw_quad(100, 50, 200, 150, 0.5f, 0xFF000080);
    EXPECT_EQ(g_gl.cnt[CNT_PROGRAMS], built + 1);
    EXPECT_EQ(argb(150, 100) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(RenderDraw, DepthCompareAndUpdate) {
    draw_quad(0, 0, 100, 100, 0.5f, 0xFF0000FF);
    execute(Stream().bp(0x40, 0x10 | 0x01 | 1 << 1));  // LESS, update
    draw_quad(0, 0, 50, 100, 0.7f, 0x00FF00FF);         // behind: hidden
    draw_quad(50, 0, 100, 100, 0.3f, 0x0000FFFF);       // in front: drawn
    EXPECT_EQ(argb(25, 50) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(argb(75, 50) & 0xFFFFFF, 0x0000FFu);
    execute(Stream().bp(0x40, 0x01 | 7 << 1));  // ALWAYS, no update
    draw_quad(50, 0, 100, 100, 0.9f, 0x00FF00FF);
    EXPECT_EQ(argb(75, 50) & 0xFFFFFF, 0x00FF00u);
    EXPECT_NEAR(double(depth(75, 50)), 0.3 * 16777215, 2);
}

TEST_F(RenderDraw, BlendingAndLogicOps) {
    // Source alpha blend of half-transparent red over the blue-ish clear colour.
    execute(Stream().bp(0x41, 0x18 | 1 | 4 << 8 | 5 << 5));
    draw_quad(0, 0, 10, 10, 0.5f, 0xFF000080);
    const uint32_t c = argb(5, 5);
    EXPECT_NEAR(double(c >> 16 & 0xFF), 0.502 * 255 + 0.498 * 0x40, 2);
    EXPECT_NEAR(double(c & 0xFF), 0.498 * 0xC0, 2);
    // Subtract: destination minus source.
    execute(Stream().bp(0x41, 0x18 | 1 | 0x800));
    draw_quad(20, 0, 30, 10, 0.5f, 0x202020FF);
    EXPECT_EQ(argb(25, 5) & 0xFFFFFF, 0x2060A0u);
    // Logic op XOR with white inverts.
    execute(Stream().bp(0x41, 0x18 | 2 | 6 << 12));
    draw_quad(40, 0, 50, 10, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(argb(45, 5) & 0xFFFFFF, 0xBF7F3Fu);
}

TEST_F(RenderDraw, CullingByModeAndWinding) {
    auto tri = [&](uint32_t cull, float x) {
        execute(Stream().bp(0x00, cull << 14).draw(
            0x90, VTX_HAS_COLOR0, {{v(x, 0, 0.5f, 0xFFFFFFFF), v(x + 20, 0, 0.5f, 0xFFFFFFFF), v(x, 20, 0.5f, 0xFFFFFFFF)}}));
        return argb(int(x) + 3, 3) != k_bg;
    };
    const bool back = tri(1, 0), front = tri(2, 40);
    EXPECT_NE(back, front);  // one winding is culled by exactly one of the two modes
    EXPECT_FALSE(tri(3, 80));
    EXPECT_TRUE(tri(0, 120));
    // Cull-all leaves lines alone.
    execute(Stream().bp(0x00, 3u << 14).draw(0xA8, VTX_HAS_COLOR0, {{v(200, 5.5f, 0.5f, 0xFFFFFFFF), v(240, 5.5f, 0.5f, 0xFFFFFFFF)}}));
    EXPECT_NE(argb(220, 5), k_bg);
}

TEST_F(RenderDraw, ScissorLimitsAndAnEmptyOneDrawsNothing) {
    execute(Stream().bp(0x20, (k_off + 10) << 12 | (k_off + 10)).bp(0x21, (k_off + 19) << 12 | (k_off + 19)));
    draw_quad(0, 0, 100, 100, 0.5f, 0xFF0000FF);
    EXPECT_EQ(argb(15, 15) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(argb(9, 15), k_bg);
    EXPECT_EQ(argb(20, 15), k_bg);
    const uint64_t draws = g_gl.cnt[CNT_DRAWS];
    execute(Stream().bp(0x20, (k_off + 50) << 12 | k_off).bp(0x21, (k_off + 40) << 12 | (k_off + 100)));
    draw_quad(0, 0, 100, 100, 0.5f, 0x00FF00FF);
    EXPECT_EQ(argb(45, 15), k_bg);
    EXPECT_EQ(g_gl.cnt[CNT_DRAWS], draws + 1);  // counted, then skipped at the scissor
}

TEST_F(RenderDraw, QuadsDropLeftoverVerticesAndSubDrawsAreDrawnTogether) {
    std::vector<GVtx> six = quad(0, 0, 10, 10, 0.5f, 0xFF0000FF);
    six.push_back(v(100, 100, 0.5f, 0xFF0000FF));
    six.push_back(v(200, 100, 0.5f, 0xFF0000FF));
    execute(Stream().draw(0x80, VTX_HAS_COLOR0, {six, quad(20, 0, 30, 10, 0.5f, 0x00FF00FF)}));
    EXPECT_EQ(argb(5, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(argb(25, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(argb(150, 100), k_bg);
}

TEST_F(RenderDraw, ARecordOfManySubDrawsDrawsThemAll) {
    // More sub-draws than one multi-draw call takes: one-pixel quads, row by row.
    std::vector<std::vector<GVtx>> subs;
    for (int i = 0; i < 4100; ++i) {
        const float x = float(i % 640), y = float(i / 640);
        subs.push_back(quad(x, y, x + 1, y + 1, 0.5f, 0xFF0000FF));
    }
    execute(Stream().draw(0x80, VTX_HAS_COLOR0, subs));
    EXPECT_EQ(argb(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(argb(4099 % 640, 4099 / 640) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(argb(4100 % 640, 4100 / 640), k_bg);
}

// Records longer than a quarter of the vertex buffer. A quarter holds at
// least this many vertices from its first multiple of 132.
constexpr uint32_t k_quarter_fit = uint32_t((k_vbo_quarter - 131) / 132);

// count vertices at a point outside the picture, which draw nothing, with
// the quads that `quads` lists (first vertex, left edge) in between, 10 x 10
// pixels each on row 200.
std::vector<GVtx> hidden_but(uint32_t count, const std::vector<std::pair<uint32_t, float>>& quads, uint32_t rgba) {
    std::vector<GVtx> vs(count, draw_vertex(-50, -50, 0.5f, rgba));
    for (const auto& [at, x] : quads) {
        const GVtx corner[4] = {draw_vertex(x, 200, 0.5f, rgba), draw_vertex(x + 10, 200, 0.5f, rgba),
                                draw_vertex(x + 10, 210, 0.5f, rgba), draw_vertex(x, 210, 0.5f, rgba)};
        std::copy(corner, corner + 4, vs.begin() + at);
    }
    return vs;
}

// Puts a fence on every quarter but the one the next vertices go to, as a
// renderer that has gone round the buffer has them.
void fence_other_quarters() {
    const uint64_t here = g_gl.vbo_off / k_vbo_quarter;
    for (uint64_t q = 0; q < 4; ++q) {
        if (g_gl.vbo_fence[q]) glDeleteSync(g_gl.vbo_fence[q]);
        g_gl.vbo_fence[q] = q == here ? nullptr : glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
}

// 127,100 vertices (16,777,200 bytes, just under a quarter) starting near the
// end of each quarter: the draw goes on in the next quarter, not past it, nor
// past the end of the buffer, and writes only into quarters it waited for.
TEST_F(RenderDraw, ADrawNearTheEndOfAQuarterStaysInTheQuartersItWaitedFor) {
    for (uint64_t q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        clear(0x40, 0x80, 0xC0, 0x80, 0x400000);
        g_gl.vbo_off = ((q + 1) * k_vbo_quarter - 8 * 132) / 132 * 132;
        fence_other_quarters();
        const auto a = hidden_but(63548, {{0, 0}, {63544, 20}}, 0xFF0000FF);
        const auto b = hidden_but(63552, {{0, 40}, {63548, 60}}, 0x00FF00FF);
        execute(Stream().draw(0x80, VTX_HAS_COLOR0, {a, b}));
        EXPECT_LE(g_gl.vbo_off, k_vbo_bytes);
        EXPECT_EQ(g_gl.vbo_fence[g_gl.vbo_off / k_vbo_quarter], nullptr) << "offset " << g_gl.vbo_off;
        EXPECT_EQ(argb(5, 205) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(argb(25, 205) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(argb(45, 205) & 0xFFFFFF, 0x00FF00u);
        EXPECT_EQ(argb(65, 205) & 0xFFFFFF, 0x00FF00u);
    }
}

// A display list of two 65,535-vertex quad draws joins one record of
// 17,301,240 bytes, more than a quarter: all of it is drawn.
TEST_F(RenderDraw, ARecordLongerThanAQuarterIsDrawnWhole) {
    const auto a = hidden_but(65535, {{0, 0}, {32000, 20}, {65528, 40}}, 0xFF0000FF);
    const auto b = hidden_but(65535, {{0, 60}, {32000, 80}, {65528, 100}}, 0x0000FFFF);
    execute(Stream().draw(0x80, VTX_HAS_COLOR0, {a, b}));
    for (int x : {5, 25, 45}) EXPECT_EQ(argb(x, 205) & 0xFFFFFF, 0xFF0000u) << x;
    for (int x : {65, 85, 105}) EXPECT_EQ(argb(x, 205) & 0xFFFFFF, 0x0000FFu) << x;
    // The three vertices past the last whole quad of each draw stay undrawn.
    EXPECT_EQ(argb(125, 205), k_bg);
}

// One primitive list longer than a quarter (no game draw is, but a record may
// be): cut between primitives, a strip going on with its last two vertices
// and its winding, a fan with its centre and last vertex, a line strip with
// its last vertex. Elements 4 pixels apart on row 100 from x = 0, 160 of them
// around the cut, so each shows at (4e + 1, 100); the rest draw nothing.
struct LongDraw {
    const char* name;
    uint8_t primitive;
    uint32_t unit;   // vertices per element (a strip's pair, a fan's or line strip's rim vertex: 1)
    uint32_t around;  // the vertex the elements shown are centred on
    // Vertex i, of element e (clamped to the ones shown) and corner c of it.
    void (*place)(GVtx& v, int e, uint32_t i, uint32_t c);
};

const LongDraw k_long_draws[] = {
    {"quads", 0x80, 4, k_quads * 4,  // the quad index buffer ends first
     [](GVtx& v, int e, uint32_t, uint32_t c) {
         v.pos[0] = float(4 * e + (c == 1 || c == 2 ? 4 : 0));
         v.pos[1] = float(100 + (c >= 2 ? 4 : 0));
     }},
    {"triangles", 0x90, 3, k_quarter_fit,
     [](GVtx& v, int e, uint32_t, uint32_t c) {
         v.pos[0] = float(4 * e + (c == 1 ? 4 : 0));
         v.pos[1] = float(100 + (c == 2 ? 4 : 0));
     }},
    {"lines", 0xA8, 2, k_quarter_fit,
     [](GVtx& v, int e, uint32_t, uint32_t c) {
         v.pos[0] = float(4 * e + 4 * c);
         v.pos[1] = 100.5f;
     }},
    {"strip", 0x98, 2, k_quarter_fit,
     [](GVtx& v, int e, uint32_t, uint32_t c) {
         v.pos[0] = float(4 * e);
         v.pos[1] = float(100 + 4 * c);
     }},
    {"fan", 0xA0, 1, k_quarter_fit,
     [](GVtx& v, int e, uint32_t i, uint32_t) {
         v.pos[0] = i == 0 ? 320.0f : float(4 * e);
         v.pos[1] = i == 0 ? 400.0f : 100.0f;
     }},
    {"line strip", 0xB0, 1, k_quarter_fit,
     [](GVtx& v, int e, uint32_t, uint32_t) {
         v.pos[0] = float(4 * e);
         v.pos[1] = 100.5f;
     }},
};

TEST_F(RenderDraw, APrimitiveListLongerThanAQuarterIsCutBetweenPrimitives) {
    constexpr uint32_t k_count = 130000;
    constexpr int k_shown = 160;
    for (const LongDraw& d : k_long_draws) {
        SCOPED_TRACE(d.name);
        const bool lists = d.primitive == 0x80 || d.primitive == 0x90 || d.primitive == 0xA8;
        const uint32_t first = (d.around - k_shown / 2 * d.unit) / d.unit * d.unit;
        std::vector<GVtx> vs(k_count, v(0, 0, 0.5f, 0xFF0000FF));
        for (uint32_t i = 0; i < k_count; ++i) {
            // A fan's rim starts after its centre.
            const uint32_t rim = d.primitive == 0xA0 ? (i ? i - 1 : 0) : i;
            const int64_t e = (int64_t(rim) - int64_t(first)) / int64_t(d.unit);
            const uint32_t c = rim % d.unit;
            const bool shown = rim >= first && e < k_shown;
            d.place(vs[i], int(std::clamp<int64_t>(e, 0, k_shown)), i, c);
            if (lists && !shown) vs[i].pos[1] = -50;  // outside the picture
        }
        // Which way round the strip's first triangle faces decides the cull mode
        // that keeps it: a continued strip of the other winding would be culled.
        uint32_t cull = 0;
        if (d.primitive == 0x98) {
            const std::vector<GVtx> probe = {v(600, 300, 0.5f, 0xFFFFFFFF), v(600, 310, 0.5f, 0xFFFFFFFF),
                                             v(610, 300, 0.5f, 0xFFFFFFFF), v(610, 310, 0.5f, 0xFFFFFFFF)};
            execute(Stream().bp(0x00, 1u << 14).draw(0x98, VTX_HAS_COLOR0, {probe}));
            cull = argb(602, 302) == k_bg ? 2 : 1;
        }
        clear(0x40, 0x80, 0xC0, 0x80, 0x400000);
        execute(Stream().bp(0x00, cull << 14).draw(d.primitive, VTX_HAS_COLOR0, {vs}));
        execute(Stream().bp(0x00, 0));
        read();
        int missing = 0, first_missing = -1;
        for (int e = 0; e < k_shown; ++e)
            if ((efb_argb[100 * 640 + size_t(4 * e + 1)] & 0xFFFFFF) != 0xFF0000u && missing++ == 0) first_missing = e;
        EXPECT_EQ(missing, 0) << "first missing element " << first_missing;
    }
}

TEST_F(RenderDraw, ATexturedQuadShowsItsTexels) {
    // A 2 x 2 texture on map 0 through texture coordinate 0 (identity matrix 3),
    // one stage of the texture colour.
    Stream s;
    s.xf(0x103F, {1}).xf(0x1040, {5u << 7}).xf(0x1050, {0});
    s.bp(0x00, 1).bp(0x28, 0x40).bp(0xC0, 0xFFF8 | 1u << 19);
    s.bp(0x88, 1u << 10 | 1u).bp(0x30, 1).bp(0x31, 1).bp(0x80, 0).bp(0x84, 0);
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    s.put<uint8_t>(4).put<uint8_t>(0).put<uint32_t>(7).put<uint16_t>(2).put<uint16_t>(2).put<uint8_t>(1);
    for (uint8_t b : texels) s.put<uint8_t>(b);
    execute(s);
    draw_quad(0, 0, 100, 100, 0.5f, 0xFFFFFFFF, VTX_HAS_COLOR0);
    EXPECT_EQ(argb(25, 25) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(argb(75, 25) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(argb(25, 75) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(argb(75, 75) & 0xFFFFFF, 0xFFFFFFu);
    // A map whose texture was never uploaded samples nothing and crashes nothing.
    execute(Stream().put<uint8_t>(5).put<uint8_t>(0).put<uint32_t>(99));
    draw_quad(0, 0, 100, 100, 0.5f, 0xFFFFFFFF, VTX_HAS_COLOR0);
    EXPECT_EQ(argb(25, 25) & 0xFFFFFF, 0u);
}

}  // namespace

namespace {

// 11-bit signed TEV colour values as their two BP writes (bit 23: a konst colour).
Stream& tev_colour(Stream& s, uint32_t index, int r, int g, int b, int a, bool konst) {
    const uint32_t k = konst ? 1u << 23 : 0;
    auto f = [](int v) { return uint32_t(v) & 0x7FF; };
    return s.bp(0xE0 + 2 * index, k | f(a) << 12 | f(r)).bp(0xE1 + 2 * index, k | f(g) << 12 | f(b));
}

// TOVRIK_SHADERDUMP is read at the first program built, so the run has a process of its own.
TEST_F(RenderDraw, ShaderDumpWritesEachNewProgramAndItsFirstDrawsUniforms) {
    const std::string dir = test_dir("shader_dump");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected =
        "video: program 0 uniforms: reg0(0,0,0,0) reg1(10,-30,40,20) reg2(0,0,0,0) reg3(0,0,0,0) k0(0,0,0,0) "
        "k1(1,2,3,-4) k2(0,0,0,0) k3(0,0,0,0) td0(8,4,16,8) td1(1,1,1,1) td2(1,1,1,1) td3(1,1,1,1) td4(1,1,1,1) "
        "td5(1,1,1,1) td6(1,1,1,1) td7(1,1,1,1) is0(1,2) is1(0,0) is2(3,0) is3(0,0) im0(5,7,9,8) im1(-6,8,-10,8) "
        "im2(0,0,0,17) im3(0,0,0,17) im4(0,0,0,17) im5(0,0,0,17)\n";
    EXPECT_EXIT(
        {
            pf_setenv("TOVRIK_SHADERDUMP", dir.c_str());
            Stream s;
            tev_colour(s, 1, 10, -30, 40, 20, false);
            tev_colour(s, 1, 1, 2, 3, -4, true);
            s.bp(0x88, 3u << 10 | 7u).bp(0x30, 15).bp(0x31, 7);
            s.bp(0x25, 2u << 4 | 1u).bp(0x26, 3u);
            // Indirect matrix 0: columns (5, -6), (7, 8), (9, -10); scale exponent 1 | 2 << 2.
            s.bp(0x06, 1u << 22 | (uint32_t(-6) & 0x7FF) << 11 | 5u);
            s.bp(0x07, 2u << 22 | 8u << 11 | 7u);
            s.bp(0x08, (uint32_t(-10) & 0x7FF) << 11 | 9u);
            execute(s);
            draw_quad(0, 0, 10, 10, 0.5f, 0xFF0000FF);
            // The same program again: no second line, no second file.
            draw_quad(20, 0, 30, 10, 0.5f, 0x00FF00FF);
            // A new program: its own file and line.
            execute(Stream().bp(0xF3, 4u << 16 | 7u << 19 | 0x20));
            draw_quad(40, 0, 50, 10, 0.5f, 0x0000FFFF);
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), testing::Truly([&](const std::string& err) {
            EXPECT_NE(err.find(expected), std::string::npos) << err;
            EXPECT_EQ(err.find("video: program 0 uniforms:"), err.rfind("video: program 0 uniforms:")) << err;
            EXPECT_NE(err.find("video: program 1 uniforms: reg0("), std::string::npos) << err;
            return true;
        }));
    for (const char* name : {"/prog_0.glsl", "/prog_1.glsl"}) {
        const std::string text = read_file(dir + name);
        SCOPED_TRACE(name);
        const size_t split = text.find("\n// ---- fragment\n");
        ASSERT_NE(split, std::string::npos) << text;
        EXPECT_EQ(text.rfind("#version 450", 0), 0u) << text;
        EXPECT_NE(text.find("void main", split), std::string::npos);
        EXPECT_NE(text.find("o_col", split), std::string::npos);
    }
    EXPECT_TRUE(read_file(dir + "/prog_2.glsl").empty());
    // The second program differs by its alpha test alone.
    EXPECT_EQ(read_file(dir + "/prog_0.glsl").find("discard"), std::string::npos);
    EXPECT_NE(read_file(dir + "/prog_1.glsl").find("discard"), std::string::npos);
}

}  // namespace
