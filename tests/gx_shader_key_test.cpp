// What decides a shader program: the register list and its key.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "gx/gx_shader.h"
#include "gx/gx_vertex.h"

namespace {

// Both arrays are indexed by register address, so XF matrices (from 0) and XF registers (from
// 0x1000) share one array. Everything starts at zero, and a test sets just the fields it needs.
struct Regs {
    uint32_t bp[256] = {};
    uint32_t xf[0x1058] = {};
    uint8_t mask = VTX_HAS_COLOR0;
};

// Two colour channels, two generators, two TEV stages, linear fog, one indirect stage.
Regs base() {
    Regs r;
    r.xf[0x1009] = 2;
    r.xf[0x103F] = 2;
    r.xf[0x100E] = r.xf[0x1010] = 0x43;
    // The stage field at bit 10 holds the count less one, so 1 means two TEV stages; the generator
    // count (2) and the indirect count (1) are stored as they are.
    r.bp[0x00] = 2 | 1 << 10 | 1 << 16;
    r.bp[0xC0] = 0x08FAF0;
    r.bp[0xC1] = 0x08FF80;
    // One order register serves two stages, 12 bits apart. Stage 0 gets 0x49 (map 1, coordinate 1,
    // enabled) and stage 1 gets 0x41 (map 1, coordinate 0, enabled).
    r.bp[0x28] = 0x49 | 0x41 << 12;
    // Both comparisons are 7 (always) and the logic field is 0 (AND).
    r.bp[0xF3] = 0x3F0000;
    r.bp[0xF1] = 2 << 21;
    return r;
}

std::string key(const Regs& r) { return gx_shader_key(r.bp, r.xf, r.mask); }

struct Change {
    const char* what;
    std::function<void(Regs&)> apply;
};

// Compares with a fresh base(), so the changes in a table cannot build on each other.
bool changes_key(const Change& c) {
    Regs r = base();
    c.apply(r);
    return key(r) != key(base());
}

}  // namespace

TEST(GxShaderKey, IsTheRegisterListAsBytes) {
    Regs r = base();
    GxShaderReg list[GX_SHADER_REGS_MAX];
    const int n = gx_shader_regs(r.bp, r.xf, r.mask, list);
    const std::string k = key(r);
    // This has to be an ASSERT: the loop below reads eight bytes per entry and must not run on a
    // shorter key.
    ASSERT_EQ(k.size(), size_t(n) * 8);
    for (int i = 0; i < n; i++) {
        uint32_t head, value;
        std::memcpy(&head, &k[size_t(i) * 8], 4);
        std::memcpy(&value, &k[size_t(i) * 8 + 4], 4);
        // The first word of an entry is the register number with the kind letter above bit 16; the
        // second is the value.
        EXPECT_EQ(head, list[i].reg | uint32_t(list[i].kind) << 16) << i;
        EXPECT_EQ(value, list[i].value) << i;
    }
    // The order starts with the XF counts and the attribute entry, ends with fog.
    EXPECT_EQ(list[0].kind, 'x');
    EXPECT_EQ(list[0].reg, 0x1009);
    EXPECT_EQ(list[3].kind, 'v');
    EXPECT_EQ(list[n - 2].reg, 0xF1);
    // The fog entry holds just the type here, because base() sets no other bit of that register.
    EXPECT_EQ(list[n - 2].value, 2u << 21);
    EXPECT_EQ(list[n - 1].reg, 0xE8);
}

TEST(GxShaderKey, FullConfigurationStaysWithinTheListBound) {
    Regs r;
    // All bits set gives every count field its largest value, which makes the list long.
    std::memset(r.bp, 0xFF, sizeof r.bp);
    std::memset(r.xf, 0xFF, sizeof r.xf);
    GxShaderReg list[GX_SHADER_REGS_MAX];
    // The count is exact, so a register added to the list for this setup changes it. The list goes
    // into a plain array, so GX_SHADER_REGS_MAX must not fall below it.
    EXPECT_EQ(gx_shader_regs(r.bp, r.xf, 0xFF, list), 94);
}

TEST(GxShaderKey, PerDrawValuesShareTheProgram) {
    // Two sorts of change belong here: values that vary without changing the shader text, such as
    // fog colour or alpha references, and registers of stages or generators that base() leaves
    // off. With two stages active, 0xC4 (0xC0 + 2 x 2) is the combiner of stage 2 and does not
    // count.
    const Change same[] = {
        {"fog colour", [](Regs& r) { r.bp[0xF2] = 0x123456; }},
        {"fog A and B", [](Regs& r) { r.bp[0xEE] = 0x40000; r.bp[0xEF] = 0x1234; r.bp[0xF0] = 3; }},
        {"fog C (low bits of 0xF1)", [](Regs& r) { r.bp[0xF1] |= 0x3FFFF; }},
        {"TEV register value", [](Regs& r) { r.bp[0xE0] = 0x0FF0FF; }},
        {"alpha references", [](Regs& r) { r.bp[0xF3] |= 0x8040; }},
        {"destination alpha value", [](Regs& r) { r.bp[0x42] |= 0x80; }},
        {"cull mode", [](Regs& r) { r.bp[0x00] |= 2 << 14; }},
        {"a third stage's combiner", [](Regs& r) { r.bp[0xC4] = 0x1234; }},
        {"a third stage's indirect command", [](Regs& r) { r.bp[0x12] = 0x1234; }},
        {"orders of stages 2 and 3", [](Regs& r) { r.bp[0x29] = 0x1234; }},
        {"matrices and lights", [](Regs& r) { r.xf[0] = 0x3F800000; r.xf[0x603] = 0xFF0000FF; }},
        {"material and ambient colours", [](Regs& r) { r.xf[0x100C] = 0x80808080; r.xf[0x100A] = 1; }},
        {"post-transform matrix index", [](Regs& r) { r.xf[0x1050] = 0x3F; }},
        {"a third generator", [](Regs& r) { r.xf[0x1042] = 0x280; }},
        {"colour 0 present", [](Regs& r) { r.mask = 0; }},
        {"viewport and projection", [](Regs& r) { r.xf[0x101A] = 0x43A00000; r.xf[0x1026] = 1; }},
        {"texture sizes and scales", [](Regs& r) { r.bp[0x88] = 0x3FF; r.bp[0x30] = 0xFF; }},
    };
    for (const Change& c : same) EXPECT_FALSE(changes_key(c)) << c.what;
}

TEST(GxShaderKey, ProgramFieldsMakeANewProgram) {
    // Each change hits a field that base() has in use. Many flip bits with ^=, which is certain to
    // differ from whatever base() holds. The combiner at 0xC2 counts, unlike 0xC4 above, because
    // stage 1 is active.
    const Change differ[] = {
        {"TEV colour input", [](Regs& r) { r.bp[0xC0] ^= 0x1000; }},
        {"TEV alpha input", [](Regs& r) { r.bp[0xC1] ^= 0x2000; }},
        {"second stage combiner", [](Regs& r) { r.bp[0xC2] = 1; }},
        {"indirect command", [](Regs& r) { r.bp[0x10] = 0x200; }},
        {"TEV order", [](Regs& r) { r.bp[0x28] ^= 0x40; }},
        {"stage count", [](Regs& r) { r.bp[0x00] += 1 << 10; }},
        {"generator count", [](Regs& r) { r.bp[0x00] += 1; }},
        {"indirect stage count", [](Regs& r) { r.bp[0x00] += 1 << 16; }},
        {"konst select", [](Regs& r) { r.bp[0xF6] ^= 0x10; }},
        {"swap table", [](Regs& r) { r.bp[0xFD] ^= 1; }},
        {"alpha compare", [](Regs& r) { r.bp[0xF3] ^= 1 << 16; }},
        {"alpha logic", [](Regs& r) { r.bp[0xF3] ^= 1 << 22; }},
        {"indirect references", [](Regs& r) { r.bp[0x27] = 0x9; }},
        {"destination alpha on", [](Regs& r) { r.bp[0x42] |= 0x100; }},
        {"fog type", [](Regs& r) { r.bp[0xF1] = 4 << 21; }},
        {"fog projection", [](Regs& r) { r.bp[0xF1] |= 1 << 20; }},
        {"fog range adjustment", [](Regs& r) { r.bp[0xE8] = 0x400; }},
        {"colour channel count", [](Regs& r) { r.xf[0x1009] = 1; }},
        {"channel 0 colour control", [](Regs& r) { r.xf[0x100E] ^= 4; }},
        {"channel 1 alpha control", [](Regs& r) { r.xf[0x1011] = 2; }},
        {"generator", [](Regs& r) { r.xf[0x1041] = 0x280; }},
        {"generator count (XF)", [](Regs& r) { r.xf[0x103F] = 3; }},
        {"dual transform", [](Regs& r) { r.xf[0x1012] = 1; }},
        {"post-transform normalise", [](Regs& r) { r.xf[0x1051] = 0x100; }},
        {"colour 1 present", [](Regs& r) { r.mask |= VTX_HAS_COLOR1; }},
    };
    for (const Change& c : differ) EXPECT_TRUE(changes_key(c)) << c.what;
}

TEST(GxShaderKey, FogRangeCountsOnlyWithFog) {
    Regs r = base();
    // Type 0 turns fog off, so the range register set next must leave the key as it was.
    r.bp[0xF1] = 0;
    const std::string k = key(r);
    r.bp[0xE8] = 0x400;
    EXPECT_EQ(key(r), k);
    // Bits 20 and below of the fog word do not turn fog on.
    r.bp[0xF1] = 1 << 20;
    // 0xE8 still holds 0x400 here, so this covers the projection bit and the range bit together.
    EXPECT_EQ(key(r), k);
}

TEST(GxShaderText, SimplestConfiguration) {
    // One stage, no textures, no indirect stages, alpha test always/AND, no fog.
    Regs r;
    r.bp[0xF3] = 7 << 16 | 7 << 19;
    std::string vs, fs;
    gx_shader_gen(r.bp, r.xf, r.mask, vs, fs);
    // The searches match exact text, indentation and line ends included, so a change of layout in
    // the generator shows up here too. Without generators the coordinate falls back to zero.
    EXPECT_NE(fs.find("    ivec2 uv0 = ivec2(0, 0);\n"), std::string::npos);
    EXPECT_NE(fs.find("    // stage 0\n    {\n"), std::string::npos);
    EXPECT_EQ(fs.find("// stage 1"), std::string::npos);
    EXPECT_EQ(fs.find("discard"), std::string::npos);
    EXPECT_EQ(fs.find("zc"), std::string::npos);
    EXPECT_EQ(fs.find("ind0"), std::string::npos);
    // No channels and no colour 1: colour 1 is a copy of colour 0.
    EXPECT_NE(vs.find("    v_col0 = a_col0;\n    v_col1 = v_col0;\n"), std::string::npos);
    // Always XOR always: the test is emitted, and always discards.
    r.bp[0xF3] |= 2 << 22;
    gx_shader_gen(r.bp, r.xf, r.mask, vs, fs);
    EXPECT_NE(fs.find("if (!(true != true)) discard;"), std::string::npos);
}

TEST(GxShaderText, GeneratorCoordinatesAndKonstTexts) {
    Regs r;
    r.bp[0x00] = 2;
    // The colour select starts at bit 4 and the alpha select at bit 9: 20 is K0's green three
    // times, 31 is K3's alpha.
    r.bp[0xF6] = 20 << 4 | 31 << 9;
    std::string vs, fs;
    gx_shader_gen(r.bp, r.xf, r.mask, vs, fs);
    // The expected text tests z for zero before dividing, so a zero z uses xy undivided.
    EXPECT_NE(fs.find("    ivec2 uv1 = ivec2(round((v_tc[1].z == 0.0 ? v_tc[1].xy : v_tc[1].xy / v_tc[1].z) * "
                      "u_texdim[1].zw));\n"),
              std::string::npos);
    EXPECT_NE(fs.find("        konst = ivec4(u_konst[0].ggg, u_konst[3].a);\n"), std::string::npos);
}
