// The vertex shader: transform, lighting channels and texture-coordinate generators.
#include "gx/gx_shader_text.h"
#include "gx/gx_vertex.h"

namespace {

// Builds the vertex source: the fixed text transforms position and normal, projects, and leaves
// main open; channels and texgens then append to it and vertex_shader closes it. The order matters
// because a generator can read v_col0, v_col1 or an earlier v_tc as its source. Matrices, light
// parameters and register colours are read from the XFMem block at run time, so they change
// without a new program. Which lights, sources and matrix shapes are used is decided here from xf
// and written into the text, so those fields must be in the key.
const char* const VS_FIXED = R"(#version 450 core
// a uniform block, not a storage buffer: the renderer rewrites it between
// draws, and uniform reads are the fast path for small, mostly constant data.
layout(std140, binding = 0) uniform XFMem { uvec4 xf4[0x416]; };
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_nrm;
layout(location = 2) in vec3 a_bin;
layout(location = 3) in vec3 a_tan;
layout(location = 4) in vec4 a_col0;
layout(location = 5) in vec4 a_col1;
layout(location = 6) in vec4 a_tc01;
layout(location = 7) in vec4 a_tc23;
layout(location = 8) in vec4 a_tc45;
layout(location = 9) in vec4 a_tc67;
layout(location = 10) in uvec4 a_mtx0;
layout(location = 11) in uvec4 a_mtx1;
layout(location = 12) in uvec4 a_mtx2;
out vec4 v_col0;
out vec4 v_col1;
out vec3 v_tc[8];
uint XU(uint a) { return xf4[a >> 2][a & 3u]; }
float X(uint a) { return uintBitsToFloat(XU(a)); }
vec4 R(uint a) { return vec4(X(a), X(a + 1u), X(a + 2u), X(a + 3u)); }
vec3 R3(uint a) { return vec3(X(a), X(a + 1u), X(a + 2u)); }
vec4 C(uint a) {
    uint w = XU(a);
    return vec4(float(w >> 24), float((w >> 16) & 255u), float((w >> 8) & 255u), float(w & 255u)) / 255.0;
}
vec4 light(uint i, uint attn_fn, uint diff_fn, vec3 pos, vec3 nrm) {
    uint b = 0x600u + 16u * i;
    vec3 cosa = R3(b + 4u), dist = R3(b + 7u), dir = R3(b + 13u);
    vec3 t = R3(b + 10u) - pos;
    vec3 ld = t != vec3(0.0) ? normalize(t) : nrm;
    float attn = 1.0;
    if (attn_fn == 3u) {
        float d2 = dot(t, t);
        float a = max(0.0, dot(ld, dir));
        attn = max(0.0, cosa.x + cosa.y * a + cosa.z * a * a) / dot(dist, vec3(1.0, sqrt(d2), d2));
    } else if (attn_fn == 1u) {
        float a = dot(nrm, ld) >= 0.0 ? max(0.0, dot(nrm, dir)) : 0.0;
        vec3 da = diff_fn != 0u ? normalize(dist) : dist;
        attn = max(0.0, dot(cosa, vec3(1.0, a, a * a))) / dot(da, vec3(1.0, a, a * a));
    }
    float diff = diff_fn == 0u ? 1.0 : diff_fn == 1u ? dot(ld, nrm) : max(0.0, dot(ld, nrm));
    return attn * diff * C(b + 3u);
}
void main() {
    vec4 p = vec4(a_pos, 1.0);
    uint pm = a_mtx0.x * 4u;
    vec3 pos = vec3(dot(R(pm), p), dot(R(pm + 4u), p), dot(R(pm + 8u), p));
    uint nm = 0x400u + (a_mtx0.x & 31u) * 3u;
    vec3 nrm = vec3(dot(R3(nm), a_nrm), dot(R3(nm + 3u), a_nrm), dot(R3(nm + 6u), a_nrm));
    if (nrm != vec3(0.0)) nrm = normalize(nrm);
    float p0 = X(0x1020u), p1 = X(0x1021u), p2 = X(0x1022u), p3 = X(0x1023u), p4 = X(0x1024u), p5 = X(0x1025u);
    vec4 clip;
    if (XU(0x1026u) == 0u)
        clip = vec4(p0 * pos.x + p1 * pos.z, p2 * pos.y + p3 * pos.z, p4 * pos.z + p5, -pos.z);
    else
        clip = vec4(p0 * pos.x + p1, p2 * pos.y + p3, p4 * pos.z + p5, 1.0);
    // The viewport's far value and z range are in units of 2^24; GL's depth range here is 0..1.
    clip.z = clip.w * (X(0x101Fu) / 16777216.0) + clip.z * (X(0x101Cu) / 16777216.0);
    if (X(0x101Au) < 0.0) clip.x = -clip.x;
    if (X(0x101Bu) < 0.0) clip.y = -clip.y;
    gl_Position = clip;
)";

// Adds the enabled lights of a channel control word to `acc`.
void lights(std::string& s, uint32_t ctl, const char* acc) {
    // The light mask is split: lights 0 to 3 sit in bits 2 to 5, lights 4 to 7 in bits 11 to 14. A
    // word of 0x804 therefore enables lights 0 and 4.
    const uint32_t enabled = ((ctl >> 2) & 0xF) | ((ctl >> 11) & 0xF) << 4;
    for (uint32_t j = 0; j < 8; j++)
        if (enabled >> j & 1)
            shader_append(s, "        %s += light(%uu, %uu, %uu, pos, nrm);\n", acc, j, (ctl >> 9) & 3, (ctl >> 7) & 3);
}

void channels(const uint32_t* xf, uint8_t mask, std::string& s) {
    const uint32_t c = xf[0x1009] & 3;
    // The two-bit count can read 3, but there are only two colour outputs.
    for (uint32_t i = 0; i < c && i < 2; i++) {
        const uint32_t cc = xf[0x100E + i], ac = xf[0x1010 + i];
        shader_append(s, "    {\n        vec4 vc = a_col%u, mreg = C(0x%Xu), areg = C(0x%Xu);\n", i, 0x100C + i,
                      0x100A + i);
        shader_append(s, "        vec4 mat = vec4(%s.rgb, %s.a);\n", cc & 1 ? "vc" : "mreg", ac & 1 ? "vc" : "mreg");
        // With lighting off the material passes unchanged. Otherwise the sum starts from the
        // ambient colour and is clamped only after the last light, so a negative contribution from
        // a signed diffuse term can still cancel a bright one.
        if (cc & 2) {
            shader_append(s, "        vec4 lacc = %s;\n", cc & 0x40 ? "vc" : "areg");
            lights(s, cc, "lacc");
            s += "        mat.rgb *= clamp(lacc.rgb, 0.0, 1.0);\n";
        }
        if (ac & 2) {
            shader_append(s, "        vec4 lacca = %s;\n", ac & 0x40 ? "vc" : "areg");
            lights(s, ac, "lacca");
            s += "        mat.a *= clamp(lacca.a, 0.0, 1.0);\n";
        }
        shader_append(s, "        v_col%u = mat;\n    }\n", i);
    }
    if (c == 0) s += "    v_col0 = a_col0;\n";
    // Has to come after v_col0 is written, because without a second vertex colour this copies the
    // finished first channel.
    if (c <= 1) s += mask & VTX_HAS_COLOR1 ? "    v_col1 = a_col1;\n" : "    v_col1 = v_col0;\n";
}

// The generator's source row as a vec4 expression.
std::string source(uint32_t row) {
    static const char* const tcs[8] = {"a_tc01.xy", "a_tc01.zw", "a_tc23.xy", "a_tc23.zw",
                                       "a_tc45.xy", "a_tc45.zw", "a_tc67.xy", "a_tc67.zw"};
    // Rows 5 to 12 are the eight texture coordinates, so row 8 becomes a_tc23.zw; row 2 and those
    // above 12 yield a constant.
    switch (row) {
    case 0: return "vec4(a_pos, 1.0)";
    case 1: return "vec4(a_nrm, 1.0)";
    case 3: return "vec4(a_tan, 1.0)";
    case 4: return "vec4(a_bin, 1.0)";
    default:
        if (row >= 5 && row <= 12) return std::string("vec4(") + tcs[row - 5] + ", 1.0, 1.0)";
        return "vec4(0.0, 0.0, 1.0, 1.0)";
    }
}

void texgens(const uint32_t* xf, std::string& s) {
    // One matrix index per generator; the list starts at y because the fixed text uses a_mtx0.x
    // for the position matrix.
    static const char* const mtx[8] = {"a_mtx0.y", "a_mtx0.z", "a_mtx0.w", "a_mtx1.x",
                                       "a_mtx1.y", "a_mtx1.z", "a_mtx1.w", "a_mtx2.x"};
    const uint32_t n = xf[0x103F] & 0xF;
    for (uint32_t i = 0; i < 8; i++) {
        // Unused outputs are zeroed so that each v_tc element has a defined value.
        if (i >= n) {
            shader_append(s, "    v_tc[%u] = vec3(0.0);\n", i);
            continue;
        }
        const uint32_t g = xf[0x1040 + i];
        shader_append(s, "    {\n        vec4 s = %s;\n", source((g >> 7) & 0x1F).c_str());
        if (!(g & 4)) s += "        s.z = 1.0;\n";
        const uint32_t type = (g >> 4) & 7;
        if (type == 1) {
            // Emboss: the light shift is not applied.
            const uint32_t src = (g >> 12) & 7;
            // Generators write v_tc in ascending order, so only one numbered below i already holds
            // its result here.
            shader_append(s, "        vec3 t = v_tc[%u];\n", src < i ? src : 0);
        } else if (type == 2 || type == 3) {
            // Reads the channel output, lit or passed through, that channels has already assigned.
            shader_append(s, "        vec3 t = vec3(v_col%u.rg, 1.0);\n", type - 2);
        } else {
            // The index counts rows of four words, so row 30 starts at XF word 120.
            shader_append(s, "        uint m = %s * 4u;\n", mtx[i]);
            // Bit 1 selects a third matrix row, whose result the fragment shader divides by;
            // without it z is 1 and the division changes nothing.
            if (g & 2)
                s += "        vec3 t = vec3(dot(R(m), s), dot(R(m + 4u), s), dot(R(m + 8u), s));\n";
            else
                s += "        vec3 t = vec3(dot(R(m), s), dot(R(m + 4u), s), 1.0);\n";
            // The second transform works on the first one's result. Its matrix index is looked up
            // at run time, six bits counting rows from 0x500, so index 2 reads from 0x508.
            if (xf[0x1012] & 1) {
                if (xf[0x1050 + i] & 0x100) s += "        t = normalize(t);\n";
                shader_append(s, "        uint pm = 0x500u + (XU(0x%Xu) & 63u) * 4u;\n", 0x1050 + i);
                s += "        vec4 t4 = vec4(t, 1.0);\n"
                     "        t = vec3(dot(R(pm), t4), dot(R(pm + 4u), t4), dot(R(pm + 8u), t4));\n";
            }
            // The fragment shader skips the division when z is 0, so xy is halved and limited here
            // instead: (3, -0.5) becomes (1, -0.25). This must follow the second transform, which
            // can change z.
            if (g & 2) s += "        if (t.z == 0.0) t.xy = clamp(t.xy / 2.0, vec2(-1.0), vec2(1.0));\n";
        }
        shader_append(s, "        v_tc[%u] = t;\n    }\n", i);
    }
}

}  // namespace

void vertex_shader(const uint32_t* xf, uint8_t mask, std::string& vs) {
    vs += VS_FIXED;
    channels(xf, mask, vs);
    texgens(xf, vs);
    vs += "}\n";
}
