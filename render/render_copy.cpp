// Copies out of the EFB (to the external frame buffer and to textures, with
// their clears) and the read-backs that answer the CPU's peeks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gx/gx_copy.h"
#include "render/render_gl.h"
#include "render/render_state.h"
#include "runtime/core.h"

namespace {

// Takes a rectangle of the EFB, at S internal pixels per EFB pixel, into a texture kept in g_gl
// under its destination address. render_efb_copy decodes the copy registers, picks a plain blit
// (xfb_copy) or a format-converting shader pass (texture_copy), and then runs copy_clear if the
// registers ask for it. Draws later find the shader results by address in g_gl.efb_copies. The
// copy paths change scissor, mask and framebuffer state and leave it so, which means the next draw
// has to set its own. The two read-backs share one scratch buffer and pick one texel out of each S
// by S block.
const char* const k_copy_vs = R"(#version 450
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)";

// Output by copy format: what the texture unit would read from that format.
const char* const k_copy_fs = R"(#version 450
layout(binding = 0) uniform sampler2D efb_col;
layout(binding = 1) uniform sampler2D efb_dep;
uniform ivec4 u_rect;  // source x, y (internal pixels), half size
uniform ivec4 u_mode;  // format, depth source, YUV intensity, source has alpha
out vec4 o_col;
vec4 src(ivec2 q) {
    q = clamp(q, ivec2(0), textureSize(efb_col, 0) - 1);
    if (u_mode.y != 0) {
        uint z = uint(clamp(texelFetch(efb_dep, q, 0).r, 0.0, 1.0) * 16777215.0);
        return vec4(float(z >> 16), float((z >> 8) & 255u), float(z & 255u), 255.0) / 255.0;
    }
    vec4 c = texelFetch(efb_col, q, 0);
    if (u_mode.w == 0) c.a = 1.0;
    return c;
}
float qz(float v, float n) { return floor(v * n + 0.5) / n; }
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c;
    if (u_rect.z != 0) {
        ivec2 b = u_rect.xy + 2 * p;
        c = (src(b) + src(b + ivec2(1, 0)) + src(b + ivec2(0, 1)) + src(b + ivec2(1, 1))) * 0.25;
    } else {
        c = src(u_rect.xy + p);
    }
    float i = (u_mode.z != 0 && u_mode.y == 0) ? clamp(0.257 * c.r + 0.504 * c.g + 0.098 * c.b + 16.0 / 255.0, 0.0, 1.0) : c.r;
    switch (u_mode.x) {
    case 0: o_col = vec4(qz(i, 15.0)); break;
    case 1: case 8: o_col = vec4(i); break;
    case 2: o_col = vec4(vec3(qz(i, 15.0)), qz(c.a, 15.0)); break;
    case 3: o_col = u_mode.y != 0 ? c.gggr : vec4(vec3(i), c.a); break;
    case 4: o_col = vec4(qz(c.r, 31.0), qz(c.g, 63.0), qz(c.b, 31.0), 1.0); break;
    case 5:
        o_col = c.a >= 0.875 ? vec4(qz(c.r, 31.0), qz(c.g, 31.0), qz(c.b, 31.0), 1.0)
                             : vec4(qz(c.r, 15.0), qz(c.g, 15.0), qz(c.b, 15.0), qz(c.a, 7.0));
        break;
    case 7: o_col = c.aaaa; break;
    case 9: o_col = c.gggg; break;
    case 10: o_col = c.bbbb; break;
    case 11: o_col = c.rrrg; break;
    case 12: o_col = u_mode.y != 0 ? c.bbbg : c.gggb; break;
    default: o_col = c; break;
    }
}
)";

void make_copy_program() {
    // A nonzero program name marks the work as done, so the build and the uniform lookups happen
    // once, on the first texture copy.
    if (g_gl.copy_prog) return;
    g_gl.copy_prog = render_link(k_copy_vs, k_copy_fs);
    if (!g_gl.copy_prog) rt_die("video: the EFB copy program does not build");
    g_gl.copy_rect = glGetUniformLocation(g_gl.copy_prog, "u_rect");
    g_gl.copy_mode = glGetUniformLocation(g_gl.copy_prog, "u_mode");
}

// Renders the converted rectangle into the texture for address a. Source and target both scale by
// S; with c.half the shader averages 2x2 internal pixels, so at S = 2 and x = 10 target column 3
// reads internal columns 26 and 27.
void texture_copy(uint32_t a, uint32_t exec, const GxCopyShape& c, int x, int y) {
    const int S = g_gl.S;
    const int w = int(c.w), h = int(c.h);
    Tex& t = g_gl.efb_copies[a];
    render_tex_storage(t, w * S, h * S, 1);
    glNamedFramebufferTexture(g_gl.copy_fbo, GL_COLOR_ATTACHMENT0, t.name, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.copy_fbo);
    glViewport(0, 0, w * S, h * S);
    // Draws leave these tests and blend modes on, and they would cut or alter the copied texels.
    // render_draw sets each of them again for itself.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    make_copy_program();
    glProgramUniform4i(g_gl.copy_prog, g_gl.copy_rect, x * S, y * S, c.half, 0);
    glProgramUniform4i(g_gl.copy_prog, g_gl.copy_mode, GLint(c.format), render_efb_format() == 3, exec >> 15 & 1,
                       render_efb_has_alpha());
    glUseProgram(g_gl.copy_prog);
    glBindTextureUnit(0, g_gl.efb_col);
    glBindTextureUnit(1, g_gl.efb_dep);
    // Draws leave their sampler objects on these units; 0 makes the textures' own parameters
    // apply. bind_textures binds the samplers again for the maps a draw uses.
    glBindSampler(0, 0);
    glBindSampler(1, 0);
    glBindVertexArray(g_gl.empty_vao);
    // The vertex shader makes one triangle from gl_VertexID with corners (-1,-1), (3,-1) and
    // (-1,3), which covers the whole viewport without any vertex data.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The draw path does not bind a vertex array itself, so the shared one must be back before the
    // next draw.
    glBindVertexArray(g_gl.vao);
}

void xfb_copy(uint32_t a, int x, int y, int w, int h) {
    const int S = g_gl.S;
    Tex& t = g_gl.xfbs[a];
    render_tex_storage(t, w * S, h * S, 1);
    glNamedFramebufferTexture(g_gl.copy_fbo, GL_COLOR_ATTACHMENT0, t.name, 0);
    glBlitNamedFramebuffer(g_gl.efb_fbo, g_gl.copy_fbo, x * S, y * S, (x + w) * S, (y + h) * S, 0, 0, w * S, h * S,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    g_gl.last_xfb = a;
    // Notes how many presents had happened when this address was last written.
    g_gl.xfb_copied_at[a] = g_gl.cnt[CNT_PRESENTS];
    // A frame ends with an XFB copy, so dump frame 2 means the work after the second such copy, up
    // to and including the third.
    ++g_gl.cnt[CNT_FRAMES];
}

// Clears just the planes whose writes the registers enable: glClear obeys the scissor box and the
// colour and depth masks set here.
void copy_clear(int x, int y, int w, int h) {
    const uint32_t* bp = g_rs.bp;
    const bool z = bp[BP_ZMODE] & 0x10, rgb = bp[BP_BLEND_MODE] & 8, alpha = bp[BP_BLEND_MODE] & 0x10;
    if (!z && !rgb && !alpha) return;
    const bool has_alpha = render_efb_has_alpha();
    const int S = g_gl.S;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.efb_fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x * S, y * S, w * S, h * S);
    const GLboolean c = rgb ? GL_TRUE : GL_FALSE;
    // Without an alpha channel in the EFB format, alpha is opened and cleared to 1.0, so that the
    // stored alpha stays opaque.
    glColorMask(c, c, c, alpha || !has_alpha ? GL_TRUE : GL_FALSE);
    glDepthMask(z ? GL_TRUE : GL_FALSE);
    glClearColor(float(bp[BP_CLEAR_AR] & 0xFF) / 255.0f, float(bp[BP_CLEAR_GB] >> 8 & 0xFF) / 255.0f,
                 float(bp[BP_CLEAR_GB] & 0xFF) / 255.0f, has_alpha ? float(bp[BP_CLEAR_AR] >> 8 & 0xFF) / 255.0f : 1.0f);
    // Depth is a 24-bit value: 0xFFFFFF becomes exactly 1.0, the inverse of the scaling in
    // render_efb_read.
    glClearDepth(double(bp[BP_CLEAR_Z] & 0xFFFFFF) / 16777215.0);
    glClear((rgb || alpha ? GL_COLOR_BUFFER_BIT : 0) | (z ? GL_DEPTH_BUFFER_BIT : 0));
}

// Scratch space for both read-backs, kept between calls to save allocations; each call overwrites
// what the last one left.
std::vector<uint8_t> read_buffer;

}  // namespace

void render_efb_copy() {
    const uint32_t* bp = g_rs.bp;
    const uint32_t exec = bp[BP_COPY_EXECUTE];
    const int x = int(bp[BP_COPY_SOURCE] & 0x3FF), y = int(bp[BP_COPY_SOURCE] >> 10 & 0x3FF);
    const GxCopyShape c = gx_copy_shape(bp[BP_COPY_SIZE], exec);
    const int w = int(c.src_w), h = int(c.src_h);
    const uint32_t a = gx_copy_address(bp[BP_COPY_DEST]);
    // Blits obey the scissor test, which the last draw leaves on; xfb_copy would be cut to that
    // draw's rectangle.
    glDisable(GL_SCISSOR_TEST);
    // Dumped before the copy and its clear, so the image shows what the copy is about to take.
    if (long(g_gl.cnt[CNT_FRAMES]) == g_efb_dump_frame) {
        char name[64];
        std::snprintf(name, sizeof name, "copy_%06X_%d_%d_%dx%d", a, x, y, w, h);
        efb_dump(name);
    }
    if (exec & 0x4000)
        xfb_copy(a, x, y, w, h);
    else
        texture_copy(a, exec, c, x, y);
    // Must come after the copy, since it wipes the source. It covers the source size, not the
    // halved size of the result.
    if (exec & 0x800) copy_clear(x, y, w, h);
}

// Reads the whole EFB back at internal size and keeps the first pixel of each S by S block. Both
// outputs must hold k_efb_w * k_efb_h entries.
void render_efb_read(uint32_t* argb, uint32_t* z) {
    const int S = g_gl.S, w = k_efb_w * S, h = k_efb_h * S;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    // Colour fills the first half and depth floats the second; both take 4 bytes a pixel.
    read_buffer.resize(2 * bytes);
    uint8_t* col = read_buffer.data();
    float* dep = reinterpret_cast<float*>(read_buffer.data() + bytes);
    glGetTextureImage(g_gl.efb_col, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bytes), col);
    glGetTextureImage(g_gl.efb_dep, 0, GL_DEPTH_COMPONENT, GL_FLOAT, GLsizei(bytes), dep);
    for (int y = 0; y < k_efb_h; ++y) {
        for (int x = 0; x < k_efb_w; ++x) {
            // At S = 2 the row is 1280 wide, so x = 3, y = 1 reads index 2 * 1280 + 6 = 2566.
            const size_t i = size_t(y) * S * w + size_t(x) * S;
            const uint8_t* c = col + 4 * i;
            argb[y * k_efb_w + x] = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
            const float d = dep[i];
            // Clamps, then truncates: 0.5 gives 0x7FFFFF and 1.0 gives 0xFFFFFF.
            z[y * k_efb_w + x] = d < 0 ? 0 : d > 1 ? 0xFFFFFF : uint32_t(double(d) * 16777215.0);
        }
    }
}

void render_copy_read(uint32_t address, uint32_t width, uint32_t height, uint8_t* rgba) {
    // Zeroed first, so an unknown address, or the area beyond a smaller copy, reads as zero.
    std::memset(rgba, 0, size_t(width) * height * 4);
    auto it = g_gl.efb_copies.find(address);
    if (it == g_gl.efb_copies.end()) return;
    const Tex& t = it->second;
    read_buffer.resize(size_t(t.width) * size_t(t.height) * 4);
    glGetTextureImage(t.name, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(read_buffer.size()), read_buffer.data());
    const int S = g_gl.S;
    // Stops at the smaller of the request and the copy: a 64-wide copy at S = 2 is 128 texels, so
    // x = 64 ends the row.
    for (uint32_t y = 0; y < height && int(y) * S < t.height; ++y)
        for (uint32_t x = 0; x < width && int(x) * S < t.width; ++x)
            std::memcpy(rgba + (size_t(y) * width + x) * 4, &read_buffer[(size_t(y) * S * t.width + x * S) * 4], 4);
}
