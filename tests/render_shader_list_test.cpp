// Shader list lines: read into registers, and made again from the registers
// of a configuration so that they give back the program's very text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gx/gx_shader.h"
#include "gx/gx_vertex.h"
#include "render/render_shader_list.h"

namespace {

struct Regs {
    std::vector<uint32_t> bp = std::vector<uint32_t>(256), xf = std::vector<uint32_t>(0x1058);
    uint8_t mask = 0;
};

std::string line_of(const Regs& r) {
    GxShaderReg list[GX_SHADER_REGS_MAX];
    return list_line(list, gx_shader_regs(r.bp.data(), r.xf.data(), r.mask, list));
}

// Configurations that touch every kind of entry: colour channels and
// generators (XF), TEV stages, orders, konst selects, alpha test and fog (BP),
// colour 1 in the vertex ('v').
std::vector<Regs> configurations() {
    std::vector<Regs> out(4);
    out[1].xf[0x1009] = 1;
    out[1].xf[0x100E] = out[1].xf[0x1010] = 0x702;
    out[1].bp[0xC0] = 0x08FAF0;
    out[1].bp[0xF3] = 0x3F0000;
    out[2].mask = VTX_HAS_COLOR0 | VTX_HAS_COLOR1;
    out[2].xf[0x1009] = 2;
    out[2].xf[0x103F] = 3;
    out[2].xf[0x1012] = 1;
    for (int i = 0; i < 3; ++i) out[2].xf[0x1040 + i] = 0x280 + uint32_t(i) * 0x80, out[2].xf[0x1050 + i] = 0x100 + uint32_t(i);
    out[2].bp[0x00] = 3 | 2 << 10 | 1 << 16;
    out[2].bp[0x10] = 0x1F0001;
    out[2].bp[0x27] = 0x3F;
    out[2].bp[0x28] = 0x49 | 0x41 << 12;
    out[2].bp[0x29] = 0x7F;
    out[2].bp[0xF6] = 0xABCDE;
    out[3].bp[0xF1] = 7 << 21 | 1 << 20;
    out[3].bp[0xE8] = 0x400 | 0x155;
    out[3].bp[0x42] = 0x1FF;
    return out;
}

}  // namespace

TEST(ShaderListLine, IsTheRegisterListInOrderAndGivesBackTheProgram) {
    for (const Regs& r : configurations()) {
        const std::string line = line_of(r);
        SCOPED_TRACE(line);
        std::string vs, fs, lvs, lfs;
        gx_shader_gen(r.bp.data(), r.xf.data(), r.mask, vs, fs);
        ASSERT_TRUE(list_source(line, lvs, lfs));
        EXPECT_EQ(lvs, vs);
        EXPECT_EQ(lfs, fs);
        // Read back, the registers make the same line.
        Regs back;
        ASSERT_TRUE(list_parse(line, back.bp.data(), back.xf.data(), back.mask));
        EXPECT_EQ(line_of(back), line);
    }
}

TEST(ShaderListLine, TokensAreWrittenInUpperCaseHexWithTwoDigitRegisters) {
    Regs r = configurations()[2];
    const std::string line = line_of(r);
    EXPECT_EQ(line.rfind("x1009=2 x103F=3 x1012=1 v=2 x100E=0 x1010=0 x100F=0 x1011=0 x1040=280 x1050=100 ", 0), 0u)
        << line;
    EXPECT_NE(line.find(" b00=10803 bC0=0 bC1=0 b10=1F0001 "), std::string::npos) << line;
    EXPECT_NE(line.find(" bF6=ABCDE "), std::string::npos) << line;
    EXPECT_EQ(line.find("  "), std::string::npos) << line;
}

TEST(ShaderListLine, ASingleBpTokenForRegisterZeroLeavesEverythingElseZero) {
    for (const char* line : {"b00=0", "b0=0", "b00=c00"}) {
        SCOPED_TRACE(line);
        Regs r;
        r.bp[5] = r.xf[0x1009] = r.mask = 7;  // the parse zeroes what it is given
        ASSERT_TRUE(list_parse(line, r.bp.data(), r.xf.data(), r.mask));
        EXPECT_EQ(r.mask, 0);
        for (size_t i = 1; i < r.bp.size(); ++i) ASSERT_EQ(r.bp[i], 0u) << i;
        for (uint32_t v : r.xf) ASSERT_EQ(v, 0u);
        EXPECT_EQ(r.bp[0], std::string(line) == "b00=c00" ? 0xC00u : 0u);
        std::string vs, fs;
        ASSERT_TRUE(list_source(line, vs, fs));
        EXPECT_NE(fs.find("// stage 0"), std::string::npos);
    }
}

TEST(ShaderListLine, ALineWithATokenThatDoesNotParseIsNotUnderstood) {
    const char* bad[] = {
        "c00=0",               // a letter other than v, b or x
        "B00=0",               // kinds are lower case
        "b100=1",              // BP register 256
        "xFFF=1",              // below XF 0x1000
        "x1058=1",             // past XF 0x1057
        "b00=",                // no value
        "b=1",                 // no register
        "b00",                 // no "="
        "b00=12G",             // not hex
        "b00=123456789",       // more than 32 bits
        "b00=1  b01=2",        // two spaces
        "b00=1 ",              // a space at the end
        " b00=1",              // a space at the start
        "v=100",               // an attribute mask of more than 8 bits
        "v1=2",                // 'v' has no register
        "b00=1 x1009=1 q=1",   // the last token
        "",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        std::string vs = "untouched", fs = "untouched";
        EXPECT_FALSE(list_source(line, vs, fs));
        EXPECT_EQ(vs, "untouched");
    }
}
