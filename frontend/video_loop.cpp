// The render loop: the window and its OpenGL 4.5 context, then for the rest of
// the process one pass after another of events, records and presentation.
#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "frontend/glyphs.h"
#include "frontend/ov.h"
#include "frontend/video.h"
#include "frontend/video_gl.h"
#include "frontend/video_ini.h"
#include "frontend/video_input.h"
#include "frontend/video_reader.h"
#include "frontend/video_window.h"
#include "gx/gx.h"
#include "hw/hw.h"
#include "platform/platform.h"
#include "render/render_gl.h"
#include "render/render_program.h"
#include "runtime/core.h"

namespace {

// The one window that all SDL calls here act on. It is set by video_open_window or handed in
// through video_use_window, and must be set before the loop's helpers run.
SDL_Window* win = nullptr;
// Only a request: video_set_relative_mouse stores it from whichever thread calls, and
// relative_mouse applies it to the window during the next pass.
std::atomic<bool> want_relative{false};
std::mutex motion_mx;
// Motion summed over the passes since the last video_take_mouse_motion; motion_mx guards both
// values so they are read and cleared as a pair.
float motion_x = 0, motion_y = 0;

void* gl_lookup(const char* name) { return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name)); }

void swap_window() { SDL_GL_SwapWindow(win); }

// Measured in pixels, which on a high-density display can exceed the window size SDL uses for
// mouse positions.
void window_pixels() { SDL_GetWindowSizeInPixels(win, &g_gl.window_w, &g_gl.window_h); }

int automatic_scale(int w, int h, bool widescreen) {
    const double a = widescreen ? 16.0 / 9.0 : 4.0 / 3.0;
    // The picture height that fits the window is divided by 480 and rounded up. A 1280 x 720
    // window in widescreen gives 1.5, less 0.01, so 2; 1920 x 1080 gives 2.25, so 3. The 0.01
    // keeps a window a few pixels over an exact multiple from jumping a step: 484 lines still give
    // 1.
    const int s = int(std::ceil(std::min(double(h), w / a) / 480.0 - 0.01));
    return s < 1 ? 1 : s > 4 ? 4 : s;
}

void APIENTRY gl_debug(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message, const void*) {
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
    rt_log("gl: %s%s", type == GL_DEBUG_TYPE_ERROR ? "error: " : "", message);
}

}  // namespace

void video_gl_debug_on() {
    // Synchronous output runs the callback on the calling thread inside the GL call that raised
    // the message, so a breakpoint in gl_debug shows the culprit on the stack.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(gl_debug, nullptr);
}

SDL_Window* video_window() { return win; }
void video_use_window(SDL_Window* window) { win = window; }

void video_open_window(const char* title) {
    const VideoOptions& o = video_options();
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) rt_die("video: SDL_Init: %s", SDL_GetError());
    // SDL reads these attributes when the window and context are made, so they have to be set
    // before both. The debug flag below follows the same rule.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const bool gl_debug_on = pf_getenv("TOVRIK_GLDEBUG") != nullptr;
    if (gl_debug_on) SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
    // Width and height default separately: 1280 for widescreen or 960 otherwise, each beside 720.
    const int w = o.window_width ? o.window_width : o.widescreen ? 1280 : 960;
    const int h = o.window_height ? o.window_height : 720;
    SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    win = SDL_CreateWindow(title, w, h, flags);
    if (!win) rt_die("video: SDL_CreateWindow: %s", SDL_GetError());
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (!ctx) rt_die("video: no OpenGL 4.5 context: %s", SDL_GetError());
    // The swap interval, the function loading and the glGetString calls below all act on the
    // current context.
    SDL_GL_MakeCurrent(win, ctx);
    SDL_GL_SetSwapInterval(o.vsync ? 1 : 0);
    // Must precede the first gl call of this function, which is in the log line that follows.
    video_gl_require(gl_lookup);
    rt_log("video: %s, %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
           reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    if (gl_debug_on) video_gl_debug_on();
}

namespace {

// Events of one pass; returns true when the window was closed.
bool pump_events() {
    bool quit = false;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (video_event(e)) quit = true;
    return quit;
}

void relative_mouse() {
    // Needs the focus as well, so switching to another window gives the mouse back while the
    // request stays in force.
    const bool want = want_relative.load() && (SDL_GetWindowFlags(win) & SDL_WINDOW_INPUT_FOCUS);
    if (want != SDL_GetWindowRelativeMouseMode(win)) SDL_SetWindowRelativeMouseMode(win, want);
    float dx = 0, dy = 0;
    // SDL returns the motion since the previous call, so it is fetched even when unwanted.
    // Otherwise everything moved in the meantime would arrive as one jump when the mode is turned
    // on.
    SDL_GetRelativeMouseState(&dx, &dy);
    if (!want) return;
    std::lock_guard<std::mutex> lock(motion_mx);
    motion_x += dx;
    motion_y += dy;
}

}  // namespace

bool video_event(const SDL_Event& e) {
    if (e.type == SDL_EVENT_QUIT) return true;
    // Key repeat is left out, or holding F1 would toggle the menu over and over.
    const bool key_press = e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat;
    if (key_press && e.key.key == SDLK_F1) ov_toggle_menu();
    if (key_press && e.key.key == SDLK_F2) ov_toggle_counter();
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && e.gbutton.button == SDL_GAMEPAD_BUTTON_GUIDE) ov_toggle_menu();
    // Handled ahead of the open-menu return, so a pad plugged in or pulled out while the menu is
    // open still gets or frees its channel.
    if (e.type == SDL_EVENT_GAMEPAD_ADDED || e.type == SDL_EVENT_GAMEPAD_REMOVED) pad_device_event(e);
    // The open menu takes the keys and buttons; the hotkeys below are off meanwhile.
    if (ov_open) {
        ov_event(e);
        return false;
    }
    if (!key_press) return false;
    const bool alt = e.key.mod & SDL_KMOD_ALT;
    if (e.key.key == SDLK_F11 || (alt && (e.key.key == SDLK_RETURN || e.key.key == SDLK_KP_ENTER)))
        SDL_SetWindowFullscreen(win, !(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN));
    if (e.key.key == SDLK_F12) gx_trace_next_frame();
    return false;
}

void video_set_relative_mouse(bool on) { want_relative.store(on); }

void video_take_mouse_motion(float& dx, float& dy) {
    // Reading and clearing under one lock means motion added by the render loop is neither lost
    // nor delivered twice.
    std::lock_guard<std::mutex> lock(motion_mx);
    dx = motion_x;
    dy = motion_y;
    motion_x = motion_y = 0;
}

void video_run(const char* title) {
    const VideoOptions& o = video_options();
    video_open_window(title);
    // Has to come before glyphs_init, which is given the face_by_label that the keys file or the
    // command line sets.
    load_keys(o.keys_path.empty() ? "keys.txt" : o.keys_path);  // with --face applied
    glyphs_init(o.button_icons, face_by_label);
    video_read_settings();
    if (const char* letters = pf_getenv("TOVRIK_OVERLAY")) ov_apply_env(letters);
    // automatic_scale below needs the real size, so it is fetched once before the loop starts
    // doing so each pass.
    window_pixels();
    // An explicit scale is not held to the automatic limit of 4. The value is fixed here, so
    // resizing the window later does not change the internal resolution.
    const int S = o.scale >= 1 ? (o.scale < 2 ? 1 : o.scale) : automatic_scale(g_gl.window_w, g_gl.window_h, o.widescreen);
    rt_log("video: internal resolution x%d (EFB %d x %d)", S, k_efb_w * S, k_efb_h * S);
    render_init(S, o.aniso);
    render_programs_start(o.shader_cache_dir, o.shader_list_path, o.extra_shader_lists);
    if (o.dump_dir) {
        pf_make_dirs(o.dump_dir);
        rt_log("video: frames are written to %s", o.dump_dir);
    }
    g_gl.swap = swap_window;

    const int64_t start = pf_now_ns();
    uint32_t last_presented = video_retraces();
    const std::string base_title = title;
    int64_t window_start = start;
    // Counter values at the start of the measuring interval; the rates come from differences, so
    // the counters themselves are never reset.
    uint64_t window_presents = g_gl.cnt[CNT_PRESENTS], window_frames = g_gl.cnt[CNT_FRAMES];
    for (;;) {
        const bool quit = pump_events();
        const int64_t now = pf_now_ns();
        // Time counts from after the renderer was set up, not from process start. A quit_after of
        // 0 or below turns the limit off.
        if (quit || ov_quit || (o.quit_after > 0 && double(now - start) / 1e9 > o.quit_after)) break;
        // Runs after the events, because pumping them is what updates the keyboard and mouse state
        // SDL reports.
        pad_update(ov_open);
        relative_mouse();
        // The interval is at least one second but ends only on a pass, so rates use its true
        // length: 90 presents in 1.5 seconds are 60 fps.
        if (now - window_start >= 1000000000) {
            const double secs = double(now - window_start) / 1e9;
            ov_fps = double(g_gl.cnt[CNT_PRESENTS] - window_presents) / secs;
            char text[256];
            std::snprintf(text, sizeof text, "%s  |  %.1f fps", base_title.c_str(), ov_fps.load());
            SDL_SetWindowTitle(win, text);
            const uint64_t frames = g_gl.cnt[CNT_FRAMES] - window_frames;
            // Without a finished frame there is nothing to divide by, and the timers then keep
            // their sums for the next interval.
            if (g_vperf_on && frames > 0) {
                double ms[VPERF_COUNT];
                // The exchange reads and clears in one step, so time added by another thread falls
                // into one interval or the next. 600,000,000 ns over 60 frames is 10 ms per frame.
                for (int i = 0; i < VPERF_COUNT; ++i) ms[i] = double(g_vperf[i].exchange(0)) / 1e6 / double(frames);
                rt_log("perf: %.1f fps; frame %.1f ms; game thread: vertices %.1f, textures %.1f, waiting for the "
                       "renderer %.1f; renderer %.1f, presenting %.1f ms",
                       double(frames) / secs, secs * 1000.0 / double(frames), ms[VPERF_VERTICES], ms[VPERF_TEXTURES],
                       ms[VPERF_WAITING], ms[VPERF_RENDERER], ms[VPERF_PRESENTING]);
            }
            window_start = now;
            window_presents = g_gl.cnt[CNT_PRESENTS];
            window_frames = g_gl.cnt[CNT_FRAMES];
        }
        render_link_step();
        window_pixels();
        video_read_turn(last_presented);
    }
    const uint64_t* c = g_gl.cnt;
    rt_log("video: %llu frames, %llu presents, %llu draws, %llu programs (%llu linked, %llu from the shader cache)",
           (unsigned long long)c[CNT_FRAMES], (unsigned long long)c[CNT_PRESENTS], (unsigned long long)c[CNT_DRAWS],
           (unsigned long long)c[CNT_PROGRAMS], (unsigned long long)c[CNT_LINKED], (unsigned long long)c[CNT_FROM_CACHE]);
    hw_run_locked(gx_report);
    // Buffered output is pushed out here because the process ends on the next line without
    // returning to the caller.
    std::fflush(stdout);
    pf_exit_now(0);
}
