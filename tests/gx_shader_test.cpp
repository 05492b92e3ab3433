// Generated programs compile and link on a real GL 4.5 context, and the TEV
// arithmetic they do matches the hardware's formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "gx/gx_shader.h"
#include "gx/gx_vertex.h"
#include "platform/platform.h"
#include "tests/gx_shader_gl.h"

namespace {

// The register image each test edits before drawing: build() hands bp, xf and mask to the
// generator, and pixel() passes xf on to the draw as well. Everything starts at zero except the
// mask, which says the vertices carry colour 0.
struct Regs {
    uint32_t bp[256] = {};
    // 0x1058 words reach just past the last register written here, 0x1050 + 7.
    uint32_t xf[0x1058] = {};
    uint8_t mask = VTX_HAS_COLOR0;
};

// Copies the bits instead of converting the value, since XF words hold raw floats: 1.0f becomes
// 0x3F800000. memcpy avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t fbits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// One stage, no textures, identity swap tables, no alpha test; XF places the
// full-screen triangle as given, at depth 0.5.
Regs plain() {
    Regs r;
    // Each swap table takes two registers: the first gives the sources of red and green, the
    // second those of blue and alpha, two bits each. Table t starts at 0xF6 + 2 * t. Bits 4 and up
    // of the same registers hold the konst selects, so later edits must keep the low four bits.
    for (int t = 0; t < 4; t++) {
        r.bp[0xF6 + 2 * t] = 0 | 1 << 2;
        r.bp[0xF7 + 2 * t] = 2 | 3 << 2;
    }
    // Comparison 7 is "always" on both sides, and the logic bits stay 0 (and), so no pixel is
    // discarded.
    r.bp[0xF3] = 7 << 16 | 7 << 19;
    r.bp[0x28] = 0x38;   // map 0, coordinate 7, disabled, channel 0
    // Words 0, 5 and 10 are the diagonal of a matrix with four words to a row, which makes
    // position matrix 0 the identity.
    r.xf[0] = r.xf[5] = r.xf[10] = fbits(1.0f);
    r.xf[0x1026] = 1;
    r.xf[0x1020] = r.xf[0x1022] = fbits(1.0f);
    r.xf[0x101A] = fbits(320.0f);
    r.xf[0x101B] = fbits(240.0f);
    // 8388608 is 2^23, half of the 24-bit depth range, and gives the depth of 0.5.
    // FogBlendsTowardsItsColour computes its expected factor from that depth, so the two must
    // change together.
    r.xf[0x101F] = fbits(8388608.0f);
    // With no colour channels the rasterised colour is the vertex colour as supplied; the swap
    // table test depends on this.
    r.xf[0x1009] = 0;
    return r;
}

// Packs one combiner register. Colour inputs take four bits each and alpha inputs three, which
// leaves the low four bits of an alpha word for the swap table selects that callers OR in. Bits 22
// and 23, the destination, are also left to the caller and default to register 0. For example,
// colour inputs 15, 15, 15, 14 with clamp give 0x8FFFE. Inputs are not masked, so a value too
// large would spill into the next field.
uint32_t combiner_word(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t bias, uint32_t scale, bool sub,
                       bool clamp, bool alpha) {
    const uint32_t inputs = alpha ? a << 13 | b << 10 | c << 7 | d << 4 : a << 12 | b << 8 | c << 4 | d;
    return inputs | bias << 16 | uint32_t(sub) << 18 | uint32_t(clamp) << 19 | scale << 20;
}

// Fixture for the tests that need a GL context. build() makes a program and reports failure,
// compiles() stops there, and pixel() also draws with it and returns the colour read back.
class GxShader : public ::testing::Test {
protected:
    void SetUp() override {
        const char* why = nullptr;
        // A skip in SetUp keeps the test body from running, so the helpers below can call
        // shader_gl(nullptr) without checking for a context. The reason may still be null, hence
        // the empty text in its place.
        if (!shader_gl(&why)) GTEST_SKIP() << "no OpenGL 4.5: " << (why ? why : "");
    }

    // Generates, compiles and links; fails the test with the driver's log.
    unsigned build(const Regs& r, const char* what) {
        std::string vs, fs, log;
        gx_shader_gen(r.bp, r.xf, r.mask, vs, fs);
        const unsigned p = shader_gl_program(vs, fs, &log);
        EXPECT_NE(p, 0u) << what << "\n" << log << "\n" << vs << "\n----\n" << fs;
        return p;
    }

    void compiles(const Regs& r, const char* what) {
        const unsigned p = build(r, what);
        if (p) shader_gl(nullptr)->DeleteProgram(p);
    }

    // Draws with the registers and block given and returns the pixel with red in the lowest byte
    // and alpha in the highest, the order pack() uses. The default clear value is therefore opaque
    // black. The texel has the same byte order.
    uint32_t pixel(const Regs& r, const GxPsBlock& ps, uint32_t clear = 0xFF000000, uint32_t texel = 0,
                   const float* colour = nullptr) {
        static const float white[4] = {1, 1, 1, 1};
        const unsigned p = build(r, "draw");
        // build() has already recorded the failure; this value just makes the cause easy to
        // recognise in the comparison that follows.
        if (!p) return 0xDEADBEEF;
        const uint32_t px = shader_gl_pixel(p, r.xf, ps, clear, colour ? colour : white, texel);
        shader_gl(nullptr)->DeleteProgram(p);
        return px;
    }
};

// One row of the compile table: apply edits a fresh copy of plain(), so rows do not affect each
// other.
struct Config {
    const char* what;
    std::function<void(Regs&)> apply;
};

// The TEV stage formula: d (+ bias) plus or minus lerp(a, b, c), scaled, rounded, clamped.
int tev_expected(int a, int b, int c, int d, uint32_t bias, uint32_t scale, bool sub, bool clamp) {
    // The three lerp inputs wrap to eight bits while d keeps its sign and full range, so 300 as a
    // counts as 44 but 1023 as d stays 1023.
    a &= 255, b &= 255, c &= 255;
    // Scale codes 0, 1 and 2 shift left by 0, 1 and 2. Code 3 halves, and that has to wait until
    // the sum is complete.
    const int s = scale == 1 ? 1 : scale == 2 ? 2 : 0;
    const int bi = bias == 1 ? 128 : bias == 2 ? -128 : 0;
    // c + (c >> 7) stretches 255 to 256, so a full weight gives exactly b. With a = 10, b = 250, c
    // = 128 the weight is 129 and the lerp is (2560 + 30960 + 128) >> 8 = 131. The rounding term
    // drops to 127 when the lerp is subtracted.
    const int lerp = ((((a << 8) + (b - a) * (c + (c >> 7))) << s) + (sub ? 127 : 128)) >> 8;
    int r = ((d + bi) << s) + (sub ? -lerp : lerp);
    // The shift rounds towards minus infinity. With a = 255, b = 0, c = 200, d = -100,
    // subtracting, the lerp is 55 and the sum -155, which becomes -78 and not -77.
    if (scale == 3) r >>= 1;
    // Without the clamp bit the result still saturates to the signed 11-bit range, -1024 to 1023.
    return clamp ? std::clamp(r, 0, 255) : std::clamp(r, -1024, 1023);
}

// Keeps the low eight bits of each component, as the framebuffer comparison needs: -78 is packed
// as 178.
uint32_t pack(const int* c) {
    return uint32_t(c[0] & 255) | uint32_t(c[1] & 255) << 8 | uint32_t(c[2] & 255) << 16 | uint32_t(c[3] & 255) << 24;
}

}  // namespace

TEST_F(GxShader, ConfigurationsCompileAndLink) {
    const Config table[] = {
        {"one stage, no textures", [](Regs&) {}},
        {"every colour and alpha input, bias and scale, adding",
         [](Regs& r) {
             // Bits 10 and up hold the stage count less one, so 15 means sixteen stages; the low
             // bits give one texture coordinate generator.
             r.bp[0x00] = 15 << 10 | 1;
             // Bias from the low two bits of k and scale from the next two go through all sixteen
             // pairs, and the alpha word swaps the roles. Adding a constant modulo 16 or 8 makes
             // each input run through all its selectors too.
             for (uint32_t k = 0; k < 16; k++) {
                 r.bp[0xC0 + 2 * k] = combiner_word(k, (k + 5) & 15, (k + 10) & 15, (k + 3) & 15, k & 3, k >> 2, false,
                                                    k & 1, false) | (k & 3) << 22;
                 r.bp[0xC1 + 2 * k] = combiner_word(k & 7, (k + 3) & 7, (k + 5) & 7, (k + 1) & 7, k >> 2, k & 3, false,
                                                    k & 2, true) | ((k + 1) & 3) << 22;
             }
             // Each order register serves two stages, the odd one 12 bits higher. Bit 6 enables
             // the even stage's texture and bit 18 the odd one's; bit 19 puts the odd stage on
             // channel 1.
             for (uint32_t o = 0; o < 8; o++) r.bp[0x28 + o] = 0x40 | (o & 7) | 0x40000 | (o & 3) << 12 | (1 << 19);
         }},
        {"every bias and scale, subtracting, compare modes",
         [](Regs& r) {
             r.bp[0x00] = 15 << 10;
             for (uint32_t k = 0; k < 16; k++) {
                 // Multiplying by an odd number modulo 16 only reorders 0..15, so c and d still
                 // meet every selector.
                 r.bp[0xC0 + 2 * k] = combiner_word(15 - k, k, (k * 3) & 15, (k * 7) & 15, k & 3, k >> 2, true, k & 1, false);
                 r.bp[0xC1 + 2 * k] = combiner_word(7 - (k & 7), k & 7, (k * 3) & 7, (k * 5) & 7, k >> 2, k & 3, k & 1,
                                                    k & 2, true);
             }
         }},
        {"konst colour selects 0..15 and alpha selects 0..15",
         [](Regs& r) {
             r.bp[0x00] = 15 << 10;
             // Each register holds the selects of two stages: colour at bit 4 and alpha at bit 9,
             // or ten bits higher for the odd stage. ORing them in keeps the swap tables in the
             // low four bits.
             for (uint32_t k = 0; k < 16; k++) r.bp[0xF6 + k / 2] |= (k << 4 | k << 9) << (k & 1 ? 10 : 0);
             for (uint32_t k = 0; k < 16; k++) r.bp[0xC0 + 2 * k] = 0xFFFE, r.bp[0xC1 + 2 * k] = 0xFF60;
         }},
        {"konst colour and alpha selects 16..31",
         [](Regs& r) {
             r.bp[0x00] = 15 << 10;
             for (uint32_t k = 0; k < 16; k++)
                 r.bp[0xF6 + k / 2] = ((16 + k) << 4 | (16 + k) << 9) << (k & 1 ? 10 : 0) | (r.bp[0xF6 + k / 2] & 0xF);
             for (uint32_t k = 0; k < 16; k++) r.bp[0xC0 + 2 * k] = 0xFFFE, r.bp[0xC1 + 2 * k] = 0xFF60;
         }},
        {"swap tables, rasterised channels, textures",
         [](Regs& r) {
             r.bp[0x00] = 7 << 10 | 8;
             r.xf[0x103F] = 8;
             // Four tables that differ from the identity. The first, 0xB then 0x4, reads alpha,
             // blue, red, green.
             r.bp[0xF6] = 0xB, r.bp[0xF7] = 0x4, r.bp[0xF8] = 0xF, r.bp[0xF9] = 0x0;
             r.bp[0xFA] = 0x6, r.bp[0xFB] = 0x9, r.bp[0xFC] = 0x1, r.bp[0xFD] = 0xE;
             const uint32_t chans[8] = {0, 1, 5, 6, 7, 2, 0, 1};
             for (uint32_t k = 0; k < 8; k++) {
                 const uint32_t o = k | k << 3 | (k & 1) << 6 | chans[k] << 7;
                 // ORed over plain(), so stage 0 keeps coordinate 7 from there; the other stages
                 // use the coordinate of their own number. Only odd stages have bit 6 of their
                 // order set and sample a texture.
                 r.bp[0x28 + k / 2] |= o << (k & 1 ? 12 : 0);
                 r.bp[0xC0 + 2 * k] = 0x8A0F;
                 // The low two bits pick the swap table for the rasterised colour and the next two
                 // the one for the texture, paired here as k and 3 - k.
                 r.bp[0xC1 + 2 * k] = (k & 3) | (3 - (k & 3)) << 2 | 0x4A40;
             }
         }},
        {"indirect stages in every mode",
         [](Regs& r) {
             r.bp[0x00] = 15 << 10 | 3 | 4 << 16;
             // Six bits per indirect stage, the map in the low three and the coordinate above it:
             // 0x0A is map 2 with coordinate 1.
             r.bp[0x27] = 0x1 | 0x0A << 6 | 0x13 << 12 | 0x3C << 18;
             for (uint32_t k = 0; k < 16; k++) {
                 const uint32_t ic = (k & 3) | (k & 3) << 2 | (k % 7) << 4 | (k % 3) << 7 | (k & 3) << 9 |
                                     ((k >> 2) % 3) << 11 | (k & 7) << 13 | ((k + 3) & 7) << 16 | (k & 1) << 20;
                 r.bp[0x10 + k] = ic;
                 r.bp[0x28 + k / 2] |= (0x40 | k % 8 | (k % 4) << 3 | 5 << 7) << (k & 1 ? 12 : 0);
                 r.bp[0xC0 + 2 * k] = 0x8AF0;
                 r.bp[0xC1 + 2 * k] = 0x4A50;
             }
         }},
        {"indirect stage without its texture", [](Regs& r) {
             // One indirect stage is declared while the only TEV stage keeps its texture disabled,
             // as plain() left it.
             r.bp[0x00] = 1 << 16;
             r.bp[0x10] = 0x200 | 0x100000;
         }},
        {"alpha test, XOR of always (always discards)", [](Regs& r) { r.bp[0xF3] = 7 << 16 | 7 << 19 | 2 << 22; }},
        {"destination alpha", [](Regs& r) { r.bp[0x42] = 0x1FF; }},
        {"no channels, colour 1 present", [](Regs& r) { r.mask |= VTX_HAS_COLOR1; }},
        {"one channel, colour 1 absent", [](Regs& r) { r.xf[0x1009] = 1; }},
        {"two lit channels, every light, attenuation and diffuse function",
         [](Regs& r) {
             r.xf[0x1009] = 2;
             // The light mask is split: lights 0..3 at bits 2..5 and lights 4..7 at bits 11..14,
             // so the two 0xF fields switch on all eight.
             r.xf[0x100E] = 0x3 | 0xF << 2 | 0x40 | 1 << 7 | 1 << 9 | 0xF << 11;
             r.xf[0x1010] = 0x2 | 0x5 << 2 | 2 << 7 | 3 << 9;
             r.xf[0x100F] = 0x2 | 0xA << 2 | 2 << 7 | 3 << 9 | 0x3 << 11;
             r.xf[0x1011] = 0x43 | 0x1 << 2 | 1 << 9;
         }},
        {"three channels (the third is ignored)", [](Regs& r) { r.xf[0x1009] = 3; r.xf[0x100F] = 2; }},
    };
    for (const Config& c : table) {
        Regs r = plain();
        c.apply(r);
        compiles(r, c.what);
    }
    for (uint32_t comp0 = 0; comp0 < 8; comp0++) {
        Regs r = plain();
        // The second comparison runs opposite to the first, so each side meets all eight functions
        // while the four logic operations come round twice. The low bits are the two references,
        // 0x80 and 0x40.
        r.bp[0xF3] = comp0 << 16 | (7 - comp0) << 19 | (comp0 & 3) << 22 | 0x4080;
        compiles(r, "alpha test");
    }
    for (uint32_t fog = 1; fog < 8; fog++) {
        Regs r = plain();
        // The type sits at bit 21 and the projection at bit 20, set for odd types. Bit 10 of 0xE8
        // is set for types 2, 3, 6 and 7.
        r.bp[0xF1] = fog << 21 | (fog & 1) << 20;
        r.bp[0xE8] = (fog & 2) << 9;
        compiles(r, "fog");
    }
    // Generators: every type, source row, input form, projection and the dual transform.
    for (uint32_t dual = 0; dual < 2; dual++)
        for (uint32_t base = 0; base < 16; base += 8) {
            Regs r = plain();
            r.xf[0x103F] = 8;
            r.xf[0x1012] = dual;
            r.bp[0x00] = 8;
            for (uint32_t i = 0; i < 8; i++) {
                // The second pass moves the types on by one, so generator 0 has row 0 with type 0
                // first and row 8 with type 1 afterwards.
                const uint32_t row = base + i, type = (i + base / 8) & 7;
                r.xf[0x1040 + i] = (i & 1) << 1 | (i & 2) << 1 | type << 4 | row << 7 | ((i + 5) & 7) << 12;
                r.xf[0x1050 + i] = (i & 1) << 8 | i;
            }
            compiles(r, dual ? "generators, dual transform" : "generators");
        }
}

TEST_F(GxShader, RandomRegistersAlwaysCompile) {
    // The seed is fixed and the C++ standard fixes mt19937's output, so a failing set number names
    // the same registers on every run.
    std::mt19937 rng(20261214);
    for (int n = 0; n < 24; n++) {
        Regs r;
        // BP registers are 24 bits wide. Of XF only the registers from 0x1000 up are random; the
        // matrix and light memory below stays zero.
        for (uint32_t& w : r.bp) w = rng() & 0xFFFFFF;
        for (uint32_t a = 0x1000; a < 0x1058; a++) r.xf[a] = rng();
        r.mask = uint8_t(rng());
        compiles(r, ("random set " + std::to_string(n)).c_str());
    }
}

// One set of stage controls with four inputs per register, in the order red, green, blue, alpha,
// so a single draw checks four sums.
struct TevCase {
    uint32_t bias, scale;
    bool sub, clamp;
    int a[4], b[4], c[4], d[4];
};

TEST_F(GxShader, TevArithmeticMatchesTheFormula) {
    // The third case reaches the lower clamp: its blue is (255 - 128) * 4 - 510 = -2, which must
    // read as 0. In the last, red is 1023 + 44 = 1067, held at 1023 and read back as 255.
    const TevCase cases[] = {
        {0, 0, false, true, {10, 200, 255, 0}, {250, 20, 0, 255}, {128, 255, 0, 64}, {5, 0, 100, 10}},
        {1, 1, false, false, {0, 100, 255, 30}, {255, 50, 0, 90}, {64, 200, 1, 255}, {-200, -50, 300, 7}},
        {2, 2, true, true, {40, 255, 3, 200}, {90, 0, 250, 100}, {255, 127, 128, 60}, {100, 200, 255, 140}},
        {0, 3, true, false, {255, 128, 7, 99}, {0, 64, 200, 1}, {200, 50, 255, 255}, {-100, 3, 40, -300}},
        // Inputs a, b and c are taken modulo 256; d is not.
        {0, 0, false, false, {300, -1, 511, 256}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1023, -1024, 0, 600}},
    };
    for (const TevCase& t : cases) {
        Regs r = plain();
        // Selectors 2, 4, 6, 0 are the colours of C0, C1, C2 and PREV, and 1, 2, 3, 0 their
        // alphas. The loop below fills the registers to match: d in reg[0], then a, b and c.
        r.bp[0xC0] = combiner_word(2, 4, 6, 0, t.bias, t.scale, t.sub, t.clamp, false);
        r.bp[0xC1] = combiner_word(1, 2, 3, 0, t.bias, t.scale, t.sub, t.clamp, true);
        GxPsBlock ps{};
        for (int i = 0; i < 4; i++) {
            ps.reg[0][i] = t.d[i];
            ps.reg[1][i] = t.a[i];
            ps.reg[2][i] = t.b[i];
            ps.reg[3][i] = t.c[i];
        }
        int want[4];
        for (int i = 0; i < 4; i++) want[i] = tev_expected(t.a[i], t.b[i], t.c[i], t.d[i], t.bias, t.scale, t.sub, t.clamp);
        EXPECT_EQ(pixel(r, ps), pack(want)) << "bias " << t.bias << " scale " << t.scale << " sub " << t.sub;
    }
}

TEST_F(GxShader, CompareModes) {
    // a, b in C0/C1, c in C2, d in PREV; per scale, what is compared.
    const int a[4] = {10, 20, 30, 40}, b[4] = {10, 19, 31, 40}, c[4] = {100, 101, 102, 103}, d[4] = {1, 2, 3, 4};
    for (uint32_t scale = 0; scale < 4; scale++)
        for (int eq = 0; eq < 2; eq++) {
            Regs r = plain();
            // Bias 3 turns the stage into a comparison. The scale field then chooses what is
            // compared, and the subtract bit chooses equality over greater-than.
            r.bp[0xC0] = combiner_word(2, 4, 6, 0, 3, scale, eq, true, false);
            r.bp[0xC1] = combiner_word(1, 2, 3, 0, 3, scale, eq, true, true);
            GxPsBlock ps{};
            for (int i = 0; i < 4; i++) ps.reg[0][i] = d[i], ps.reg[1][i] = a[i], ps.reg[2][i] = b[i], ps.reg[3][i] = c[i];
            auto cmp = [&](uint32_t x, uint32_t y) { return eq ? x == y : x > y; };
            int want[4];
            if (scale == 3) {
                // Scale 3 compares each component with its own partner, so here red and alpha are
                // equal, green is greater and blue is smaller.
                for (int i = 0; i < 4; i++) want[i] = d[i] + (cmp(a[i], b[i]) ? c[i] : 0);
            } else {
                // Scales 0, 1 and 2 compare 8, 16 and 24 bits packed from red, green and blue, and
                // the one outcome serves all four outputs, alpha included. Red alone is equal at
                // 10; adding green makes a greater (20 over 19); adding blue makes it smaller (30
                // under 31).
                const uint32_t bits = 8 * (scale + 1), m = (1u << bits) - 1;
                const uint32_t pa = (a[0] | a[1] << 8 | a[2] << 16) & m, pb = (b[0] | b[1] << 8 | b[2] << 16) & m;
                for (int i = 0; i < 4; i++) want[i] = d[i] + (cmp(pa, pb) ? c[i] : 0);
            }
            EXPECT_EQ(pixel(r, ps), pack(want)) << "scale " << scale << (eq ? " equal" : " greater");
        }
}

TEST_F(GxShader, KonstSelectsSwapTablesAndTexture) {
    GxPsBlock ps{};
    const int k[4][4] = {{1, 2, 3, 4}, {11, 12, 13, 14}, {21, 22, 23, 24}, {31, 32, 33, 34}};
    std::memcpy(ps.konst, k, sizeof k);
    ps.texdim[0][0] = ps.texdim[0][1] = 1.0f / 128;
    {
        // Colour select 20: K0's green three times; alpha select 31: K3's alpha.
        Regs r = plain();
        r.bp[0xF6] |= 20 << 4 | 31 << 9;
        // Inputs a, b and c are the zero selectors, so the lerp vanishes and the stage passes d
        // through unchanged. The tests below use the same pattern with other choices of d.
        r.bp[0xC0] = combiner_word(15, 15, 15, 14, 0, 0, false, true, false);
        r.bp[0xC1] = combiner_word(7, 7, 7, 6, 0, 0, false, true, true);
        EXPECT_EQ(pixel(r, ps), 0x22020202u);
        // Fractions: select 3 is 159 and alpha select 5 is 96.
        r.bp[0xF6] = (r.bp[0xF6] & 0xF) | 3 << 4 | 5 << 9;
        EXPECT_EQ(pixel(r, ps), 0x609F9F9Fu);
        // Colour select 13 is K1's colour; alpha select 25 is K1's blue.
        r.bp[0xF6] = (r.bp[0xF6] & 0xF) | 13 << 4 | 25 << 9;
        EXPECT_EQ(pixel(r, ps), uint32_t(11 | 12 << 8 | 13 << 16 | 13 << 24));
    }
    {
        // Vertex colour through swap table 1 (b, g, r, a).
        Regs r = plain();
        r.bp[0xF8] = 2 | 1 << 2;
        r.bp[0xF9] = 0 | 3 << 2;
        r.bp[0xC0] = combiner_word(15, 15, 15, 10, 0, 0, false, true, false);
        // The 1 in the low bits sends the rasterised colour through table 1. Red then reads the
        // vertex blue, 0.6 * 255 = 153, and blue the vertex red, 51.
        r.bp[0xC1] = combiner_word(7, 7, 7, 5, 0, 0, false, true, true) | 1;
        const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
        EXPECT_EQ(pixel(r, ps, 0xFF000000, 0, colour), uint32_t(153 | 102 << 8 | 51 << 16 | 204u << 24));
    }
    {
        // A texture sample through swap table 2 (a, a, a, r).
        Regs r = plain();
        r.bp[0x28] = 0x40;
        r.bp[0xFA] = 3 | 3 << 2;
        r.bp[0xFB] = 3 | 0 << 2;
        r.bp[0xC0] = combiner_word(15, 15, 15, 8, 0, 0, false, true, false);
        r.bp[0xC1] = combiner_word(7, 7, 7, 4, 0, 0, false, true, true) | 2 << 2;
        // The texel has red 0x0A and alpha 0x28, so the table gives 0x28 three times and 0x0A as
        // alpha.
        EXPECT_EQ(pixel(r, ps, 0xFF000000, 0x281E140A), 0x0A282828u);
    }
}

TEST_F(GxShader, IndirectStageGivesTheBumpAlpha) {
    // The indirect texture's alpha, masked by its format, reaches the stage as
    // the rasterised colour (channel 5, or 6 with its top bits repeated).
    struct Case { uint32_t format, channel; uint32_t want; };
    // The texel's alpha is 0x4F. Format 0 keeps its top five bits, 0x48, format 1 the top three,
    // 0x40, and format 2 the top four, 0x40. Channel 6 then ORs in the value shifted right by
    // five: 0x48 | 0x02 = 0x4A.
    const Case cases[] = {{0, 5, 0x48}, {1, 5, 0x40}, {0, 6, 0x4A}, {2, 6, 0x42}};
    GxPsBlock ps{};
    ps.texdim[0][0] = ps.texdim[0][1] = 1.0f / 128;
    for (const Case& c : cases) {
        Regs r = plain();
        r.bp[0x00] = 1 << 16;
        r.bp[0x10] = c.format << 2 | 1 << 7;
        r.bp[0x28] = 0x38 | c.channel << 7;
        r.bp[0xC0] = combiner_word(15, 15, 15, 10, 0, 0, false, true, false);
        r.bp[0xC1] = combiner_word(7, 7, 7, 5, 0, 0, false, true, true);
        // Multiplying by 0x01010101 copies the byte into all four components.
        EXPECT_EQ(pixel(r, ps, 0xFF000000, 0x4F000000), c.want * 0x01010101u) << c.format << " " << c.channel;
    }
}

TEST_F(GxShader, AlphaTestDiscardsByItsComparisons) {
    Regs r = plain();
    r.bp[0xC0] = combiner_word(15, 15, 15, 2, 0, 0, false, true, false);
    r.bp[0xC1] = combiner_word(7, 7, 7, 1, 0, 0, false, true, true);
    GxPsBlock ps{};
    ps.reg[1][0] = 50, ps.reg[1][1] = 60, ps.reg[1][2] = 70, ps.reg[1][3] = 100;
    // The clear colour differs from the drawn one, so a discarded pixel shows up as the clear
    // value.
    const uint32_t drawn = 50 | 60 << 8 | 70 << 16 | 100u << 24, clear = 0x11223344;
    struct Case { uint32_t comp0, comp1, logic; int ref0, ref1; bool kept; };
    const Case cases[] = {
        {4, 7, 0, 99, 0, true},     // a > 99 and always
        {4, 7, 0, 100, 0, false},   // a > 100 fails
        {1, 6, 1, 50, 200, false},  // a < 50 or a >= 200
        {1, 6, 1, 101, 200, true},
        {2, 5, 2, 100, 3, false},   // (a == 100) xor (a != 3): both true
        {2, 5, 3, 100, 3, true},    // xnor
        {7, 7, 2, 0, 0, false},     // always xor always: always discards
        {0, 7, 1, 0, 0, true},      // never or always
    };
    for (const Case& c : cases) {
        r.bp[0xF3] = c.comp0 << 16 | c.comp1 << 19 | c.logic << 22;
        // The references travel in the block and not in register 0xF3, whose reference bits stay
        // zero here.
        ps.alpha[0] = c.ref0, ps.alpha[1] = c.ref1;
        EXPECT_EQ(pixel(r, ps, clear), c.kept ? drawn : clear) << c.comp0 << " " << c.comp1 << " " << c.logic;
    }
}

TEST_F(GxShader, DestinationAlphaReplacesOnlyTheFirstOutput) {
    Regs r = plain();
    r.bp[0xC0] = combiner_word(15, 15, 15, 2, 0, 0, false, true, false);
    r.bp[0xC1] = combiner_word(7, 7, 7, 1, 0, 0, false, true, true);
    r.bp[0x42] = 0x100 | 0x33;
    GxPsBlock ps{};
    ps.reg[1][0] = 1, ps.reg[1][1] = 2, ps.reg[1][2] = 3, ps.reg[1][3] = 200;
    ps.alpha[2] = 0x33;
    // The stage's own alpha is 200 (0xC8); the pixel must show 0x33 instead, with the colours
    // untouched.
    EXPECT_EQ(pixel(r, ps), 0x33030201u);
}

TEST_F(GxShader, FogBlendsTowardsItsColour) {
    // Orthographic fog: ze = A x depth; depth is 0.5 here. f lands mid-step so
    // float rounding cannot move the 8-bit factor.
    const double A = 1.0, C = -0.252, depth = 0.5;
    const int fin[3] = {100, 50, 200}, fc[3] = {0x00, 0xFF, 0x80};
    for (uint32_t type : {2u, 4u}) {
        Regs r = plain();
        r.bp[0xC0] = combiner_word(15, 15, 15, 2, 0, 0, false, true, false);
        r.bp[0xC1] = combiner_word(7, 7, 7, 1, 0, 0, false, true, true);
        r.bp[0xF1] = type << 21 | 1 << 20;
        GxPsBlock ps{};
        ps.reg[1][0] = fin[0], ps.reg[1][1] = fin[1], ps.reg[1][2] = fin[2], ps.reg[1][3] = 255;
        ps.fogf[0] = float(A), ps.fogf[1] = float(C);
        // The fog colour is packed with red in the high byte, the reverse of the order pixels are
        // read back in.
        ps.fogi[2] = fc[0] << 16 | fc[1] << 8 | fc[2];
        ps.fogi[3] = 1;
        // C is negative, so f is about 0.5 + 0.252 = 0.752. Type 2 uses it directly and the factor
        // is int(192.5) = 192; red becomes 100 * 64 >> 8 = 25. Type 4 goes through the exponential
        // first and gets 252.
        double f = std::clamp(A * std::floor(depth * 16777215) / 16777215 - C, 0.0, 1.0);
        if (type == 4) f = 1 - std::exp2(-8 * f);
        const int fo = int(f * 256);
        // Fog leaves alpha alone, so it stays at 255.
        int want[4] = {0, 0, 0, 255};
        for (int i = 0; i < 3; i++) want[i] = (fin[i] * (256 - fo) + fc[i] * fo) >> 8;
        EXPECT_EQ(pixel(r, ps), pack(want)) << "fog type " << type << ", factor " << fo;
    }
}

TEST_F(GxShader, LitChannelScalesTheMaterial) {
    Regs r = plain();
    r.xf[0x1009] = 1;
    r.xf[0x100C] = 0xFF8040CC;                 // material
    r.xf[0x100A] = 0x20202080;                 // ambient
    r.xf[0x600 + 3] = 0x40404000;              // light 0 colour
    r.xf[0x100E] = 0x2 | 1 << 2;               // lit by light 0, no attenuation, no diffuse factor
    r.xf[0x1010] = 0;                          // alpha from the material
    r.bp[0xC0] = combiner_word(15, 15, 15, 10, 0, 0, false, true, false);
    r.bp[0xC1] = combiner_word(7, 7, 7, 5, 0, 0, false, true, true);
    GxPsBlock ps{};
    const int mat[3] = {0xFF, 0x80, 0x40};
    int want[4] = {0, 0, 0, 0xCC};
    // Ambient 0x20 plus light 0x40 is 0x60, and the material is multiplied by that over 255. Red
    // gives 96, green 48 and blue 24. The light sum is not applied to alpha, which stays at the
    // material's 0xCC.
    for (int i = 0; i < 3; i++) want[i] = int(std::lround(mat[i] / 255.0 * (0x60 / 255.0) * 255));
    EXPECT_EQ(pixel(r, ps), pack(want));
}

// Ends the process with 0 when both sources end with the salt's first line.
[[noreturn]] static void exit_by_salt_lines() {
    Regs r = plain();
    std::string vs, fs;
    gx_shader_gen(r.bp, r.xf, r.mask, vs, fs);
    const std::string line = "}\n// pepper 7\n";
    // The size checks come first because size() - line.size() would wrap round for a shorter
    // string.
    const bool ok = vs.size() > line.size() && fs.size() > line.size() &&
                    vs.compare(vs.size() - line.size(), line.size(), line) == 0 &&
                    fs.compare(fs.size() - line.size(), line.size(), line) == 0;
    std::exit(ok ? 0 : 1);
}

TEST(GxShaderSalt, AddsItsLineToBothSources) {
    // In this style the child starts the test program afresh and runs this test from its
    // beginning, so the variable is set before the child's first gx_shader_gen call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The salt is read once per process: the check runs in a fresh one. Only
    // its first line is used, so the salt cannot add code.
    pf_setenv("TOVRIK_SHADERSALT", "pepper 7\nvoid injected() {}");
    EXPECT_EXIT(exit_by_salt_lines(), ::testing::ExitedWithCode(0), "");
    // Children started by later tests would otherwise inherit the variable.
    pf_unsetenv("TOVRIK_SHADERSALT");
}
