/*
 * Turns shader sources into programs, draws with them into a 4 x 4 target and reads one pixel
 * back. shader_gl has to succeed first, because it fills the table of entry points that the other
 * functions call through. shader_gl_program then compiles and links two sources, and
 * shader_gl_pixel runs the result with fresh register data. The draw objects are made on the first
 * draw and reused, so every draw relies on the same GL context staying current.
 */
#include "tests/gx_shader_gl.h"

#include <cstring>

namespace {

ShaderGl g;
bool loaded = false;

template <class F>
bool load(F& f, const char* name) {
    f = test_gl<F>(name);
    return f != nullptr;
}

// The && chain stops at the first name that does not resolve, so after a failure the later
// pointers in g are still null.
bool load_all() {
    return load(g.CreateShader, "glCreateShader") && load(g.ShaderSource, "glShaderSource") &&
           load(g.CompileShader, "glCompileShader") && load(g.GetShaderiv, "glGetShaderiv") &&
           load(g.GetShaderInfoLog, "glGetShaderInfoLog") && load(g.DeleteShader, "glDeleteShader") &&
           load(g.CreateProgram, "glCreateProgram") && load(g.AttachShader, "glAttachShader") &&
           load(g.LinkProgram, "glLinkProgram") && load(g.GetProgramiv, "glGetProgramiv") &&
           load(g.GetProgramInfoLog, "glGetProgramInfoLog") && load(g.DeleteProgram, "glDeleteProgram") &&
           load(g.UseProgram, "glUseProgram") && load(g.CreateBuffers, "glCreateBuffers") &&
           load(g.NamedBufferData, "glNamedBufferData") && load(g.BindBufferBase, "glBindBufferBase") &&
           load(g.CreateVertexArrays, "glCreateVertexArrays") && load(g.BindVertexArray, "glBindVertexArray") &&
           load(g.VertexArrayVertexBuffer, "glVertexArrayVertexBuffer") &&
           load(g.EnableVertexArrayAttrib, "glEnableVertexArrayAttrib") &&
           load(g.VertexArrayAttribFormat, "glVertexArrayAttribFormat") &&
           load(g.VertexArrayAttribBinding, "glVertexArrayAttribBinding") &&
           load(g.VertexAttrib4f, "glVertexAttrib4f") && load(g.VertexAttribI4ui, "glVertexAttribI4ui") &&
           load(g.CreateFramebuffers, "glCreateFramebuffers") &&
           load(g.NamedFramebufferTexture, "glNamedFramebufferTexture") &&
           load(g.BindFramebuffer, "glBindFramebuffer") && load(g.CreateTextures, "glCreateTextures") &&
           load(g.TextureStorage2D, "glTextureStorage2D") && load(g.TextureSubImage2D, "glTextureSubImage2D") &&
           load(g.TextureParameteri, "glTextureParameteri") && load(g.BindTextureUnit, "glBindTextureUnit") &&
           load(g.Viewport, "glViewport") && load(g.ClearColor, "glClearColor") && load(g.Clear, "glClear") &&
           load(g.DrawArrays, "glDrawArrays") && load(g.ReadPixels, "glReadPixels") &&
           load(g.ClipControl, "glClipControl") && load(g.GetError, "glGetError");
}

// The draw target and fixed objects, made once.
struct Target {
    GLuint fbo = 0, colour = 0, vao = 0, vbo = 0, xf_ubo = 0, ps_ubo = 0, texture = 0;
};

// A nonzero fbo marks the objects as made, so the GL calls below run once. The entry points must
// be loaded before the first call.
const Target& target() {
    static Target t;
    if (t.fbo) return t;
    g.CreateTextures(GL_TEXTURE_2D, 1, &t.colour);
    g.TextureStorage2D(t.colour, 1, GL_RGBA8, 4, 4);
    g.CreateFramebuffers(1, &t.fbo);
    g.NamedFramebufferTexture(t.fbo, GL_COLOR_ATTACHMENT0, t.colour, 0);
    // A triangle that covers clip space: positions are used as they are.
    const float tri[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    g.CreateBuffers(1, &t.vbo);
    g.NamedBufferData(t.vbo, sizeof tri, tri, GL_STATIC_DRAW);
    g.CreateVertexArrays(1, &t.vao);
    // The stride of 12 is three 4-byte floats, matching the packed positions in tri.
    g.VertexArrayVertexBuffer(t.vao, 0, t.vbo, 0, 12);
    g.EnableVertexArrayAttrib(t.vao, 0);
    g.VertexArrayAttribFormat(t.vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    g.VertexArrayAttribBinding(t.vao, 0, 0);
    g.CreateBuffers(1, &t.xf_ubo);
    g.CreateBuffers(1, &t.ps_ubo);
    g.CreateTextures(GL_TEXTURE_2D, 1, &t.texture);
    g.TextureStorage2D(t.texture, 1, GL_RGBA8, 1, 1);
    g.TextureParameteri(t.texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g.TextureParameteri(t.texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // With zero-to-one clip depth a clip z of 0.5 arrives as depth 0.5; GL's default range would
    // turn it into 0.75.
    g.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    return t;
}

// Returns the shader name even when compiling fails. The message goes to the log and the link that
// follows fails, so the caller has one result to check.
GLuint compile(GLenum type, const std::string& src, std::string* log) {
    GLuint s = g.CreateShader(type);
    const char* text = src.c_str();
    g.ShaderSource(s, 1, &text, nullptr);
    g.CompileShader(s);
    GLint ok = 0;
    g.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok && log) {
        char buf[4096] = {};
        g.GetShaderInfoLog(s, sizeof buf, nullptr, buf);
        *log += std::string(type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + buf + "\n";
    }
    return s;
}

}  // namespace

const ShaderGl* shader_gl(const char** why) {
    if (!test_gl_context(why)) return nullptr;
    // The flag is set only after the whole table resolves, so a failed load is tried again on the
    // next call.
    if (!loaded) {
        if (!load_all()) {
            if (why) *why = "an entry point is missing";
            return nullptr;
        }
        loaded = true;
    }
    return &g;
}

unsigned shader_gl_program(const std::string& vs, const std::string& fs, std::string* log) {
    GLuint v = compile(GL_VERTEX_SHADER, vs, log), f = compile(GL_FRAGMENT_SHADER, fs, log);
    GLuint p = g.CreateProgram();
    g.AttachShader(p, v);
    g.AttachShader(p, f);
    g.LinkProgram(p);
    // A shader that is still attached is only marked for deletion, so both go away with the
    // program and the caller has one name to delete.
    g.DeleteShader(v);
    g.DeleteShader(f);
    GLint ok = 0;
    g.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok) return p;
    if (log) {
        char buf[4096] = {};
        g.GetProgramInfoLog(p, sizeof buf, nullptr, buf);
        *log += std::string("link: ") + buf;
    }
    g.DeleteProgram(p);
    return 0;
}

uint32_t shader_gl_pixel(unsigned program, const uint32_t* xf, const GxPsBlock& ps, uint32_t clear,
                         const float* vertex_colour, uint32_t texel) {
    const Target& t = target();
    // Reads GX_XF_BLOCK_BYTES from xf, so the caller's array must be at least that long.
    g.NamedBufferData(t.xf_ubo, GX_XF_BLOCK_BYTES, xf, GL_DYNAMIC_DRAW);
    g.NamedBufferData(t.ps_ubo, sizeof ps, &ps, GL_DYNAMIC_DRAW);
    g.BindBufferBase(GL_UNIFORM_BUFFER, 0, t.xf_ubo);
    g.BindBufferBase(GL_UNIFORM_BUFFER, 1, t.ps_ubo);
    g.TextureSubImage2D(t.texture, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
    g.BindTextureUnit(0, t.texture);
    g.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g.Viewport(0, 0, 4, 4);
    // Red is the lowest byte: 0xFF000000 clears to opaque black.
    g.ClearColor((clear & 255) / 255.0f, (clear >> 8 & 255) / 255.0f, (clear >> 16 & 255) / 255.0f,
                 (clear >> 24) / 255.0f);
    g.Clear(GL_COLOR_BUFFER_BIT);
    g.BindVertexArray(t.vao);
    // Only attribute 0 has an array, so the shader reads these constants for the rest. The colours
    // at 4 and 5 must come after this loop, which would overwrite them.
    for (GLuint a = 1; a < 10; a++) g.VertexAttrib4f(a, 0, 0, 0, 1);
    g.VertexAttrib4f(4, vertex_colour[0], vertex_colour[1], vertex_colour[2], vertex_colour[3]);
    g.VertexAttrib4f(5, vertex_colour[0], vertex_colour[1], vertex_colour[2], vertex_colour[3]);
    for (GLuint a = 10; a < 13; a++) g.VertexAttribI4ui(a, 0, 0, 0, 0);
    g.UseProgram(program);
    g.DrawArrays(GL_TRIANGLES, 0, 3);
    uint32_t pixel = 0;
    g.ReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    g.UseProgram(0);
    return pixel;
}
