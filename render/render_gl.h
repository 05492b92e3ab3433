// The renderer's OpenGL objects and the state draws, copies and presentation
// share. Render thread only; made by render_init once the context exists.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "frontend/video_gl.h"

struct Tex {
    GLuint name = 0;
    int width = 0, height = 0, levels = 0;
};

// The counters of the closing statistics line.
enum RenderCount { CNT_FRAMES, CNT_PRESENTS, CNT_DRAWS, CNT_PROGRAMS, CNT_LINKED, CNT_FROM_CACHE, CNT_COUNT };

struct RenderGL {
    int S = 1;
    GLuint efb_col = 0, efb_dep = 0, efb_fbo = 0, copy_fbo = 0;
    GLuint vbo = 0, quad_ibo = 0, vao = 0, empty_vao = 0, xf_ubo = 0, ps_ubo = 0;
    GLuint samplers[8] = {};
    uint8_t* vbo_ptr = nullptr;
    uint64_t vbo_off = 0;
    GLsync vbo_fence[4] = {};
    uint8_t ps_last[512] = {};
    bool ps_valid = false;
    uint32_t sampler_mode[8] = {}, sampler_set[8] = {};
    bool sampler_known[8] = {};
    int aniso = 1;
    uint64_t cnt[CNT_COUNT] = {};
    std::unordered_map<uint32_t, Tex> texs;
    std::map<uint32_t, Tex> efb_copies, xfbs;
    std::map<uint32_t, uint64_t> xfb_copied_at;
    uint32_t last_xfb = 0;
    Tex cpu_xfb;
    GLuint copy_prog = 0;
    GLint copy_rect = -1, copy_mode = -1;
    // The window's framebuffer size in pixels, for presentation.
    int window_w = 0, window_h = 0;
    void (*swap)() = nullptr;
};

extern RenderGL g_gl;

constexpr int k_efb_w = 640, k_efb_h = 528;
constexpr uint64_t k_vbo_bytes = 0x4000000, k_vbo_quarter = k_vbo_bytes / 4;
constexpr int k_quads = 16384;

// Makes every renderer object at internal scale S and installs the record
// actions (draw, texture upload, copies, read-backs, present).
void render_init(int S, int aniso);

// (Re)makes t as an RGBA8 texture of that size and level count unless it already is one.
void render_tex_storage(Tex& t, int width, int height, int levels);

// The program for a configuration: kept, listed and linked in the background,
// loaded from its binary, or linked now; 0 when it cannot be made.
GLuint render_program(const uint32_t* bp, const uint32_t* xf, uint8_t mask);

// Deletes every program built so far; the next draws build theirs again.
void render_program_forget();

// Under TOVRIK_SHADERDUMP, the first draw after a program was built logs the
// PS block it uploads, once: "video: program N uniforms: reg0(...) ...".
struct GxPsBlock;
void render_log_uniforms(const GxPsBlock& ps);

// One step of linking the shader list's programs in the background, once a
// render-loop turn: at most 4 started, at most 16 under way.
void render_link_step();

// Builds a program from two sources; 0 (with the driver's messages logged) when it fails.
GLuint render_link(const std::string& vs, const std::string& fs);

void render_draw(uint8_t primitive, uint8_t mask, const uint8_t* subs, uint32_t s);
void render_efb_copy();
void render_efb_read(uint32_t* argb, uint32_t* z);
void render_copy_read(uint32_t address, uint32_t width, uint32_t height, uint8_t* rgba);
void render_present();

// Debug dumps (TOVRIK_EFBDUMP, TOVRIK_EFBDUMP_EVERY): the dump frame, -1 for none.
extern const int g_efb_dump_frame;
extern const int g_efb_dump_every;
void efb_dump(const char* name);
