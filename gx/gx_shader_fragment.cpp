// The fragment shader: texture coordinates, indirect stages, the TEV stages,
// alpha test, fog and the outputs.
#include "gx/gx_shader_text.h"

namespace {

// Builds the fragment source by appending text in the order the GPU runs it: uniforms and helpers,
// one integer coordinate per generator, indirect samples, a block for each TEV stage, then alpha
// test, fog and outputs. Stages hand results on through the GLSL locals prev, c0, c1, c2,
// alphabump and tevcoord, so their order matters. A choice read from bp here is baked into the
// text and must therefore appear in the list of gx_shader_regs, while values in the PS block
// change without a new program.
const char* const FS_FIXED = R"(#version 450 core
layout(std140, binding = 1) uniform PS {
    ivec4 u_reg[4];
    ivec4 u_konst[4];
    ivec4 u_alpha;
    vec4 u_texdim[8];
    ivec4 u_indscale[4];
    ivec4 u_indmtx[6];
    ivec4 u_fogi;
    vec4 u_fogf;
    vec4 u_fogk[3];
};
layout(binding = 0) uniform sampler2D s0;
layout(binding = 1) uniform sampler2D s1;
layout(binding = 2) uniform sampler2D s2;
layout(binding = 3) uniform sampler2D s3;
layout(binding = 4) uniform sampler2D s4;
layout(binding = 5) uniform sampler2D s5;
layout(binding = 6) uniform sampler2D s6;
layout(binding = 7) uniform sampler2D s7;
in vec4 v_col0;
in vec4 v_col1;
in vec3 v_tc[8];
layout(location = 0, index = 0) out vec4 o_col;
layout(location = 0, index = 1) out vec4 o_blend;
// c is in texels x 128; the half unit makes a sample exactly on a texel edge
// pick the texel the hardware's floor would.
ivec4 S(sampler2D s, int map, ivec2 c) {
    return ivec4(round(texture(s, (vec2(c) + 0.5) * u_texdim[map].xy) * 255.0));
}
int idot(ivec3 a, ivec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
void main() {
    ivec4 prev = u_reg[0], c0 = u_reg[1], c1 = u_reg[2], c2 = u_reg[3];
    ivec4 col0 = ivec4(round(v_col0 * 255.0)), col1 = ivec4(round(v_col1 * 255.0));
    int alphabump = 0;
    ivec2 tevcoord = ivec2(0);
    ivec2 wrapped;
    ivec4 tex, ras, konst;
)";

const char* const COLOR_IN[16] = {"prev.rgb", "prev.aaa", "c0.rgb",  "c0.aaa",  "c1.rgb",   "c1.aaa",
                                  "c2.rgb",   "c2.aaa",   "tex.rgb", "tex.aaa", "ras.rgb",  "ras.aaa",
                                  "ivec3(255)", "ivec3(128)", "konst.rgb", "ivec3(0)"};
const char* const ALPHA_IN[8] = {"prev.a", "c0.a", "c1.a", "c2.a", "tex.a", "ras.a", "konst.a", "0"};
const char* const DEST[4] = {"prev", "c0", "c1", "c2"};

void coordinates(uint32_t ntex, std::string& s) {
    for (uint32_t i = 0; i < ntex && i < 8; i++)
        shader_append(s,
                      "    ivec2 uv%u = ivec2(round((v_tc[%u].z == 0.0 ? v_tc[%u].xy : v_tc[%u].xy / v_tc[%u].z) * "
                      "u_texdim[%u].zw));\n",
                      i, i, i, i, i, i);
    // Stages and indirect samples fall back to coordinate 0 when theirs is not generated, so uv0
    // has to be declared even here.
    if (ntex == 0) s += "    ivec2 uv0 = ivec2(0, 0);\n";
}

// Indirect command ic of a stage whose indirect stage exists; leaves tevcoord.
void indirect(uint32_t ic, uint32_t coord, std::string& s) {
    static const int BUMP_MASK[4] = {248, 224, 240, 248}, IND_MASK[4] = {255, 31, 15, 7};
    static const int WRAP[6] = {0, 256, 128, 64, 32, 16};
    const uint32_t ind = ic & 3, fmt = (ic >> 2) & 3, m = (ic >> 9) & 3;
    // Selector 0 emits nothing, so alphabump keeps the value an earlier stage left.
    if ((ic >> 7) & 3) shader_append(s, "        alphabump = ind%u.%c & %d;\n", ind, "xyz"[((ic >> 7) & 3) - 1], BUMP_MASK[fmt]);
    if (m) {
        shader_append(s, "        ivec3 ic3 = ind%u & ivec3(%d);\n", ind, IND_MASK[fmt]);
        // Format 0 is centred on zero, so a sample of 200 becomes 72; the shorter formats add one
        // instead.
        const int add = fmt == 0 ? -128 : 1;
        for (int b = 0; b < 3; b++)
            if (ic >> (4 + b) & 1) shader_append(s, "        ic3.%c += %d;\n", "xyz"[b], add);
        // Kinds 1 and 2 scale the coordinate itself by one sample component; the others multiply
        // by matrix m, whose rows are 2m - 2 and 2m - 1, so m = 3 reaches the last two of the six.
        const uint32_t kind = (ic >> 11) & 3;
        if (kind == 1 || kind == 2)
            shader_append(s, "        ivec2 tr = (uv%u * ic3.%s) >> 8;\n", coord, kind == 1 ? "xx" : "yy");
        else
            shader_append(s, "        ivec2 tr = ivec2(idot(u_indmtx[%u].xyz, ic3), idot(u_indmtx[%u].xyz, ic3)) >> 3;\n",
                          2 * m - 2, 2 * m - 1);
        shader_append(s, "        int sh = u_indmtx[%u].w;\n        tr = sh >= 0 ? tr >> sh : tr << -sh;\n", 2 * m - 2);
    } else {
        s += "        ivec2 tr = ivec2(0, 0);\n";
    }
    std::string w[2];
    for (int c = 0; c < 2; c++) {
        // Wrap sizes are powers of two in texels, so a mask does the modulo: field 3 gives 64 *
        // 128 - 1 = 8191 and turns 10000 into 1808.
        const uint32_t wrap = (ic >> (c ? 16 : 13)) & 7;
        const char comp = c ? 'y' : 'x';
        if (wrap == 0)
            shader_append(w[c], "uv%u.%c", coord, comp);
        else if (wrap >= 6)
            w[c].assign(1, '0');  // not = "0": g++ 12 -O3 warns falsely (-Wrestrict)
        else
            shader_append(w[c], "(uv%u.%c & %d)", coord, comp, WRAP[wrap] * 128 - 1);
    }
    shader_append(s, "        wrapped = ivec2(%s, %s);\n", w[0].c_str(), w[1].c_str());
    shader_append(s, "        tevcoord %s wrapped + tr;\n", ic >> 20 & 1 ? "+=" : "=");
    // Sign-extends from 24 bits, so sums carried over several stages wrap as 24-bit numbers.
    s += "        tevcoord = (tevcoord << 8) >> 8;\n";
}

void stage(const uint32_t* bp, uint32_t k, uint32_t ntex, uint32_t nind, std::string& s) {
    const uint32_t o = bp[0x28 + k / 2] >> (k & 1 ? 12 : 0);
    const uint32_t ic = bp[0x10 + k], f = bp[0xC0 + 2 * k], a = bp[0xC1 + 2 * k];
    const uint32_t map = o & 7, chan = (o >> 7) & 7;
    const bool has_coord = ((o >> 3) & 7) < ntex, enabled = o >> 6 & 1;
    const uint32_t coord = has_coord ? (o >> 3) & 7 : 0;
    shader_append(s, "    // stage %u\n    {\n", k);
    // An indirect command updates tevcoord even with the texture disabled, so a later stage can
    // add to it; with neither, the old value stays.
    if ((ic & 3) < nind)
        indirect(ic, coord, s);
    else if (enabled && has_coord)
        shader_append(s, "        tevcoord = uv%u;\n", coord);
    else if (enabled)
        s += "        tevcoord = ivec2(0, 0);\n";
    if (enabled)
        shader_append(s, "        tex = S(s%u, %u, tevcoord)%s;\n", map, map, swizzle(bp, (a >> 2) & 3).c_str());
    else
        s += "        tex = ivec4(0);\n";
    // Channel 6 fills the low bits from the high ones, so the largest bump, 248, becomes 255.
    if (chan <= 1)
        shader_append(s, "        ras = col%u%s;\n", chan, swizzle(bp, a & 3).c_str());
    else if (chan == 5)
        s += "        ras = ivec4(alphabump);\n";
    else if (chan == 6)
        s += "        ras = ivec4(alphabump | (alphabump >> 5));\n";
    else
        s += "        ras = ivec4(0);\n";
    shader_append(s, "        konst = ivec4(%s, %s);\n", kcolor(bp, k).c_str(), kalpha(bp, k).c_str());
    const char* const op[3] = {"ta", "tb", "tc"};
    for (int i = 0; i < 3; i++)
        shader_append(s, "        ivec4 %s = ivec4(%s, %s) & 255;\n", op[i], COLOR_IN[(f >> (12 - 4 * i)) & 0xF],
                      ALPHA_IN[(a >> (13 - 3 * i)) & 7]);
    // Unlike the other three, td is not cut to eight bits: a register holding -1 enters here as -1
    // but as 255 in ta.
    shader_append(s, "        ivec4 td = ivec4(%s, %s);\n", COLOR_IN[f & 0xF], ALPHA_IN[(a >> 4) & 7]);
    combiner(s, f, false, "rc");
    combiner(s, a, true, "ra");
    // Written last, so both combiners read the registers as the previous stage left them.
    shader_append(s, "        %s.rgb = rc;\n        %s.a = ra;\n    }\n", DEST[(f >> 22) & 3], DEST[(a >> 22) & 3]);
}

void alpha_test(uint32_t t, std::string& s) {
    const uint32_t comp0 = (t >> 16) & 7, comp1 = (t >> 19) & 7, logic = (t >> 22) & 3;
    // Two always-true comparisons pass under every operator except !=, which would discard each
    // fragment and so must still be emitted.
    if (comp0 == 7 && comp1 == 7 && logic != 2) return;
    static const char* const OP[4] = {"&&", "||", "!=", "=="};
    shader_append(s, "    {\n        int a = fin.a;\n        if (!(%s %s %s)) discard;\n    }\n",
                  acmp(comp0, "u_alpha.x").c_str(), OP[logic], acmp(comp1, "u_alpha.y").c_str());
}

void fog(const uint32_t* bp, std::string& s) {
    const uint32_t fsel = (bp[0xF1] >> 21) & 7;
    if (!fsel) return;
    s += "    {\n        uint zc = uint(clamp(gl_FragCoord.z, 0.0, 1.0) * 16777215.0);\n";
    if (bp[0xF1] >> 20 & 1)
        s += "        float ze = u_fogf.x * float(zc) / 16777215.0;\n";
    else
        s += "        float ze = u_fogf.x * 16777215.0 / float(u_fogi.x - int(zc >> u_fogi.y));\n";
    // fi runs from 9 at the range centre to 0 at its edge. At 8.25 the mix takes 0.75 of k8 and
    // 0.25 of k9; at exactly 9, hi is 10, which is why the table has an eleventh place.
    if (bp[0xE8] >> 10 & 1)
        s += "        float off = (gl_FragCoord.x / float(u_fogi.w) - u_fogf.z) / u_fogf.w;\n"
             "        float fi = clamp(9.0 - abs(off) * 9.0, 0.0, 9.0);\n"
             "        int lo = int(fi), hi = lo + 1;\n"
             "        float k = mix(u_fogk[hi >> 2][hi & 3], u_fogk[lo >> 2][lo & 3], float(hi) - fi);\n"
             "        ze *= sqrt(off * off + k * k) / k;\n";
    s += "        float f = clamp(ze - u_fogf.y, 0.0, 1.0);\n";
    // For f = 0.5 the four curves give 0.9375, 0.75, 0.0625 and 0.25; the other selectors keep the
    // linear ramp.
    switch (fsel) {
    case 4: s += "        f = 1.0 - exp2(-8.0 * f);\n"; break;
    case 5: s += "        f = 1.0 - exp2(-8.0 * f * f);\n"; break;
    case 6: s += "        f = exp2(-8.0 * (1.0 - f));\n"; break;
    case 7: s += "        f = exp2(-8.0 * (1.0 - f) * (1.0 - f));\n"; break;
    default: break;
    }
    // fo reaches 256 at f = 1, so full fog replaces the colour exactly; alpha is left alone.
    s += "        int fo = int(f * 256.0);\n"
         "        ivec3 fc = ivec3(u_fogi.z >> 16, u_fogi.z >> 8, u_fogi.z) & 255;\n"
         "        fin.rgb = (fin.rgb * (256 - fo) + fc * fo) >> 8;\n    }\n";
}

}  // namespace

void fragment_shader(const uint32_t* bp, std::string& fs) {
    const uint32_t g = bp[0x00], ntex = g & 0xF, nind = (g >> 16) & 7, stages = ((g >> 10) & 0xF) + 1;
    fs += FS_FIXED;
    coordinates(ntex, fs);
    for (uint32_t j = 0; j < nind && j < 4; j++) {
        const uint32_t r = bp[0x27] >> (6 * j), map = r & 7, coord = ((r >> 3) & 7) < ntex ? (r >> 3) & 7 : 0;
        shader_append(fs, "    ivec3 ind%u = S(s%u, %u, uv%u >> u_indscale[%u].xy).abg;\n", j, map, map, coord, j);
    }
    for (uint32_t k = 0; k < stages; k++) stage(bp, k, ntex, nind, fs);
    // Unclamped stages can leave prev outside 0..255; the mask wraps it, so 256 becomes 0.
    fs += "    ivec4 fin = prev & 255;\n";
    alpha_test(bp[0xF3], fs);
    fog(bp, fs);
    fs += "    o_blend = vec4(fin) / 255.0;\n    o_col = o_blend;\n";
    // Only o_col gets the constant alpha; o_blend keeps the shader's own, so blending can still
    // use it.
    if (bp[0x42] & 0x100) fs += "    o_col.a = float(u_alpha.z) / 255.0;\n";
    fs += "}\n";
}
