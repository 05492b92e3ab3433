// The renderer's objects, made once after the context exists, and the small
// helpers shared by draws, copies and presentation.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gx/gxtex.h"
#include "platform/platform.h"
#include "render/png.h"
#include "render/render_gl.h"
#include "render/render_state.h"
#include "runtime/core.h"

// Creates the GL objects that draws and copies share through g_gl, and connects the renderer's
// functions to the g_render table. render_init has to run first, on the thread that owns the
// context, since the rest relies on the buffers, framebuffers and bindings it leaves behind.
// Textures that change shape go through render_tex_storage, which swaps the GL object only when
// size or level count differs. The environment settings are read during static initialisation,
// before render_init.
RenderGL g_gl;

namespace {

// Text that is not a number comes out of atoi as 0, not as the fallback.
int env_int(const char* name, int fallback) {
    const char* v = pf_getenv(name);
    return v ? std::atoi(v) : fallback;
}

// Makes a single-level texture with fixed storage for the EFB attachments; nearest filtering keeps
// its pixels unmixed.
GLuint make_texture(GLenum format, int w, int h) {
    GLuint t = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &t);
    glTextureStorage2D(t, 1, format, w, h);
    glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
}

// `pixels` holds the levels one after another, largest first, as RGBA8 without padding. An id
// uploaded again with the same shape reuses its texture.
void texture_upload(uint32_t id, int w, int h, int levels, const uint8_t* pixels) {
    Tex& t = g_gl.texs[id];
    render_tex_storage(t, w, h, levels);
    for (int l = 0; l < levels; ++l) {
        const int lw = gxtex_level_dim(w, l), lh = gxtex_level_dim(h, l);
        glTextureSubImage2D(t.name, l, 0, 0, lw, lh, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        // A level of 8 by 8 moves the pointer on by 256 bytes.
        pixels += size_t(lw) * size_t(lh) * 4;
    }
}

// Vertex attributes of the 132-byte decoded vertex.
struct Attr {
    GLuint location;
    GLint components;
    GLenum type;
    bool normalized, integer;
    GLuint offset;
};
// The last attribute ends at 128 + 4 = 132, the stride given in render_init. Colour bytes are
// normalised to 0..1, while the last three attributes reach the shader as integers.
constexpr Attr k_attrs[] = {
    {0, 3, GL_FLOAT, false, false, 0},          {1, 3, GL_FLOAT, false, false, 12},
    {2, 3, GL_FLOAT, false, false, 24},         {3, 3, GL_FLOAT, false, false, 36},
    {4, 4, GL_UNSIGNED_BYTE, true, false, 112}, {5, 4, GL_UNSIGNED_BYTE, true, false, 116},
    {6, 4, GL_FLOAT, false, false, 48},         {7, 4, GL_FLOAT, false, false, 64},
    {8, 4, GL_FLOAT, false, false, 80},         {9, 4, GL_FLOAT, false, false, 96},
    {10, 4, GL_UNSIGNED_BYTE, false, true, 120}, {11, 4, GL_UNSIGNED_BYTE, false, true, 124},
    {12, 4, GL_UNSIGNED_BYTE, false, true, 128},
};

}  // namespace

// The frame counter is not negative, so the default of -1 matches no frame.
const int g_efb_dump_frame = env_int("TOVRIK_EFBDUMP", -1);
const int g_efb_dump_every = env_int("TOVRIK_EFBDUMP_EVERY", 0);

void render_tex_storage(Tex& t, int width, int height, int levels) {
    if (t.name && t.width == width && t.height == height && t.levels == levels) return;
    // The storage is immutable, so a new shape needs a new object. The GL name can change here and
    // the old contents are lost, so read t.name after this call.
    if (t.name) glDeleteTextures(1, &t.name);
    glCreateTextures(GL_TEXTURE_2D, 1, &t.name);
    glTextureStorage2D(t.name, levels, GL_RGBA8, width, height);
    glTextureParameteri(t.name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    t.width = width;
    t.height = height;
    t.levels = levels;
}

void render_init(int S, int aniso) {
    g_gl.S = S;
    g_gl.aniso = aniso < 1 ? 1 : aniso > 16 ? 16 : aniso;
    // Maps clip-space depth from 0..1 straight to the buffer, without the usual rescaling from
    // -1..1 that costs a float depth buffer its precision near zero.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_DITHER);
    // Byte alignment means rows carry no padding, which the buffer sizes in the read-backs and
    // uploads count on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    const int w = k_efb_w * S, h = k_efb_h * S;
    g_gl.efb_col = make_texture(GL_RGBA8, w, h);
    g_gl.efb_dep = make_texture(GL_DEPTH_COMPONENT32F, w, h);
    glCreateFramebuffers(1, &g_gl.efb_fbo);
    glNamedFramebufferTexture(g_gl.efb_fbo, GL_COLOR_ATTACHMENT0, g_gl.efb_col, 0);
    glNamedFramebufferTexture(g_gl.efb_fbo, GL_DEPTH_ATTACHMENT, g_gl.efb_dep, 0);
    if (glCheckNamedFramebufferStatus(g_gl.efb_fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        rt_die("video: the EFB framebuffer is incomplete");
    glBindFramebuffer(GL_FRAMEBUFFER, g_gl.efb_fbo);
    // New storage has undefined contents; this starts the EFB as opaque black at the farthest
    // depth.
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Has no attachment yet: each copy attaches its own target texture.
    glCreateFramebuffers(1, &g_gl.copy_fbo);

    glCreateBuffers(1, &g_gl.vbo);
    // Storage and mapping must agree on these flags. Persistent lets draws read the buffer while
    // it stays mapped.
    const GLbitfield map = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(g_gl.vbo, GLsizeiptr(k_vbo_bytes), nullptr, map);
    g_gl.vbo_ptr = static_cast<uint8_t*>(glMapNamedBufferRange(g_gl.vbo, 0, GLsizeiptr(k_vbo_bytes), map));
    if (!g_gl.vbo_ptr) rt_die("video: the vertex buffer cannot be mapped");

    std::vector<uint32_t> idx(size_t(k_quads) * 6);
    for (uint32_t q = 0; q < uint32_t(k_quads); ++q) {
        const uint32_t b = 4 * q;
        // Splits a quad along its 0-2 diagonal: quad 1 becomes 4, 5, 6 and 4, 6, 7.
        const uint32_t six[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        for (int i = 0; i < 6; ++i) idx[q * 6 + i] = six[i];
    }
    glCreateBuffers(1, &g_gl.quad_ibo);
    glNamedBufferStorage(g_gl.quad_ibo, GLsizeiptr(idx.size() * 4), idx.data(), 0);

    glCreateVertexArrays(1, &g_gl.vao);
    glVertexArrayVertexBuffer(g_gl.vao, 0, g_gl.vbo, 0, 132);
    // The index buffer belongs to the vertex array, so binding the array is enough for quad draws.
    glVertexArrayElementBuffer(g_gl.vao, g_gl.quad_ibo);
    for (const Attr& a : k_attrs) {
        glEnableVertexArrayAttrib(g_gl.vao, a.location);
        if (a.integer)
            glVertexArrayAttribIFormat(g_gl.vao, a.location, a.components, a.type, a.offset);
        else
            glVertexArrayAttribFormat(g_gl.vao, a.location, a.components, a.type, a.normalized, a.offset);
        glVertexArrayAttribBinding(g_gl.vao, a.location, 0);
    }
    glCreateVertexArrays(1, &g_gl.empty_vao);
    // Stays bound from here on; draws rely on it and texture_copy puts it back.
    glBindVertexArray(g_gl.vao);

    glCreateBuffers(1, &g_gl.xf_ubo);
    // 0x1058 words, the same bound render_draw uses to reset its changed range.
    glNamedBufferStorage(g_gl.xf_ubo, 0x1058 * 4, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, g_gl.xf_ubo);
    glCreateBuffers(1, &g_gl.ps_ubo);
    // The same 512 bytes as ps_last, so GxPsBlock must not outgrow either of them.
    glNamedBufferStorage(g_gl.ps_ubo, 512, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, g_gl.ps_ubo);
    glCreateSamplers(8, g_gl.samplers);

    g_render.draw = render_draw;
    g_render.texture_upload = texture_upload;
    g_render.efb_copy = render_efb_copy;
    g_render.efb_read = render_efb_read;
    g_render.copy_read = render_copy_read;
    g_render.present = render_present;
}

void efb_dump(const char* name) {
    // Numbers the images of the whole run, so that the file names sort in the order they were
    // taken.
    static long k = 0;
    const int w = k_efb_w * g_gl.S, h = k_efb_h * g_gl.S;
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    glGetTextureImage(g_gl.efb_col, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(px.size()), px.data());
    char path[512];
    std::snprintf(path, sizeof path, "efb_%d_%04ld_%s.png", g_efb_dump_frame, k++, name);
    write_png(path, w, h, px.data());
}
