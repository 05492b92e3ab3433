// The overlay's cost on the render thread, on a real OpenGL 4.5 context
// (llvmpipe, offscreen): one panel redraw, one counter redraw, a frame with
// both shown and nothing to redraw, and the bare quad it comes down to. Each
// iteration ends with glFinish, so the GPU's share is counted too.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frontend/ov.h"
#include "frontend/video_gl.h"
#include "platform/platform.h"
#include "render/render_gl.h"

namespace {

constexpr int kW = 960, kH = 720;
void (*gl_finish)() = nullptr;

bool context() {
    static const bool ok = [] {
        pf_setenv("SDL_VIDEO_DRIVER", "offscreen");
        if (!SDL_Init(SDL_INIT_VIDEO)) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_Window* w = SDL_CreateWindow("ov_bench", kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        SDL_GLContext c = w ? SDL_GL_CreateContext(w) : nullptr;
        if (!c || !SDL_GL_MakeCurrent(w, c)) return false;
        auto lookup = [](const char* name) { return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name)); };
        if (video_gl_load(lookup) != 0) return false;
        gl_finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
        render_init(1, 1);
        return gl_finish != nullptr;
    }();
    return ok;
}

void PanelRedraw(benchmark::State& state) {
    if (!context()) return state.SkipWithError("no OpenGL 4.5 context");
    ov_open = true;
    ov_info = false;
    for (auto _ : state) {
        ov_dirty = false;  // as after an event
        ov_present(kW, kH);
        gl_finish();
    }
    ov_open = false;
}

void CounterRedraw(benchmark::State& state) {
    if (!context()) return state.SkipWithError("no OpenGL 4.5 context");
    ov_info = true;
    int n = 0;
    for (auto _ : state) {
        ov_fps = 59.0 + (n++ & 1);  // a new text each time
        ov_present(kW, kH);
        gl_finish();
    }
    ov_info = false;
}

void FrameWithoutRedraw(benchmark::State& state) {
    if (!context()) return state.SkipWithError("no OpenGL 4.5 context");
    ov_open = true;
    ov_info = true;
    ov_present(kW, kH);
    for (auto _ : state) {
        ov_present(kW, kH);
        gl_finish();
    }
    ov_open = false;
    ov_info = false;
}

// The two quads of the frame above (the panel's 660 x 554 and the counter's 110 x 65), drawn on their own.
void QuadsOnly(benchmark::State& state) {
    if (!context()) return state.SkipWithError("no OpenGL 4.5 context");
    unsigned panel = 0, counter = 0;
    int pw = 0, ph = 0, cw = 0, chh = 0;
    ov_upload(panel, pw, ph, std::vector<uint8_t>(660 * 554 * 4, 200), 660, 554);
    ov_upload(counter, cw, chh, std::vector<uint8_t>(110 * 65 * 4, 200), 110, 65);
    for (auto _ : state) {
        ov_quad(panel, 150, 83, 660, 554, kW, kH);
        ov_quad(counter, 10, 10, 110, 65, kW, kH);
        gl_finish();
    }
}

BENCHMARK(PanelRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(CounterRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameWithoutRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(QuadsOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
