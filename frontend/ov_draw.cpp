// The overlay in presentation: the panel rebuilt only after an event or a
// resize, the counter only when its text or size changes, each drawn as one
// blended textured quad over the picture.
#include <algorithm>
#include <cstdio>
#include <string>

#include "frontend/ov.h"
#include "render/render_gl.h"

namespace {

// Keeps the menu panel and the frame-rate text as two cached textures and blends them over the
// window's framebuffer. ov_present picks the font size and calls panel and counter; these render
// pixels with ov_render and pass them to ov_upload only when something changed, then draw with
// ov_quad at each present. The sizes and the key stored here are what the current ones are
// compared with. ov_dirty reads the other way round from its name: true means the panel is up to
// date.
std::vector<uint8_t> ov_px, ov_info_px;
GLuint ov_tex = 0, ov_info_tex = 0;
int ov_tex_w = 0, ov_tex_h = 0, ov_info_tex_w = 0, ov_info_tex_h = 0;
int ov_panel_w = 0, ov_panel_h = 0, ov_info_w = 0, ov_info_h = 0;
int ov_last_ww = -1, ov_last_wh = -1;
std::string ov_info_key;
GLuint ov_prog = 0;

// No vertex buffer is needed: gl_VertexID 0 to 3 gives p = (0,0), (1,0), (0,1), (1,1). The y flip
// makes window y count down from the top, so the first pixel row lands at the top.
const char* const k_vs =
    "#version 450 core\nlayout(location=0) uniform ivec4 rect; layout(location=1) uniform ivec4 win;\nout vec2 uv;\n"
    "void main(){ vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1 & 1); uv = p;\n vec2 px = vec2(rect.xy) + p * "
    "vec2(rect.zw);\n gl_Position = vec4(px.x / win.x * 2.0 - 1.0, 1.0 - px.y / win.y * 2.0, 0.0, 1.0); }\n";
const char* const k_fs =
    "#version 450 core\nlayout(binding=0) uniform sampler2D t; in vec2 uv; out vec4 c;\n"
    "void main(){ c = texture(t, uv); }\n";

void panel(int W, int H, int f, int l) {
    if (!ov_dirty || W != ov_last_ww || H != ov_last_wh || !ov_tex) {
        // Must come before the lines are made: it also clamps ov_sel, which the loop below
        // compares with each row's index.
        ov_build_items();
        std::vector<OvLine> lines;
        static const char* const titles[] = {"SETTINGS", "GAMEPAD BUTTONS", "KEYBOARD KEYS"};
        lines.push_back({titles[ov_page], OV_TITLE});
        for (size_t i = 0; i < ov_items.size(); ++i) {
            const OvItem& it = ov_items[i];
            lines.push_back({it.value.empty() ? it.label : it.label + "\t" + it.value,
                             int(i) == ov_sel ? OV_SELECTED : OV_ROW});
        }
        lines.push_back({ov_capture >= 0 ? "Esc: cancel" : "Up/Down choose    Left/Right/Enter change    Esc back",
                         OV_HINT});
        // A window 1080 high has f = 33, so the panel is 990 wide if the window allows it. A
        // window too narrow for any panel makes ov_render return 0, and nothing is uploaded or
        // drawn.
        const int width = std::min(30 * f, W - 20);
        ov_panel_h = ov_render(lines, width, l + 4, f, ov_px);
        ov_panel_w = width;
        if (ov_panel_h) ov_upload(ov_tex, ov_tex_w, ov_tex_h, ov_px, width, ov_panel_h);
        ov_dirty = true;
        ov_last_ww = W;
        ov_last_wh = H;
    }
    if (ov_panel_h && ov_tex)
        ov_quad(ov_tex, (W - ov_panel_w) / 2, std::max((H - ov_panel_h) / 2, 10), ov_panel_w, ov_panel_h, W, H);
}

void counter(int W, int H, int f, int l) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f FPS", ov_fps.load());
    // The key holds the rounded text, so going from 59.9 to 60.2 redraws nothing; the font size is
    // in it because the picture's size follows from f.
    const std::string key = std::string(text) + "|" + std::to_string(f);
    if (key != ov_info_key || !ov_info_tex) {
        ov_info_key = key;
        ov_info_w = 5 * f;
        ov_info_h = ov_render({{text, OV_COUNTER}}, ov_info_w, l, f, ov_info_px);
        if (ov_info_h) ov_upload(ov_info_tex, ov_info_tex_w, ov_info_tex_h, ov_info_px, ov_info_w, ov_info_h);
    }
    if (ov_info_h && ov_info_tex) ov_quad(ov_info_tex, 10, 10, ov_info_w, ov_info_h, W, H);
}

}  // namespace

void ov_upload(GLuint& tex, int& tw, int& th, const std::vector<uint8_t>& px, int w, int h) {
    // glTextureStorage2D fixes a texture's size for good, so a new size needs a new texture; the
    // same size only replaces the pixels.
    if (!tex || tw != w || th != h) {
        if (tex) glDeleteTextures(1, &tex);
        glCreateTextures(GL_TEXTURE_2D, 1, &tex);
        glTextureStorage2D(tex, 1, GL_RGBA8, w, h);
        glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(tex, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(tex, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        tw = w;
        th = h;
    }
    glTextureSubImage2D(tex, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
}

void ov_quad(GLuint tex, int x, int y, int w, int h, int ww, int wh) {
    // A failed build is logged and tried again at the next draw.
    if (!ov_prog) ov_prog = render_link(k_vs, k_fs);
    if (!ov_prog) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_COLOR_LOGIC_OP);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, ww, wh);
    glUseProgram(ov_prog);
    glProgramUniform4i(ov_prog, 0, x, y, w, h);
    glProgramUniform4i(ov_prog, 1, ww, wh, 0, 0);
    glBindTextureUnit(0, tex);
    // A sampler object left on unit 0 would override the filter and wrap modes set in ov_upload.
    glBindSampler(0, 0);
    glBindVertexArray(g_gl.empty_vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Only the shared vertex array is bound again and blending turned off; the program, viewport,
    // framebuffer and disabled tests stay as set here.
    glBindVertexArray(g_gl.vao);
    glDisable(GL_BLEND);
}

void ov_present(int W, int H) {
    if (W <= 0 || H <= 0) return;
    const int f = ov_font_size(H), l = f + f / 2;
    if (ov_open) panel(W, H, f, l);
    if (ov_info) counter(W, H, f, l);
}
