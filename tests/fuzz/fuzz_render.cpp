// The graphics command stream through the parser into render records, and the
// records executed by the render loop's own record step on a real OpenGL
// context (SDL's offscreen driver): draws, programs, texture uploads, EFB
// copies, read-backs for the CPU's peeks and presentation at retraces.
//
// The render loop runs on a thread of its own, as in the runtime; this thread
// is the game's. Input: a count of events and that many events of 8 bytes
// (u16 burst, u8 kind, u8 a, u32 b: before that 32-byte burst of the stream, a
// retrace, a peek of the EFB window at b, a texture copy written back to guest
// memory (the b-th one made, in address order), or a write of b to video
// interface register a), then a 16-bit length and that many bytes of guest
// memory at k_data, then the stream. Every input ends with a retrace.
#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "frontend/video.h"
#include "frontend/video_queue.h"
#include "frontend/video_reader.h"
#include "frontend/video_window.h"
#include "gx/gx.h"
#include "gx/gx_state.h"
#include "hw/hw.h"
#include "render/render_gl.h"
#include "render/render_state.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint32_t k_fifo = 0x01600000, k_fifo_end = k_fifo + 0x10000;
constexpr uint32_t k_data = 0x01680000;
// Programs built past this many since the last clear are deleted before the
// next input: a run keeps every program, and a long fuzzing run would keep
// one per configuration it ever tried.
constexpr uint64_t k_programs_kept = 256;

enum EventKind : uint8_t { EV_RETRACE, EV_PEEK, EV_COPY_TO_RAM, EV_VI_WRITE, EV_KINDS };

struct Event {
    uint16_t burst;
    uint8_t kind, a;
    uint32_t b;
};

// Render thread -> this thread: the retrace last presented, and whether the renderer is up.
std::atomic<uint32_t> g_presented{0};
std::atomic<bool> g_up{false};
// This thread -> render thread: forget what the last input left.
std::atomic<bool> g_reset{false};

void delete_textures(auto& textures) {
    for (auto& entry : textures) glDeleteTextures(1, &entry.second.name);
    textures.clear();
}

// The renderer as a new run finds it: no textures, copies or frame buffers,
// fresh register copies, a cleared EFB.
void renderer_reset() {
    static uint64_t programs_at_clear = 0;
    delete_textures(g_gl.texs);
    delete_textures(g_gl.efb_copies);
    delete_textures(g_gl.xfbs);
    g_gl.xfb_copied_at.clear();
    g_gl.last_xfb = 0;
    g_gl.ps_valid = false;
    if (g_gl.cnt[CNT_PROGRAMS] - programs_at_clear > k_programs_kept) {
        render_program_forget();
        programs_at_clear = g_gl.cnt[CNT_PROGRAMS];
    }
    g_rs = RenderState();
    glBindFramebuffer(GL_FRAMEBUFFER, g_gl.efb_fbo);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void swap_window() { SDL_GL_SwapWindow(SDL_GL_GetCurrentWindow()); }

// The render loop's passes, for the rest of the process.
void render_thread() {
    video_open_window("fuzz_render");
    render_init(1, 1);
    g_gl.swap = swap_window;
    SDL_GetWindowSizeInPixels(SDL_GL_GetCurrentWindow(), &g_gl.window_w, &g_gl.window_h);
    uint32_t last_presented = video_retraces();
    g_presented = last_presented;
    g_up = true;
    g_up.notify_all();
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        if (g_reset.load()) {
            renderer_reset();
            g_reset = false;
            g_reset.notify_all();
        }
        video_read_turn(last_presented);
        g_presented = last_presented;
        g_presented.notify_all();
    }
}

void start_renderer() {
    static const bool started = [] {
        // Only the offscreen driver: no display is needed or used.
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        VideoOptions o;
        o.window_width = 160;
        o.window_height = 120;
        video_configure(o);
        std::thread(render_thread).detach();
        g_up.wait(false);
        return true;
    }();
    (void)started;
}

// Hands over what was recorded and waits until the renderer has taken it all.
void hand_over() {
    gx_submit_pending();
    video_wake();
    while (video_queued_chunks() != 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
}

// A retrace after everything recorded so far, and its presentation.
void retrace() {
    hand_over();
    video_retrace();
    const uint32_t target = video_retraces();
    for (uint32_t seen = g_presented.load(); seen != target; seen = g_presented.load()) g_presented.wait(seen);
}

void fire(const Event& e) {
    switch (e.kind) {
    case EV_RETRACE: retrace(); break;
    case EV_PEEK: gx_efb_peek(0xC8000000u | (e.b & 0x7FFFFF), 4); break;
    case EV_COPY_TO_RAM: {
        bool any = false;
        uint32_t address = 0;
        hw_run_locked([&] {
            if (g_gx.copies.empty()) return;
            address = std::next(g_gx.copies.begin(), ptrdiff_t(e.b % g_gx.copies.size()))->first;
            any = true;
        });
        if (any) gx_copy_to_ram(address);
        break;
    }
    default: ppc_mmio_write(0xCC002000u + (e.a & 0x7E), e.b & 0xFFFF, 2); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_guest_window();
    start_renderer();
    FuzzReader in(data, size);
    std::vector<Event> events(in.u8());
    for (Event& e : events) {
        e.burst = in.u16();
        e.kind = uint8_t(in.u8() % EV_KINDS);
        e.a = in.u8();
        e.b = in.u32();
    }
    const std::vector<uint8_t> guest = in.bytes(in.u16());
    if (!guest.empty()) std::memcpy(g_mem + 0x80000000u + k_data, guest.data(), guest.size());
    std::vector<uint8_t> stream = in.rest();
    stream.resize((stream.size() + 31) & ~size_t(31), 0);  // no-operations up to the last burst

    g_reset = true;
    video_wake();
    g_reset.wait(true);
    ppc_wpar_write(0);
    hw_run_locked([] { gx_init(true); });
    for (uint32_t r = 0; r < 0x80; r += 2) ppc_mmio_write(0xCC002000u + r, 0, 2);
    video_set_xfb(0);
    video_set_stride(1280);
    video_set_lines(480);
    ppc_mmio_write(0xCC00300C, k_fifo, 4);
    ppc_mmio_write(0xCC003010, k_fifo_end, 4);
    ppc_mmio_write(0xCC003014, k_fifo, 4);
    ppc_mmio_write(0xCC000002, 0x11, 2);  // the command processor reads, linked to the ring

    const size_t bursts = stream.size() / 32;
    for (size_t burst = 0; burst < bursts; ++burst) {
        for (const Event& e : events)
            if (e.burst == burst) fire(e);
        for (size_t at = burst * 32; at < burst * 32 + 32; at += 4) {
            const uint8_t* w = stream.data() + at;
            ppc_mmio_write(0xCC008000, uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3], 4);
        }
        gx_submit_pending();
    }
    for (const Event& e : events)
        if (e.burst >= bursts) fire(e);
    retrace();
    return 0;
}
