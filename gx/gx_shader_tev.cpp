// The texture environment's pieces: swap tables, constant selects, alpha-test
// comparisons and the combiner in the hardware's integer arithmetic.
#include "gx/gx_shader_text.h"

namespace {

// Turns register fields into the GLSL expressions and statements that the fragment generator
// pastes into each stage and the alpha test. Selections are settled while the text is made;
// constant colours and alpha references stay uniforms. The combiner text depends on the locals ta,
// tb, tc and td, which the stage must have declared before it, and itself declares the result
// under the given name.
const char CHANNEL[4] = {'r', 'g', 'b', 'a'};
// Konst selects 0..7: 1, 7/8, 3/4, 5/8, 1/2, 3/8, 1/4, 1/8 of 255.
const int KFRACTION[8] = {255, 223, 191, 159, 128, 96, 64, 32};

}  // namespace

// Each table spans two registers, red and green sources in the first, blue and alpha in the
// second: low bits 0100 and 1110 give ".rgba".
std::string swizzle(const uint32_t* bp, uint32_t table) {
    const uint32_t lo = bp[0xF6 + 2 * table], hi = bp[0xF7 + 2 * table];
    return {'.', CHANNEL[lo & 3], CHANNEL[(lo >> 2) & 3], CHANNEL[hi & 3], CHANNEL[(hi >> 2) & 3]};
}

// Moves an odd stage's fields down to where an even stage has them: colour at bit 4, alpha at bit
// 9, above the swap-table bits.
static uint32_t konst_word(const uint32_t* bp, uint32_t k) {
    return bp[0xF6 + k / 2] >> (k & 1 ? 10 : 0);
}

std::string kcolor(const uint32_t* bp, uint32_t k) {
    const uint32_t kc = (konst_word(bp, k) >> 4) & 0x1F;
    std::string s;
    if (kc < 8)
        shader_append(s, "ivec3(%d)", KFRACTION[kc]);
    else if (kc < 12)
        s.assign("ivec3(0)");  // not =: g++ 12 -O3 warns falsely (-Wrestrict)
    else if (kc < 16)
        shader_append(s, "u_konst[%u].rgb", kc - 12);
    else
        shader_append(s, "u_konst[%u].%c%c%c", kc & 3, CHANNEL[(kc - 16) >> 2], CHANNEL[(kc - 16) >> 2],
                      CHANNEL[(kc - 16) >> 2]);
    return s;
}

std::string kalpha(const uint32_t* bp, uint32_t k) {
    const uint32_t ka = (konst_word(bp, k) >> 9) & 0x1F;
    std::string s;
    if (ka < 8)
        shader_append(s, "%d", KFRACTION[ka]);
    else if (ka < 16)
        s.assign(1, '0');  // not =: g++ 12 -O3 warns falsely (-Wrestrict)
    else
        shader_append(s, "u_konst[%u].%c", ka & 3, CHANNEL[(ka - 16) >> 2]);
    return s;
}

std::string acmp(uint32_t c, const char* ref) {
    // The null entries are never formatted, since 0 and 7 return first.
    static const char* const OPS[8] = {nullptr, "<", "==", "<=", ">", "!=", ">=", nullptr};
    if (c == 0) return "false";
    if (c == 7) return "true";
    std::string s;
    shader_append(s, "(a %s %s)", OPS[c], ref);
    return s;
}

void combiner(std::string& s, uint32_t env, bool is_alpha, const char* name) {
    const char* T = is_alpha ? "int" : "ivec3";
    const char* c = is_alpha ? ".a" : ".rgb";
    const uint32_t bias = (env >> 16) & 3, scale = (env >> 20) & 3;
    const bool sub = env >> 18 & 1, clamped = env >> 19 & 1;
    if (bias < 3) {
        static const char* const BIAS[3] = {"", " + 128", " - 128"};
        const int shift = scale == 1 ? 1 : scale == 2 ? 2 : 0;
        // Adding tc >> 7 stretches 255 to 256, so full weight yields tb exactly. With ta 0, tb
        // 255, tc 128 and no shift: 255 * 129 + 128 = 33023, >> 8 is 128, which is then added to
        // or taken from td.
        shader_append(s,
                      "        %s %s = (((td%s%s) << %d) %s ((((ta%s << 8) + (tb%s - ta%s) * (tc%s + (tc%s >> 7))) << "
                      "%d) + %d >> 8))%s;\n",
                      T, name, c, BIAS[bias], shift, sub ? "-" : "+", c, c, c, c, c, shift, sub ? 127 : 128,
                      scale == 3 ? " >> 1" : "");
    } else if (scale == 3) {
        // Per component: alpha against alpha, or each colour channel against its own.
        if (is_alpha)
            shader_append(s, "        int %s = td.a + ((ta.a %s tb.a) ? tc.a : 0);\n", name, sub ? "==" : ">");
        else
            shader_append(s, "        ivec3 %s = td.rgb + tc.rgb * ivec3(%s(ta.rgb, tb.rgb));\n", name,
                          sub ? "equal" : "greaterThan");
    } else {
        // Both combiners compare packed colour: red, red and green, or all three.
        static const char* const PACK[3] = {"%s.r", "(%s.r | %s.g << 8)", "(%s.r | %s.g << 8 | %s.b << 16)"};
        std::string a, b;
        // Each format gets three arguments; the shorter ones ignore the rest.
        shader_append(a, PACK[scale], "ta", "ta", "ta");
        shader_append(b, PACK[scale], "tb", "tb", "tb");
        shader_append(s, "        %s %s = td%s + ((%s %s %s) ? tc%s : %s(0));\n", T, name, c, a.c_str(),
                      sub ? "==" : ">", b.c_str(), c, T);
    }
    // The wide range matters to a later stage that takes this result as td, which is not masked.
    shader_append(s, "        %s = clamp(%s, %s);\n", name, name, clamped ? "0, 255" : "-1024, 1023");
}
